#pragma once

// A private Xvfb display for benchmarks that drive the real window, and the launching of child
// processes that die with the benchmark.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

inline std::string executable()
{
    if (const char* path = std::getenv("PALLORIN_EXE"))
        return path;
    return PALLORIN_EXE;
}

inline bool onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Starts a child that dies with this process, so that an interrupted run leaves no X server or
// window behind. Its standard output and error go nowhere; keepFd, when not -1, becomes fd 3.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment, int keepFd = -1)
{
    std::vector<std::string> env = extraEnvironment;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> args, envs;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // In the child. The benchmark runs on one thread, so the exec may search PATH itself.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
    }
    if (keepFd >= 0 && keepFd != 3)
        dup2(keepFd, 3);
    execvpe(args[0], args.data(), envs.data());
    _exit(127);
}

inline void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A private X server for the whole run, on a display number that Xvfb chooses itself.
class Display {
public:
    Display()
    {
        if (!onPath("Xvfb")) {
            m_problem = "Xvfb is not installed (package xvfb)";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            m_problem = "cannot create a pipe";
            return;
        }
        // Xvfb writes the display number to fd 3 once it accepts clients.
        m_server = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-dpi", "96", "-nolisten", "tcp", "-noreset"},
                         {}, fds[1]);
        close(fds[1]);
        // It writes the number and the newline separately, and dies if the pipe is closed
        // between them: read up to the newline.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_server > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            char chunk[32];
            const ssize_t n = poll(&p, 1, 100) == 1 ? read(fds[0], chunk, sizeof chunk) : 0;
            if (n < 0 || (n == 0 && (p.revents & POLLHUP)))
                break;
            number.append(chunk, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos)
            m_name = std::string(":").append(std::to_string(std::atoi(number.c_str())));
        if (m_name.empty()) {
            m_problem = "Xvfb did not start within 10 s";
            return;
        }
        m_connection = xcb_connect(m_name.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            m_problem = "cannot connect to Xvfb on " + m_name;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Display()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        stop(m_server);
    }

    // Empty when the display is ready.
    const std::string& problem() const { return m_problem; }
    const std::string& name() const { return m_name; }

    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // Waits for a top-level window (not an override-redirect popup) to be mapped; the window,
    // or 0 when none was.
    xcb_window_t waitForMap(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const int fd = xcb_get_file_descriptor(m_connection);
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                const xcb_window_t mapped =
                    (event->response_type & 0x7F) == XCB_MAP_NOTIFY && !map->override_redirect ? map->window : 0;
                std::free(event);
                if (mapped)
                    return mapped;
            }
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 5);
        }
        return 0;
    }

    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

private:
    pid_t m_server = -1;
    std::string m_name;
    std::string m_problem;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};


// Time from launching Pallorin to its main window being mapped, on a private Xvfb display.
// The target is under 300 ms. Each repetition is one launch; read the min and median, since
// the machine may be busy with other work. Skipped, with the reason, when Xvfb is missing or
// does not start.
//
// PALLORIN_EXE overrides the executable measured.

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string executable()
{
    if (const char* path = std::getenv("PALLORIN_EXE"))
        return path;
    return PALLORIN_EXE;
}

bool onPath(const std::string& name)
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
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment, int keepFd = -1)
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

void stop(pid_t pid)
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

    // Waits for a top-level window (not an override-redirect popup) to be mapped.
    bool waitForMap(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const int fd = xcb_get_file_descriptor(m_connection);
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                                    !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (mapped)
                    return true;
            }
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 5);
        }
        return false;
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

// One launch: the time to the mapped window, or a negative value when it did not appear.
double launch(Display& display, const std::vector<std::string>& env)
{
    display.drain();
    const auto start = std::chrono::steady_clock::now();
    const pid_t app = spawn({executable()}, env);
    const bool shown = app > 0 && display.waitForMap(10000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stop(app);
    return shown ? std::chrono::duration<double>(elapsed).count() : -1.0;
}

void LaunchToVisibleWindow(benchmark::State& state)
{
    static Display display;
    if (!display.problem().empty()) {
        state.SkipWithError(display.problem().c_str());
        return;
    }
    const std::vector<std::string> env = {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                                          "ASAN_OPTIONS=detect_leaks=0"};
    // The first launch of a run reads the program and its libraries from disk; not timed.
    static const bool warmedUp = launch(display, env) >= 0;
    if (!warmedUp) {
        state.SkipWithError(("no window appeared from " + executable()).c_str());
        return;
    }
    for (auto _ : state) {
        const double seconds = launch(display, env);
        if (seconds < 0) {
            state.SkipWithError(("no window appeared from " + executable()).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCHMARK(LaunchToVisibleWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();

// Time from launching Pallorin to its main window being mapped, on a private Xvfb display.
// The target is under 300 ms. Needs Xvfb; the benchmark is skipped without it.
//
// PALLORIN_EXE overrides the executable measured.

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment)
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
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envs.data()) != 0)
        return -1;
    return pid;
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

// A private X server for the whole run.
class Display {
public:
    Display()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* args[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1024x768x24"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
        if (posix_spawnp(&m_server, "Xvfb", &actions, nullptr, args, environ) != 0)
            m_server = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[32] = {};
        pollfd p{fds[0], POLLIN, 0};
        if (m_server > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], number, sizeof number - 1) > 0)
            m_name = ":" + std::to_string(std::atoi(number));
        close(fds[0]);
        if (m_name.empty())
            return;
        m_connection = xcb_connect(m_name.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ready = true;
    }
    ~Display()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        stop(m_server);
    }

    bool ready() const { return m_ready; }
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
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    bool m_ready = false;
};

void LaunchToVisibleWindow(benchmark::State& state)
{
    static Display display;
    if (!display.ready()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    const std::vector<std::string> env = {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                                          "ASAN_OPTIONS=detect_leaks=0"};
    for (auto _ : state) {
        display.drain();
        const auto start = std::chrono::steady_clock::now();
        const pid_t app = spawn({executable()}, env);
        if (app < 0) {
            state.SkipWithError("cannot start Pallorin");
            return;
        }
        const bool shown = display.waitForMap(10000);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        stop(app);
        if (!shown) {
            state.SkipWithError("the window did not appear");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}

} // namespace

BENCHMARK(LaunchToVisibleWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();

// Time from launching Pallorin to its main window being mapped, on a private Xvfb display.
// The target is under 300 ms. Each repetition is one launch; read the min and median, since
// the machine may be busy with other work. Skipped, with the reason, when Xvfb is missing or
// does not start.
//
// PALLORIN_EXE overrides the executable measured.

#include "XvfbDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

// One launch: the time to the mapped window, or a negative value when it did not appear.
double launch(Display& display, const std::vector<std::string>& env)
{
    display.drain();
    const auto start = std::chrono::steady_clock::now();
    const pid_t app = spawn({executable()}, env);
    const bool shown = app > 0 && display.waitForMap(10000) != 0;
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

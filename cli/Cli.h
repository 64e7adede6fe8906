#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// What the command-line tool needs from its surroundings, so tests can run it in-process.
struct CliEnvironment {
    // Standard error is a terminal: a progress bar is drawn there for runs over many inputs.
    bool errIsTerminal = false;
    // Called before an input that needs Qt's drawing (icons, metafiles) is decoded.
    std::function<void()> needGui;
    // What '-' as an input reads; null when there is none.
    std::istream* in = nullptr;
    // Told how many files of a batch are being converted whenever that changes.
    std::function<void(std::size_t)> runningChanged;
};

// Runs pallorin-cli with the arguments after the program name. Returns the exit status: 0 when
// every input succeeded, 1 when any failed, 2 for wrong usage.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment = {});

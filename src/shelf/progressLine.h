// The progress of a long walk on a terminal: one line on standard error,
// "zarnshelf: 120/2000 files, 85/s, PATH", redrawn in place at most ten times
// a second and cleared at the end. Output that shares the terminal clears it
// first (suspend), and it comes back at the next redraw.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

class ProgressLine {
public:
    // Shows nothing unless `enabled`.
    ProgressLine(bool enabled, std::size_t total);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` files are done, the last of them `current`.
    void advance(std::size_t done, const std::string& current);
    // Clears the line before output: output to standard output clears it when
    // that is the same terminal, a line to standard error (`toError`) always.
    void suspend(bool toError = false);
    // Clears the line for good.
    void finish();

    // True when standard error is a terminal: the only place progress goes.
    static bool terminalAvailable();

private:
    void clear();

    bool enabled_;
    bool sharesTerminal_;
    bool shown_ = false;
    std::size_t total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

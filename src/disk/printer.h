// Every byte of a command's output goes through one Printer: the current output
// destination (console, redirection file or pager file).
#pragma once

#include <cstdio>
#include <string_view>

class Printer {
public:
    // A printer that polls for an interrupt abandons the running command there.
    explicit Printer(std::FILE* file, bool pollsInterrupt = true) : file_(file), pollsInterrupt_(pollsInterrupt) {}

    // Writes the text and a line break (polling for an interrupt first, if it does).
    void line(std::string_view text = {});
    // Writes the text without a line break.
    void text(std::string_view text);
    void flush();
    std::FILE* file() const { return file_; }

private:
    std::FILE* file_;
    bool pollsInterrupt_;
};

// The current output destination of commands; until a redirection it is standard output.
Printer& out();

// Makes `file` the output destination for the lifetime of the guard.
class OutputRedirect {
public:
    explicit OutputRedirect(std::FILE* file);
    ~OutputRedirect();
    OutputRedirect(const OutputRedirect&) = delete;
    OutputRedirect& operator=(const OutputRedirect&) = delete;

private:
    Printer printer_;
    Printer* previous_;
};

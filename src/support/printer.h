// Every byte of a command's output goes through one Printer: the current output
// destination (console, redirection file or pager file).
#pragma once

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// A write to an output destination failed (a full disk, a file-size limit, a
// reader that went away). It abandons the running command like an interrupt;
// the shell tells the user.
class OutputError : public std::runtime_error {
public:
    // A failed write to the destination that the user named `target`.
    OutputError(std::string target, int code) : OutputError(std::move(target), code, false) {}
    // A failed write to standard output.
    static OutputError onStandardOutput(int code) { return OutputError("standard output", code, true); }

    // what() is the report for the user: "Couldn't write to <target>: <reason>".
    // The destination as the user named it, or "standard output".
    const std::string& target() const { return target_; }
    // The errno value of the failure.
    int code() const { return code_; }
    bool isStandardOutput() const { return standardOutput_; }

private:
    OutputError(std::string target, int code, bool standardOutput);

    std::string target_;
    int code_;
    bool standardOutput_;
};

class Printer {
public:
    // A printer on standard output. One that polls for an interrupt abandons
    // the running command there.
    explicit Printer(std::FILE* file, bool pollsInterrupt = true) : file_(file), pollsInterrupt_(pollsInterrupt) {}
    // A printer on another destination; `target` names it in the report of a
    // failed write.
    Printer(std::FILE* file, bool pollsInterrupt, std::string target)
        : file_(file), pollsInterrupt_(pollsInterrupt), target_(std::move(target)) {}

    // Writes the text and a line break (polling for an interrupt first, if it does).
    void line(std::string_view text = {});
    // Writes the text without a line break.
    void text(std::string_view text);
    void flush();
    std::FILE* file() const { return file_; }

private:
    // Throws OutputError once the stream has failed to write.
    void checkWritten();

    std::FILE* file_;
    bool pollsInterrupt_;
    std::optional<std::string> target_;  // none on standard output
};

// The current output destination of commands; until a redirection it is standard output.
Printer& out();

// Makes `file` the output destination for the lifetime of the guard; `target`
// names it in the report of a failed write.
class OutputRedirect {
public:
    OutputRedirect(std::FILE* file, std::string target);
    // Makes `printer`, which outlives the guard, the output destination for
    // the lifetime of the guard.
    explicit OutputRedirect(Printer& printer);
    ~OutputRedirect();
    OutputRedirect(const OutputRedirect&) = delete;
    OutputRedirect& operator=(const OutputRedirect&) = delete;

private:
    std::optional<Printer> own_;
    Printer* previous_;
};

// Where one command line's output goes: the console, a file opened for ">"
// or ">>", or a temporary file that the pager shows once the command is done.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class Printer;
class ZarnDisk;

class Redirection {
public:
    Redirection() = default;
    ~Redirection() { discard(); }
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;

    // Takes the redirection, if any, off the end of `words` and opens its
    // destination. False, after the shell's one-line message on `errors`,
    // when the line's redirection is wrong or its destination cannot be
    // opened, or when the destination is the file that `image` was read from.
    bool open(std::vector<std::string>& words, const ZarnDisk& image, Printer& errors);
    // The opened file; null while the output stays on the console.
    std::FILE* file() const { return file_; }
    // The opened file as the user named it (the pager's file by its path).
    const std::string& target() const { return target_; }
    // After the command: closes the file (OutputError when its last output
    // can't be written), then runs the pager on it if asked; when the pager
    // can't be started, says so and shows the output on the console.
    void finish();
    // After an abandoned or failed command: closes the file, and deletes the
    // pager's file unseen.
    void discard();

private:
    void close();

    std::FILE* file_ = nullptr;
    std::string target_;
    std::string pagerFile_;  // the temporary file that the pager shows, if any
};

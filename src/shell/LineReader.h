// Reads standard input line by line with read(2), so that a terminal interrupt
// wakes a waiting read instead of being retried.
#pragma once

#include <string>

class LineReader {
public:
    enum class Status { Line, EndOfInput, Interrupted };

    explicit LineReader(int fd = 0) : fd_(fd) {}
    // The next line without its line break; a last line without one still counts.
    Status readLine(std::string& line);

private:
    int fd_;
    std::string buffer_;
    bool endOfInput_ = false;
};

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
    // Hands out the bytes from begin_ to `end` and goes on at `next`; drops the lines
    // handed out once they fill half the buffer.
    void takeLine(std::size_t end, std::size_t next, std::string& line);

    int fd_;
    std::string buffer_;
    std::size_t begin_ = 0;    // the first byte not yet handed out
    std::size_t scanned_ = 0;  // bytes before this hold no line break past begin_
    bool endOfInput_ = false;
};

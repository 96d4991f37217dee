#include "shell/LineReader.h"

#include <unistd.h>

#include <cerrno>

#include "support/interrupt.h"
#include "shell/terminal.h"

void LineReader::takeLine(std::size_t end, std::size_t next, std::string& line) {
    line.assign(buffer_, begin_, end - begin_);
    begin_ = scanned_ = next;
    // Each byte is moved at most once for every time the buffer doubles:
    // reading stays linear in the input, however long a line or many the lines.
    if (begin_ > buffer_.size() / 2) {
        buffer_.erase(0, begin_);
        begin_ = scanned_ = 0;
    }
}

LineReader::Status LineReader::readLine(std::string& line) {
    while (true) {
        // A pending interrupt wins over buffered input and over the end of input.
        if (interrupt::pending()) {
            interrupt::clear();
            return Status::Interrupted;
        }
        // Only the bytes that came since the last search are searched.
        if (const std::size_t newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
            takeLine(newline, newline + 1, line);
            return Status::Line;
        }
        scanned_ = buffer_.size();
        if (endOfInput_) {
            if (begin_ == buffer_.size()) return Status::EndOfInput;
            takeLine(buffer_.size(), buffer_.size(), line);
            return Status::Line;
        }
        if (!waitForInput(fd_)) continue;
        char chunk[65536];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            endOfInput_ = true;
        } else if (got == 0) {
            endOfInput_ = true;
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
}

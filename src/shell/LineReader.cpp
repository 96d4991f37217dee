#include "shell/LineReader.h"

#include <unistd.h>

#include <cerrno>

#include "disk/interrupt.h"
#include "shell/terminal.h"

LineReader::Status LineReader::readLine(std::string& line) {
    while (true) {
        // A pending interrupt wins over buffered input and over the end of input.
        if (interrupt::pending()) {
            interrupt::clear();
            return Status::Interrupted;
        }
        if (const std::size_t newline = buffer_.find('\n'); newline != std::string::npos) {
            line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return Status::Line;
        }
        if (endOfInput_) {
            if (buffer_.empty()) return Status::EndOfInput;
            line = std::move(buffer_);
            buffer_.clear();
            return Status::Line;
        }
        if (!waitForInput(fd_)) continue;
        char chunk[4096];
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

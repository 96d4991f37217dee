#include "shell/LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "disk/interrupt.h"
#include "shell/terminal.h"

bool LineReader::waitForInput() {
    const int wakeFd = interruptWakeFd();
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, -1);
    if (ready < 0) return false;  // interrupted: the caller looks at the flag
    if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) {
        char drained[64];
        while (::read(wakeFd, drained, sizeof drained) > 0) {
        }
        return false;
    }
    return true;
}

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
        if (!waitForInput()) continue;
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

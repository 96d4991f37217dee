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
        if (!waitForInput()) continue;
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

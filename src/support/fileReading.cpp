#include "support/fileReading.h"

#include <unistd.h>

#include <cerrno>

#include "support/fileWriting.h"

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t readFully(int fd, std::span<Byte> buffer, const std::string& path) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(path);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

#include "support/fileReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/fileWriting.h"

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

std::optional<std::string> wholeFile(const std::filesystem::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    // The size is a first guess: the file may grow or shrink while it is read.
    struct stat info {};
    std::string bytes(::fstat(fd.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096,
                      '\0');
    std::size_t done = 0;
    try {
        while (true) {
            const std::size_t got = readFully(
                fd.get(), std::span(reinterpret_cast<Byte*>(bytes.data()) + done, bytes.size() - done), path.string());
            done += got;
            if (done < bytes.size()) break;
            bytes.resize(bytes.size() * 2);
        }
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    bytes.resize(done);
    return bytes;
}

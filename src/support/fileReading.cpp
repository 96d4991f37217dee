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
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    // As many bytes as the file holds when it is opened, in one read where
    // the file system allows; a file that tells no size (as those of /proc)
    // is read to its end.
    const bool sized = info.st_size > 0;
    std::string bytes(sized ? static_cast<std::size_t>(info.st_size) : 4096, '\0');
    std::size_t done = 0;
    try {
        while (true) {
            done += readFully(fd.get(), std::span(reinterpret_cast<Byte*>(bytes.data()) + done, bytes.size() - done),
                              path.string());
            if (sized || done < bytes.size()) break;
            bytes.resize(bytes.size() * 2);
        }
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    bytes.resize(done);
    return bytes;
}

#include "support/TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "support/fileWriting.h"

namespace {

std::string randomSuffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;  // one per call: the library keeps no state between threads
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[pick(device)];
    return suffix;
}

}  // namespace

TemporaryFile::TemporaryFile(int folderFd, std::string folderPath, std::string base, std::optional<mode_t> mode)
    : folderFd_(folderFd), folderPath_(std::move(folderPath)), base_(std::move(base)) {
    // Without a mode of its own the file is created as any new file is, the
    // umask applied (reading the umask would mean changing it, for the whole
    // process).
    const mode_t creation = mode ? 0600 : 0666;
    fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, creation);
    if (fd_ < 0) {
        // A file system (or kernel) without unnamed files: a named one instead.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throwErrno();
        while (fd_ < 0) {
            const std::string candidate = "." + base_ + "." + randomSuffix();
            fd_ = ::openat(folderFd_, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, creation);
            if (fd_ >= 0) {
                name_ = candidate;
            } else if (errno != EEXIST) {
                throwErrno();
            }
        }
    }
    if (mode && fchmod(fd_, *mode) != 0) {
        const int code = errno;
        ::close(fd_);
        if (!name_.empty()) ::unlinkat(folderFd_, name_.c_str(), 0);
        throw std::system_error(code, std::generic_category());
    }
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && !name_.empty()) ::unlinkat(folderFd_, name_.c_str(), 0);
}

bool TemporaryFile::linkUnnamed(const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // Without /proc mounted, the descriptor itself (which needs a privilege).
    return ::linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool TemporaryFile::nameAs(const std::string& name) {
    if (name_.empty()) {
        if (!linkUnnamed(name)) return false;
    } else {
        // link(2) never replaces what is there; the temporary name then goes.
        if (::linkat(folderFd_, name_.c_str(), folderFd_, name.c_str(), 0) != 0) return false;
        ::unlinkat(folderFd_, name_.c_str(), 0);
    }
    name_ = name;
    kept_ = true;
    return true;
}

void TemporaryFile::nameTemporarily() {
    while (name_.empty()) {
        const std::string candidate = "." + base_ + "." + randomSuffix();
        if (linkUnnamed(candidate)) {
            name_ = candidate;
        } else if (errno != EEXIST) {
            throwErrno();
        }
    }
}

void TemporaryFile::replace(const std::string& name) {
    nameTemporarily();
    if (::renameat(folderFd_, name_.c_str(), folderFd_, name.c_str()) != 0) throwErrno();
    name_ = name;
    kept_ = true;
}

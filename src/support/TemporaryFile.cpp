/*
 * Creates a file without a name in a folder, or, where O_TMPFILE is refused, a hidden one named by
 * mkostemp, and later links it under a name. The destructor closes it and removes any name it has
 * unless it was marked kept, as nameAs does, so a name from temporaryName goes with the object.
 */
#include "support/TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include "support/fileWriting.h"

namespace {

std::string randomSuffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;  // one per call: the library keeps no state between threads
    // The array holds 62 characters and its ending zero, so indices 0 to 61 pick only the
    // characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[pick(device)];
    return suffix;
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& folder, const std::string& base, mode_t mode)
    : folder_(folder), base_(base) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // A file system (or kernel) without unnamed files: a named one instead.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throwErrno();
        std::string pattern = folder + "/." + base + ".XXXXXX";
        fd_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) throwErrno();
        path_ = pattern;
    }
    if (fchmod(fd_, mode) != 0) {
        const int code = errno;
        ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
        throw std::system_error(code, std::generic_category());
    }
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
}

bool TemporaryFile::linkUnnamed(const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Only ENOENT, taken as /proc not being mounted, leads to trying the descriptor itself; other
    // errors return false with errno set.
    if (errno != ENOENT) return false;
    // Without /proc mounted, the descriptor itself (which needs a privilege).
    return ::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

bool TemporaryFile::nameAs(const std::string& path) {
    if (!path_.empty() || !linkUnnamed(path)) return false;
    path_ = path;
    kept_ = true;
    return true;
}

const std::string& TemporaryFile::temporaryName() {
    while (path_.empty()) {
        const std::string candidate = folder_ + "/." + base_ + "." + randomSuffix();
        if (linkUnnamed(candidate)) {
            path_ = candidate;
        } else if (errno != EEXIST) {
            throwErrno();
        }
    }
    return path_;
}

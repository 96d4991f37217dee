#include "support/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "support/fileWriting.h"
#include "support/interrupt.h"

namespace {

// Opens the file to lock it: for reading, else (a file that may only be
// written) for writing, which changes nothing either. Never waits for a
// pipe's other end.
FileDescriptor openToLock(const std::string& path) {
    for (const int access : {O_RDONLY, O_WRONLY}) {
        FileDescriptor fd(::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd) return fd;
        if (errno != EACCES) break;
    }
    return FileDescriptor();
}

}  // namespace

std::optional<FileLock> FileLock::take(const std::string& path, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::chrono::microseconds pause{200};
    while (true) {
        FileDescriptor fd = openToLock(path);
        struct stat locked {};
        if (!fd || ::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return std::nullopt;
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) throwErrno(path);
            checkInterrupt();
            if (std::chrono::steady_clock::now() >= deadline) {
                throw LockBusy(path + " is being changed by another program");
            }
            // The holder is mostly quick: look again soon, then less often.
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds{20000});
        }
        // The holder may have put a new file in the old one's place: the lock
        // must be on the file that the path names now.
        ::fstat(fd.get(), &locked);
        const std::optional<FileIdentity> named = FileIdentity::ofPath(path);
        if (named && named->sameFile(FileIdentity::of(locked))) return FileLock(std::move(fd), FileIdentity::of(locked));
        if (!named) return std::nullopt;
    }
}

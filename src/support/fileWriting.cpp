#include "support/fileWriting.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "support/TemporaryFile.h"
#include "support/interrupt.h"

void throwErrno() { throw std::system_error(errno, std::generic_category()); }
void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes every part; an interruptible write polls for an interrupt between
// chunks and when a blocked write is cut short by the signal.
void writeAll(int fd, FileParts parts, bool interruptible) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    for (std::span<const Byte> part : parts) {
        while (!part.empty()) {
            if (interruptible) checkInterrupt();
            const ssize_t put = ::write(fd, part.data(), std::min(part.size(), kChunk));
            if (put < 0) {
                if (errno == EINTR) continue;
                throwErrno();
            }
            part = part.subspan(static_cast<std::size_t>(put));
        }
    }
}

// A device or a pipe: renaming a file over it would replace the node itself.
void writeInto(const std::string& path, FileParts parts) {
    int fd = -1;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)) < 0) {
        if (errno != EINTR) throwErrno();
        checkInterrupt();  // a pipe nobody reads blocks the open
    }
    try {
        writeAll(fd, parts, true);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throwErrno();
}

// Copies the whole of `from` (from its start) into `to` at its position;
// returns the bytes copied.
off_t copyContents(int from, int to) {
    std::vector<Byte> buffer(std::size_t{1} << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno();
        }
        if (got == 0) return at;
        const std::span<const Byte> part(buffer.data(), static_cast<std::size_t>(got));
        writeAll(to, std::span(&part, 1), false);
        at += got;
    }
}

// Rewrites the file in place from `safeCopy`, which holds the complete
// contents already, so that every hard link sees them. `safeCopy` stays when
// the rewriting fails half-way.
void rewriteInPlace(const std::string& path, TemporaryFile& safeCopy) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throwErrno();
    const std::string& kept = safeCopy.temporaryName();
    try {
        const off_t size = copyContents(safeCopy.fd(), fd);
        if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) throwErrno();
    } catch (const std::system_error& failure) {
        ::close(fd);
        safeCopy.keep();
        throw std::runtime_error(failure.code().message() + "; the complete image is kept in " + kept);
    }
    if (::close(fd) != 0) {
        safeCopy.keep();
        throw std::runtime_error(std::string(std::strerror(errno)) + "; the complete image is kept in " + kept);
    }
}

}  // namespace

// A file whose complete contents wait beside its target for the sync.
struct FileBatch::Pending {
    std::string target;
    bool exists = false;
    bool otherLinks = false;
    std::unique_ptr<TemporaryFile> temporary;
};

namespace {

// How many files a batch keeps waiting: the descriptors the process may
// open, less those that others may need, but never fewer than a few.
std::size_t batchCapacity() {
    constexpr rlim_t kMargin = 64;
    constexpr rlim_t kFewest = 16;
    constexpr rlim_t kMost = 4096;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
    return static_cast<std::size_t>(std::clamp(limit.rlim_cur > kMargin ? limit.rlim_cur - kMargin : 0, kFewest, kMost));
}

}  // namespace

FileBatch::FileBatch() : capacity_(batchCapacity()) {}
FileBatch::~FileBatch() = default;

void FileBatch::add(const std::string& path, FileParts parts) {
    auto file = std::make_unique<Pending>();
    file->target = resolveSymlinks(path);
    struct stat existing {};
    file->exists = ::stat(file->target.c_str(), &existing) == 0;
    if (!file->exists && errno != ENOENT) throwErrno();
    if (file->exists && !S_ISREG(existing.st_mode)) {
        writeInto(file->target, parts);
        return;
    }
    mode_t mode = 0;
    if (file->exists) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    file->otherLinks = file->exists && existing.st_nlink > 1;
    if (pending_.size() == capacity_) commit();
    file->temporary = std::make_unique<TemporaryFile>(folderOf(file->target), baseOf(file->target), mode);
    writeAll(file->temporary->fd(), parts, true);
    pending_.push_back(std::move(file));
}

void FileBatch::commit() {
    if (pending_.empty()) return;
    // One file is synced alone; several by one sync of each file system
    // they lie on.
    if (pending_.size() == 1) {
        if (::fsync(pending_.front()->temporary->fd()) != 0) throwErrno();
    } else {
        std::vector<dev_t> synced;
        for (const std::unique_ptr<Pending>& file : pending_) {
            struct stat info {};
            const int fd = file->temporary->fd();
            if (::fstat(fd, &info) != 0) throwErrno();
            if (std::ranges::find(synced, info.st_dev) != synced.end()) continue;
            if (::syncfs(fd) != 0) throwErrno();
            synced.push_back(info.st_dev);
        }
    }
    checkInterrupt();  // the last moment at which an interrupt leaves every target as it was

    std::vector<std::unique_ptr<Pending>> files = std::move(pending_);
    pending_.clear();
    for (const std::unique_ptr<Pending>& file : files) {
        TemporaryFile& temporary = *file->temporary;
        if (file->otherLinks) {
            rewriteInPlace(file->target, temporary);
            continue;
        }
        if (!file->exists && temporary.nameAs(file->target)) continue;
        const std::string& name = temporary.temporaryName();
        if (std::rename(name.c_str(), file->target.c_str()) != 0) throwErrno();
        temporary.keep();
    }
}

std::vector<std::span<const Byte>> partsWithZeros(std::size_t size, std::span<const FilePiece> pieces) {
    static constexpr std::size_t kZeroBlock = std::size_t{1} << 20;
    static const std::vector<Byte> zeros(kZeroBlock, 0);
    std::vector<std::span<const Byte>> parts;
    std::size_t at = 0;
    const auto zerosUpTo = [&](std::size_t end) {
        if (end < at) throw std::invalid_argument("partsWithZeros: pieces out of order or overlapping");
        for (; at < end; at += std::min(kZeroBlock, end - at)) {
            parts.emplace_back(zeros.data(), std::min(kZeroBlock, end - at));
        }
    };
    for (const FilePiece& piece : pieces) {
        zerosUpTo(piece.offset);
        parts.push_back(piece.bytes);
        at += piece.bytes.size();
    }
    zerosUpTo(size);
    return parts;
}

std::string resolveSymlinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return current;
        const std::string link(target.data(), static_cast<std::size_t>(length));
        current = !link.empty() && link.front() == '/' ? link : folderOf(current) + "/" + link;
    }
    return current;  // a loop of links: stat(2) then reports it
}

void writeFileSafely(const std::string& path, FileParts parts) {
    FileBatch batch;
    batch.add(path, parts);
    batch.commit();
}

namespace {

struct ZipArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

[[noreturn]] void zipFailure(zip_error_t* error) { throw std::runtime_error(zip_error_strerror(error)); }

}  // namespace

std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

void writeFirstArchiveMember(const std::string& path, FileParts parts) {
    const std::string target = resolveSymlinks(path);
    int code = 0;
    std::unique_ptr<zip_t, ZipArchiveDiscarder> archive(zip_open(target.c_str(), ZIP_CREATE, &code));
    if (!archive) throw std::runtime_error(zipErrorText(code));
    std::vector<zip_buffer_fragment_t> fragments;
    for (std::span<const Byte> part : parts) {
        // The library only reads the fragments (the last argument below says
        // that it doesn't own them either).
        fragments.push_back({const_cast<Byte*>(part.data()), part.size()});
    }
    zip_source_t* source = zip_source_buffer_fragment(archive.get(), fragments.data(), fragments.size(), 0);
    if (source == nullptr) zipFailure(zip_get_error(archive.get()));
    const bool hasMembers = zip_get_num_entries(archive.get(), 0) > 0;
    std::string memberName;
    if (!hasMembers) {
        memberName = baseOf(target);
        if (memberName.ends_with(".zip")) memberName.resize(memberName.size() - 4);
        memberName += ".zarn";
    }
    const bool stored = hasMembers ? zip_file_replace(archive.get(), 0, source, 0) == 0
                                   : zip_file_add(archive.get(), memberName.c_str(), source, ZIP_FL_ENC_UTF_8) >= 0;
    if (!stored) {
        zip_source_free(source);
        zipFailure(zip_get_error(archive.get()));
    }
    if (zip_close(archive.get()) != 0) zipFailure(zip_get_error(archive.get()));
    archive.release();  // closed: nothing left to discard
}

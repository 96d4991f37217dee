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
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "support/FileDescriptor.h"
#include "support/TemporaryFile.h"
#include "support/interrupt.h"

void throwErrno() { throw std::system_error(errno, std::generic_category()); }
void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

namespace {

constexpr std::string_view kRecoverySuffix = ".zarn-save";

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::size_t totalSize(FileParts parts) {
    std::size_t size = 0;
    for (const auto& part : parts) size += part.size();
    return size;
}

FileDescriptor openFolder(const std::string& path) {
    FileDescriptor folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throwErrno();
    return folder;
}

// The temporary folder, where a file whose own folder may not be written
// keeps its recovery file.
std::string temporaryFolder() {
    std::error_code none;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(none);
    return none ? std::string("/tmp") : folder.string();
}

// The recovery file's name in the temporary folder: the file's own name and
// its device and inode, so that files of the same name don't share one.
std::string recoveryNameElsewhere(const std::string& base, const struct stat& file) {
    return base + "." + std::to_string(file.st_dev) + "-" + std::to_string(file.st_ino) + std::string(kRecoverySuffix);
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
    FileDescriptor written(fd);
    writeAll(fd, parts, true);
    if (!written.close()) throwErrno();
}

// Gives the new file the owner and group of the file it replaces, and then
// its permission bits again (a change of owner clears set-id bits); false
// when they can't be given.
bool takeOwnership(int fd, const struct stat& replaced) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    if (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid) {
        if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) return false;
    }
    return ::fchmod(fd, replaced.st_mode & 07777) == 0;
}

// Rewrites the file in place, so that it keeps its inode: its hard links, its
// owner and group, and a folder that may not be written all stay as they are.
// `copy` holds the complete contents already; it is named `recoveryName` in
// its folder (where nothing may be yet) for as long as the rewriting lasts,
// and stays if the rewriting fails half-way or the program dies.
void rewriteInPlace(const std::string& target, const struct stat& file, FileParts parts, TemporaryFile& copy,
                    int copyFolder, const std::string& recoveryName, const BeforeReplacing& beforeReplacing) {
    if (beforeReplacing) beforeReplacing();
    if (!copy.nameAs(recoveryName)) {
        if (errno == EEXIST) throw UnfinishedWrite(target, copy.path());
        throwErrno();
    }
    const std::string kept = copy.path();
    const auto dropCopy = [&] { ::unlinkat(copyFolder, recoveryName.c_str(), 0); };
    // The recovery file's name must last before the target is touched.
    FileDescriptor syncable(::openat(copyFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (syncable) ::fsync(syncable.get());

    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0) {
        const int code = errno;
        dropCopy();
        throw std::system_error(code, std::generic_category());
    }
    if (opened.st_dev != file.st_dev || opened.st_ino != file.st_ino) {
        dropCopy();
        throw std::runtime_error("another file took its place while it was being saved");
    }
    try {
        writeAll(fd.get(), parts, false);
        if (::ftruncate(fd.get(), static_cast<off_t>(totalSize(parts))) != 0 || ::fsync(fd.get()) != 0) throwErrno();
        if (!fd.close()) throwErrno();
    } catch (const std::system_error& failure) {
        throw std::runtime_error(failure.code().message() + "; the complete new contents are kept in " + kept);
    }
    dropCopy();
}

}  // namespace

// A new file whose complete contents wait in its folder, without their name,
// for the sync.
struct FileBatch::Pending {
    std::string path;  // for messages
    std::string name;
    bool replace = false;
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

void FileBatch::add(int folderFd, const std::string& folderPath, const std::string& name, FileParts parts,
                    bool replace) {
    if (pending_.size() == capacity_) commit();
    auto file = std::make_unique<Pending>();
    file->path = folderPath + "/" + name;
    file->name = name;
    file->replace = replace;
    try {
        file->temporary = std::make_unique<TemporaryFile>(folderFd, folderPath, name, std::nullopt);
        writeAll(file->temporary->fd(), parts, true);
    } catch (const std::system_error& failure) {
        throw FileWriteFailure(file->path, failure.code());
    }
    pending_.push_back(std::move(file));
}

void FileBatch::commit() {
    if (pending_.empty()) return;
    std::vector<std::unique_ptr<Pending>> files = std::move(pending_);
    pending_.clear();
    // One file is synced alone; several by one sync of each file system
    // they lie on.
    const auto failed = [](const Pending& file) { throw FileWriteFailure(file.path, {errno, std::generic_category()}); };
    if (files.size() == 1) {
        if (::fsync(files.front()->temporary->fd()) != 0) failed(*files.front());
    } else {
        std::vector<dev_t> synced;
        for (const std::unique_ptr<Pending>& file : files) {
            struct stat info {};
            const int fd = file->temporary->fd();
            if (::fstat(fd, &info) != 0) failed(*file);
            if (std::ranges::find(synced, info.st_dev) != synced.end()) continue;
            if (::syncfs(fd) != 0) failed(*file);
            synced.push_back(info.st_dev);
        }
    }
    checkInterrupt();  // the last moment at which an interrupt leaves every target as it was

    for (const std::unique_ptr<Pending>& file : files) {
        try {
            if (file->replace) {
                file->temporary->replace(file->name);
            } else if (!file->temporary->nameAs(file->name)) {
                throwErrno();
            }
        } catch (const std::system_error& failure) {
            throw FileWriteFailure(file->path, failure.code());
        }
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

std::optional<std::string> unfinishedWriteOf(const std::string& path) {
    const std::string target = resolveSymlinks(path);
    struct stat found {};
    const std::string beside = target + std::string(kRecoverySuffix);
    if (::lstat(beside.c_str(), &found) == 0) return beside;
    struct stat file {};
    if (::stat(target.c_str(), &file) != 0) return std::nullopt;
    // In the temporary folder, which anybody may write, only this user's own
    // regular file counts.
    const std::string elsewhere = temporaryFolder() + "/" + recoveryNameElsewhere(baseOf(target), file);
    if (::lstat(elsewhere.c_str(), &found) == 0 && S_ISREG(found.st_mode) && found.st_uid == ::geteuid()) {
        return elsewhere;
    }
    return std::nullopt;
}

void writeFileSafely(const std::string& path, FileParts parts, const BeforeReplacing& beforeReplacing) {
    const std::string target = resolveSymlinks(path);
    if (const std::optional<std::string> kept = unfinishedWriteOf(target)) throw UnfinishedWrite(target, *kept);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) throwErrno();
    if (exists && !S_ISREG(existing.st_mode)) {
        if (beforeReplacing) beforeReplacing();
        writeInto(target, parts);
        return;
    }
    const std::optional<mode_t> mode = exists ? std::optional<mode_t>(existing.st_mode & 07777) : std::nullopt;
    const std::string folderPath = folderOf(target);
    const std::string base = baseOf(target);
    const FileDescriptor folder = openFolder(folderPath);

    std::optional<TemporaryFile> temporary;
    try {
        temporary.emplace(folder.get(), folderPath, base, mode);
    } catch (const std::system_error& refused) {
        if (!exists || refused.code() != std::errc::permission_denied) throw;
        // The folder may not be written, the file may: it is rewritten in
        // place, its recovery file in the temporary folder.
        const std::string elsewhere = temporaryFolder();
        const FileDescriptor otherFolder = openFolder(elsewhere);
        TemporaryFile copy(otherFolder.get(), elsewhere, base, mode);
        writeAll(copy.fd(), parts, true);
        if (::fsync(copy.fd()) != 0) throwErrno();
        checkInterrupt();  // the last moment at which an interrupt leaves the target as it was
        rewriteInPlace(target, existing, parts, copy, otherFolder.get(), recoveryNameElsewhere(base, existing),
                       beforeReplacing);
        return;
    }
    writeAll(temporary->fd(), parts, true);
    if (::fsync(temporary->fd()) != 0) throwErrno();
    const bool inPlace = exists && (existing.st_nlink > 1 || !takeOwnership(temporary->fd(), existing));
    checkInterrupt();  // the last moment at which an interrupt leaves the target as it was

    if (inPlace) {
        rewriteInPlace(target, existing, parts, *temporary, folder.get(), base + std::string(kRecoverySuffix),
                       beforeReplacing);
        return;
    }
    if (beforeReplacing) beforeReplacing();
    if (exists) {
        temporary->replace(base);
    } else if (!temporary->nameAs(base)) {
        throwErrno();
    }
}

void overwriteFile(const std::string& path, std::string_view content) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) throwErrno(path);
    try {
        const std::span<const Byte> bytes(reinterpret_cast<const Byte*>(content.data()), content.size());
        writeAll(fd.get(), std::span(&bytes, 1), false);
    } catch (const std::system_error& failure) {
        throw std::system_error(failure.code(), path);
    }
    if (!fd.close()) throwErrno(path);
}

void replaceFileUnsynced(const std::string& path, std::string_view content) {
    const std::string folderPath = folderOf(path);
    const FileDescriptor folder = openFolder(folderPath);
    TemporaryFile temporary(folder.get(), folderPath, baseOf(path), std::nullopt);
    const std::span<const Byte> bytes(reinterpret_cast<const Byte*>(content.data()), content.size());
    writeAll(temporary.fd(), std::span(&bytes, 1), false);
    temporary.replace(baseOf(path));
}

void writeNewFileIn(int folderFd, const std::string& folderPath, const std::string& name, FileParts parts,
                    bool replace) {
    FileBatch batch;
    batch.add(folderFd, folderPath, name, parts, replace);
    batch.commit();
}

namespace {

struct ZipArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFreer>;

[[noreturn]] void zipFailure(zip_error_t* error) { throw std::runtime_error(zip_error_strerror(error)); }

// The whole file at `path`, or nothing when there is none.
std::optional<std::vector<Byte>> wholeFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        throwErrno();
    }
    std::vector<Byte> bytes;
    Byte chunk[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno();
        }
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

// What the zip library wrote into a memory source.
std::vector<Byte> sourceBytes(zip_source_t* source) {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_source_stat(source, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(source) != 0) {
        zipFailure(zip_source_error(source));
    }
    std::vector<Byte> bytes(info.size);
    zip_int64_t done = 0;
    while (done < static_cast<zip_int64_t>(bytes.size())) {
        const zip_int64_t got = zip_source_read(source, bytes.data() + done, bytes.size() - done);
        if (got <= 0) {
            zip_source_close(source);
            zipFailure(zip_source_error(source));
        }
        done += got;
    }
    zip_source_close(source);
    return bytes;
}

}  // namespace

std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

void writeFirstArchiveMember(const std::string& path, FileParts parts, const BeforeReplacing& beforeReplacing) {
    // The archive is made in memory and then saved like any other file: the
    // zip library's own way (a temporary file of its own beside the archive)
    // would leave that file behind if the program died.
    const std::string target = resolveSymlinks(path);
    const std::optional<std::vector<Byte>> old = wholeFile(target);
    zip_error_t error;
    zip_error_init(&error);
    ZipSource memory(zip_source_buffer_create(old ? old->data() : nullptr, old ? old->size() : 0, 0, &error));
    if (!memory) zipFailure(&error);
    std::unique_ptr<zip_t, ZipArchiveDiscarder> archive(zip_open_from_source(memory.get(), ZIP_CREATE, &error));
    if (!archive) zipFailure(&error);
    zip_source_keep(memory.get());  // the archive gives it up when it closes; its bytes are read after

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

    const std::vector<Byte> bytes = sourceBytes(memory.get());
    const std::span<const Byte> whole(bytes);
    writeFileSafely(target, std::span(&whole, 1), beforeReplacing);
}

#include "disk/ZarnDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "disk/printer.h"
#include "disk/textutil.h"
#include "disk/zarnlib.h"

namespace {

constexpr Byte kMagic[5] = {0x57, 0x41, 0x4E, 0x47, 0x00};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Reads until `buffer` is full or the file ends; returns the byte count.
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

void writeFully(int fd, std::span<const Byte> bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throwErrno(path);
        }
        done += static_cast<std::size_t>(put);
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A failure inside the zip library: the report goes to the error stream, the
// fixed line to the output, and reading fails.
[[noreturn]] void zipFailure(const std::string& path, const std::string& report) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), report.c_str());
    out().line("Something went wrong opening zip file");
    throw std::runtime_error("cannot read zip archive " + path);
}

}  // namespace

void ZarnDisk::acceptHeader(std::span<const Byte> header, std::size_t available) {
    if (header.size() < sizeof kMagic || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) {
        out().line("File is not a .zarn type");
        throw std::runtime_error("not a .zarn image");
    }
    if (header.size() < kHeaderSize) {
        out().line(sfmt("File is too short: it ends inside the %zu-byte header", kHeaderSize));
        throw std::runtime_error("truncated header");
    }
    std::memcpy(header_.data(), header.data(), kHeaderSize);
    const std::size_t needed = kSectorSize * static_cast<std::size_t>(numPlatters()) * numSectors();
    if (available < needed) {
        out().line(sfmt("File is too short: the header declares %d platter(s) of %d sectors (%zu bytes), "
                        "but only %zu bytes follow the header",
                        numPlatters(), numSectors(), needed, available));
        throw std::runtime_error("truncated image");
    }
    sectors_ = ImageStorage(needed);
}

void ZarnDisk::read(const std::string& path) {
    fromArchive_ = endsWith(path, ".zip");
    if (fromArchive_) {
        readZipArchive(path);
    } else {
        readPlainFile(path);
    }
    filename_ = path;
    catalog.clear();
    for (int p = 0; p < numPlatters(); ++p) catalog.emplace_back(*this, p);
    dirty_ = false;
}

void ZarnDisk::adopt(const std::string& path, std::span<const Byte> fileBytes) {
    const std::size_t headerBytes = std::min(fileBytes.size(), kHeaderSize);
    acceptHeader(fileBytes.first(headerBytes), fileBytes.size() - headerBytes);
    std::memcpy(sectors_.bytes().data(), fileBytes.data() + kHeaderSize, sectors_.size());
    fromArchive_ = false;
    filename_ = path;
    catalog.clear();
    for (int p = 0; p < numPlatters(); ++p) catalog.emplace_back(*this, p);
    dirty_ = true;
}

void ZarnDisk::readPlainFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno(path);
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) throwErrno(path);
    std::array<Byte, kHeaderSize> header{};
    const std::size_t headerBytes = readFully(fd.get(), header, path);
    const auto fileSize = static_cast<std::size_t>(info.st_size);
    acceptHeader(std::span(header).first(headerBytes), fileSize > kHeaderSize ? fileSize - kHeaderSize : 0);
    if (readFully(fd.get(), sectors_.bytes(), path) != sectors_.size()) {
        out().line("File is too short: it changed while it was being read");
        throw std::runtime_error("truncated image");
    }
}

void ZarnDisk::readZipArchive(const std::string& path) {
    int errorCode = 0;
    std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &errorCode));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const std::string report = zip_error_strerror(&error);
        zip_error_fini(&error);
        zipFailure(path, report);
    }
    if (zip_get_num_entries(archive.get(), 0) < 1) zipFailure(path, "the archive has no members");
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive.get(), 0, 0, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0) {
        zipFailure(path, zip_strerror(archive.get()));
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), 0, 0));
    if (!member) zipFailure(path, zip_strerror(archive.get()));

    auto readMember = [&](std::span<Byte> buffer) {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const zip_int64_t got = zip_fread(member.get(), buffer.data() + done, buffer.size() - done);
            if (got < 0) zipFailure(path, zip_file_strerror(member.get()));
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    };
    std::array<Byte, kHeaderSize> header{};
    const std::size_t headerBytes = readMember(header);
    const auto memberSize = static_cast<std::size_t>(info.size);
    acceptHeader(std::span(header).first(headerBytes), memberSize > kHeaderSize ? memberSize - kHeaderSize : 0);
    if (readMember(sectors_.bytes()) != sectors_.size()) zipFailure(path, "the member is shorter than it claims");
}

void ZarnDisk::write(const std::string& path) {
    // A device or a pipe is written into as it is: renaming a file over it
    // would replace the device node itself.
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (fd.get() < 0) throwErrno(path);
        writeFully(fd.get(), header_, path);
        writeFully(fd.get(), sectors_.bytes(), path);
        if (::close(fd.release()) != 0) throwErrno(path);
        dirty_ = false;
        return;
    }
    // Write the whole image to a new file beside the target, then rename it
    // over the target, so a failed save never leaves a half-written image.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat linkInfo {};
    if (lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode) && realpath(path.c_str(), resolved)) {
        target = resolved;
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "/." + base + ".XXXXXX";

    FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) throwErrno(path);
    try {
        struct stat targetInfo {};
        mode_t mode = 0;
        if (stat(target.c_str(), &targetInfo) == 0) {
            mode = targetInfo.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (fchmod(fd.get(), mode) != 0) throwErrno(path);
        writeFully(fd.get(), header_, path);
        writeFully(fd.get(), sectors_.bytes(), path);
        if (fsync(fd.get()) != 0) throwErrno(path);
        if (::close(fd.release()) != 0) throwErrno(path);
        if (std::rename(temporary.c_str(), target.c_str()) != 0) throwErrno(path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    dirty_ = false;
}

std::string ZarnDisk::label() const {
    std::span<const Byte> bytes(header_.data() + kLabelOffset, kLabelSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            bytes = bytes.first(i);
            break;
        }
    }
    return latin1ToUtf8(bytes);
}

unsigned ZarnDisk::getSectorMask() const { return (numPlatters() > 1 || numSectors() > 32768) ? 0xFFFF : 0x7FFF; }

void ZarnDisk::setWriteProtect(bool on) {
    header_[7] = on ? 1 : 0;
    dirty_ = true;
}

void ZarnDisk::setMediaType(int type) {
    if (type < 0 || type > 2) throw std::invalid_argument("media type must be 0, 1 or 2");
    header_[10] = static_cast<Byte>(type);
    dirty_ = true;
}

bool ZarnDisk::setLabel(std::string_view text) {
    const std::optional<std::string> latin1 = utf8ToLatin1(text);
    if (!latin1) return false;
    std::string bytes = *latin1;
    for (char& c : bytes) {
        if (c == '|') c = '\n';
    }
    bytes.resize(kLabelSize, ' ');
    std::memcpy(header_.data() + kLabelOffset, bytes.data(), kLabelSize);
    dirty_ = true;
    return true;
}

void ZarnDisk::checkSectorAddress(int platter, int sector) const {
    if (platter < 0 || platter >= numPlatters()) {
        out().line(sfmt("Error: attempted to access invalid platter # %d", platter));
        out().line(sfmt("%d", numPlatters()));
        throw ProgramError(sfmt("attempted to access invalid platter # %d; the image has %d", platter, numPlatters()));
    }
    if (sector < 0 || sector >= numSectors()) {
        out().line(sfmt("Error: attempted to access invalid sector # %d", sector));
        out().line(sfmt("%d", numSectors()));
        throw ProgramError(sfmt("attempted to access invalid sector # %d; a platter has %d", sector, numSectors()));
    }
}

SectorView ZarnDisk::getRawSector(int platter, int sector) const {
    checkSectorAddress(platter, sector);
    const std::size_t index = static_cast<std::size_t>(platter) * numSectors() + sector;
    return SectorView(sectors_.bytes().data() + index * kSectorSize, kSectorSize);
}

void ZarnDisk::setRawSector(int platter, int sector, std::span<const Byte> bytes) {
    if (bytes.size() != kSectorSize) throw std::invalid_argument("a sector is exactly 256 bytes");
    checkSectorAddress(platter, sector);
    const std::size_t index = static_cast<std::size_t>(platter) * numSectors() + sector;
    std::memmove(sectors_.bytes().data() + index * kSectorSize, bytes.data(), kSectorSize);
    dirty_ = true;
}

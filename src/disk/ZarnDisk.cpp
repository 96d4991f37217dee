/*
 * Loads a Zarn image from a plain file, a pipe or the first member of a zip archive, and writes it
 * back. Every load reads the header first and lets acceptHeader validate it and size the sector
 * storage. The load then fills that storage and rebuilds one catalog per platter. The identity of
 * a regular source file is recorded, so later saves can tell whether a path names it and whether
 * it changed. Sector writes bump a revision counter that makes the per-platter cached lookups
 * stale.
 */
#include "disk/ZarnDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "support/fileReading.h"
#include "support/fileWriting.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"

namespace {

// Every image file must start with these five bytes, the trailing zero byte included.
constexpr Byte kMagic[5] = {0x57, 0x41, 0x4E, 0x47, 0x00};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Says the line, and fails with it.
[[noreturn]] void unreadable(MessageSink& messages, const std::string& line) {
    messages.say(line);
    throw ImageUnreadable(line);
}

// A failure inside the zip library: its report is a detail, the fixed line
// is what the user reads, and reading fails.
[[noreturn]] void zipFailure(MessageSink& messages, const std::string& path, const std::string& report) {
    messages.detail(path + ": " + report);
    unreadable(messages, "Something went wrong opening zip file");
}

}  // namespace

void ZarnDisk::acceptHeader(std::span<const Byte> header, std::optional<std::size_t> available,
                            MessageSink& messages) {
    // The magic is checked before the length, so a short file of another kind is called not an
    // image rather than too short.
    if (header.size() < sizeof kMagic || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) {
        unreadable(messages, "File is not a .zarn type");
    }
    if (header.size() < kHeaderSize) {
        unreadable(messages, sfmt("File is too short: it ends inside the %zu-byte header", kHeaderSize));
    }
    std::memcpy(header_.data(), header.data(), kHeaderSize);
    // Example: header bytes 8 and 9 of 0x00 and 0x04 give 1024 sectors, and byte 11 of 1 gives 2
    // platters, so 2048 sectors of kSectorSize bytes are needed.
    const std::size_t needed = kSectorSize * static_cast<std::size_t>(numPlatters()) * numSectors();
    // Checked before allocating, so a truncated file that declares a huge size fails as too short,
    // not as out of memory; without a known size, the check falls to the read.
    if (available && *available < needed) tooShort(*available, messages);
    try {
        sectors_ = ImageStorage(needed);
    } catch (const std::bad_alloc&) {
        constexpr std::size_t kMiB = std::size_t{1} << 20;
        // The reported size counts the header and rounds up: 256 header bytes plus 262144 sector
        // bytes report as 1 MiB.
        unreadable(messages, sfmt("Out of memory: the image needs %zu MiB", (kHeaderSize + needed + kMiB - 1) / kMiB));
    }
}

void ZarnDisk::tooShort(std::size_t available, MessageSink& messages) const {
    const std::size_t needed = kSectorSize * static_cast<std::size_t>(numPlatters()) * numSectors();
    unreadable(messages, sfmt("File is too short: the header declares %d platter(s) of %d sectors (%zu bytes), "
                              "but only %zu bytes follow the header",
                              numPlatters(), numSectors(), needed, available));
}

void ZarnDisk::recordSource(const std::string& path, const struct stat& info) {
    source_.reset();
    // A pipe or device is not regular, so for it namesSourceFile and sourceChangedSinceRead answer
    // false.
    if (!S_ISREG(info.st_mode)) return;
    std::error_code failed;
    sourcePath_ = std::filesystem::canonical(path, failed).string();
    if (!failed) source_ = FileIdentity::of(info);
}

bool ZarnDisk::namesSourceFile(const std::string& path) const {
    if (!source_) return false;
    const std::string target = resolveSymlinks(path);
    // Matching by file identity first holds even when the path is spelled differently or reached
    // through another link.
    if (const auto now = FileIdentity::ofPath(target); now && now->sameFile(*source_)) return true;
    std::error_code failed;
    // weakly_canonical accepts a path whose file is gone, so a source that was deleted or replaced
    // under its name still matches by path.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(target, failed);
    return !failed && canonical.string() == sourcePath_;
}

bool ZarnDisk::sourceChangedSinceRead() const {
    if (!source_) return false;
    const auto now = FileIdentity::ofPath(sourcePath_);
    return now && !now->unchangedFrom(*source_);
}

void ZarnDisk::read(const std::string& path, MessageSink& messages) {
    fromArchive_ = endsWith(path, ".zip");
    if (fromArchive_) {
        readZipArchive(path, messages);
    } else {
        readPlainFile(path, messages);
    }
    filename_ = path;
    // The catalogs are rebuilt only after the sectors are filled and the platter count is known,
    // one per platter.
    catalog.clear();
    for (int p = 0; p < numPlatters(); ++p) catalog.emplace_back(*this, p);
    dirty_ = false;
    ++revision_;
}

void ZarnDisk::adopt(const std::string& path, std::span<const Byte> fileBytes, MessageSink& messages) {
    // A buffer shorter than the header passes all of it as header, with nothing after, so
    // acceptHeader reports the right failure: e.g. 100 bytes give a 100-byte header and 0
    // available.
    const std::size_t headerBytes = std::min(fileBytes.size(), kHeaderSize);
    acceptHeader(fileBytes.first(headerBytes), fileBytes.size() - headerBytes, messages);
    // acceptHeader refused any buffer with fewer sector bytes than needed, so this copy stays in
    // bounds; any bytes past the image are ignored.
    std::memcpy(sectors_.bytes().data(), fileBytes.data() + kHeaderSize, sectors_.size());
    fromArchive_ = false;
    source_.reset();  // no file holds this image yet
    filename_ = path;
    catalog.clear();
    for (int p = 0; p < numPlatters(); ++p) catalog.emplace_back(*this, p);
    dirty_ = true;
    ++revision_;
}

void ZarnDisk::readPlainFile(const std::string& path, MessageSink& messages) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno(path);
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) throwErrno(path);
    std::array<Byte, kHeaderSize> header{};
    const std::size_t headerBytes = readFully(fd.get(), header, path);
    // The size of a pipe is not known before it ends: it is read until the
    // image is complete.
    std::optional<std::size_t> available;
    if (S_ISREG(info.st_mode)) {
        const auto fileSize = static_cast<std::size_t>(info.st_size);
        // Example: a 300-byte file leaves 44 bytes after the header, and a 200-byte file gives 0,
        // where a plain subtraction would wrap.
        available = fileSize > kHeaderSize ? fileSize - kHeaderSize : 0;
    }
    acceptHeader(std::span(header).first(headerBytes), available, messages);
    // A short read of a regular file whose size already passed acceptHeader means the file shrank
    // during the read; for a pipe it means the stream ended early.
    if (const std::size_t got = readFully(fd.get(), sectors_.bytes(), path); got != sectors_.size()) {
        if (!available) tooShort(got, messages);
        unreadable(messages, "File is too short: it changed while it was being read");
    }
    // The stat taken on the open descriptor is recorded, so the identity is that of the file
    // actually read.
    recordSource(path, info);
}

namespace {

// The first member of a zip archive, in the order of the archive's directory,
// open for reading. Every failure is said as a zip failure.
class FirstArchiveMember {
public:
    FirstArchiveMember(const std::string& path, MessageSink& messages) : path_(path), messages_(messages) {
        int errorCode = 0;
        archive_.reset(zip_open(path.c_str(), ZIP_RDONLY, &errorCode));
        if (!archive_) zipFailure(messages, path, zipErrorText(errorCode));
        if (zip_get_num_entries(archive_.get(), 0) < 1) zipFailure(messages, path, "the archive has no members");
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive_.get(), 0, 0, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0) {
            zipFailure(messages, path, zip_strerror(archive_.get()));
        }
        size_ = static_cast<std::size_t>(info.size);
        member_.reset(zip_fopen_index(archive_.get(), 0, 0));
        if (!member_) zipFailure(messages, path, zip_strerror(archive_.get()));
    }

    // The size that the archive's directory gives.
    std::size_t size() const { return size_; }

    // Reads until `buffer` is full or the member ends; returns the byte count.
    std::size_t read(std::span<Byte> buffer) {
        std::size_t done = 0;
        while (done < buffer.size()) {
            // zip_fread may return fewer bytes than asked, so the loop goes on until the buffer is
            // full or a read returns 0.
            const zip_int64_t got = zip_fread(member_.get(), buffer.data() + done, buffer.size() - done);
            if (got < 0) zipFailure(messages_, path_, zip_file_strerror(member_.get()));
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    [[noreturn]] void shorterThanClaimed() const {
        zipFailure(messages_, path_, "the member is shorter than it claims");
    }

private:
    const std::string& path_;
    MessageSink& messages_;
    std::unique_ptr<zip_t, ZipArchiveCloser> archive_;
    // Declared after archive_, so it is destroyed first: the member is closed before its archive
    // is discarded.
    std::unique_ptr<zip_file_t, ZipFileCloser> member_;
    std::size_t size_ = 0;
};

}  // namespace

void ZarnDisk::readZipArchive(const std::string& path, MessageSink& messages) {
    struct stat archiveInfo {};
    // The archive is stat'ed before it is opened, and its identity is recorded only when this stat
    // and the whole read succeeded.
    const bool archiveKnown = ::stat(path.c_str(), &archiveInfo) == 0;
    FirstArchiveMember member(path, messages);
    std::array<Byte, kHeaderSize> header{};
    const std::size_t headerBytes = member.read(header);
    const std::size_t memberSize = member.size();
    // The directory's size always counts as known, so a member too short for its declared geometry
    // is refused before any sector storage is allocated.
    acceptHeader(std::span(header).first(headerBytes),
                 std::optional<std::size_t>(memberSize > kHeaderSize ? memberSize - kHeaderSize : 0), messages);
    if (member.read(sectors_.bytes()) != sectors_.size()) member.shorterThanClaimed();
    if (archiveKnown) recordSource(path, archiveInfo);
}

std::vector<Byte> ZarnDisk::readFirstArchiveMember(const std::string& path, MessageSink& messages) {
    FirstArchiveMember member(path, messages);
    std::vector<Byte> bytes;
    try {
        // The claimed size is allocated up front; a huge claim fails as out of memory, reported in
        // MiB rounded up, e.g. 3 MiB plus one byte reports as 4.
        bytes.resize(member.size());
    } catch (const std::bad_alloc&) {
        constexpr std::size_t kMiB = std::size_t{1} << 20;
        unreadable(messages, sfmt("Out of memory: the image needs %zu MiB", (member.size() + kMiB - 1) / kMiB));
    }
    if (member.read(bytes) != bytes.size()) member.shorterThanClaimed();
    return bytes;
}

void ZarnDisk::write(const std::string& path) {
    // Decided before writing, while source_ still describes the file as it was read.
    const bool toSource = namesSourceFile(path);
    const std::span<const Byte> parts[] = {header_, sectors_.bytes()};
    if (endsWith(path, ".zip")) {
        writeFirstArchiveMember(path, parts);
    } else {
        writeFileSafely(path, parts);
    }
    // Reached only when the write returned; a throw leaves the image dirty.
    dirty_ = false;
    if (toSource) {
        // What this program wrote is what a later save may replace.
        const std::string target = resolveSymlinks(path);
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0) recordSource(target, info);
    }
}

std::string ZarnDisk::label() const {
    std::span<const Byte> bytes(header_.data() + kLabelOffset, kLabelSize);
    // Example: a label field that starts with the bytes A, B, 0 gives "AB"; a field with no zero
    // byte yields all 240 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            bytes = bytes.first(i);
            break;
        }
    }
    return latin1ToUtf8(bytes);
}

std::vector<std::string> ZarnDisk::labelLines() const {
    std::vector<std::string> lines = splitLabelLines(label());
    for (std::string& line : lines) line = rstripWhitespace(line);
    return lines;
}

std::string ZarnDisk::mediaName() const {
    static const char* const kNames[] = {"5.25\" floppy",   "8\" floppy",          "2260 hard disk",
                                         "2280 hard disk", "5.25\" DS/DD floppy", "5.25\" DS/HD floppy"};
    const int type = mediaType();
    return type < static_cast<int>(std::size(kNames)) ? kNames[type] : "invalid";
}

unsigned ZarnDisk::sectorMask(int platters, int sectorsPerPlatter) {
    // Example: one platter of 32768 sectors gives 0x7FFF; one platter of 32769 sectors, or two
    // platters of any size, give 0xFFFF.
    return (platters > 1 || sectorsPerPlatter > 32768) ? 0xFFFF : 0x7FFF;
}

unsigned ZarnDisk::getSectorMask() const { return sectorMask(numPlatters(), numSectors()); }

void ZarnDisk::setWriteProtect(bool on) {
    header_[7] = on ? 1 : 0;
    // Header edits mark the image dirty without changing revision_, since cached lookups depend
    // only on sectors.
    dirty_ = true;
}

void ZarnDisk::setMediaType(int type) {
    if (type < 0 || type > 2) throw std::invalid_argument("media type must be 0, 1 or 2");
    header_[10] = static_cast<Byte>(type);
    dirty_ = true;
}

std::optional<std::string> ZarnDisk::labelBytes(std::string_view text) {
    std::optional<std::string> bytes = utf8ToLatin1(text);
    if (bytes) std::ranges::replace(*bytes, '|', '\n');
    return bytes;
}

bool ZarnDisk::setLabel(std::string_view text) {
    std::optional<std::string> label = labelBytes(text);
    if (!label) return false;
    std::string& bytes = *label;
    // The label is cut to 240 bytes or padded with spaces, e.g. 10 characters get 230 spaces; no
    // NUL is written, so labelLines strips the padding as trailing white space.
    bytes.resize(kLabelSize, ' ');
    std::memcpy(header_.data() + kLabelOffset, bytes.data(), kLabelSize);
    dirty_ = true;
    return true;
}

void ZarnDisk::checkSectorAddress(int platter, int sector) const {
    if (platter < 0 || platter >= numPlatters()) {
        throw ProgramError(sfmt("attempted to access invalid platter # %d; the image has %d", platter, numPlatters()),
                           {sfmt("Error: attempted to access invalid platter # %d", platter), sfmt("%d", numPlatters())});
    }
    if (sector < 0 || sector >= numSectors()) {
        throw ProgramError(sfmt("attempted to access invalid sector # %d; a platter has %d", sector, numSectors()),
                           {sfmt("Error: attempted to access invalid sector # %d", sector), sfmt("%d", numSectors())});
    }
}

SectorView ZarnDisk::getRawSector(int platter, int sector) const {
    checkSectorAddress(platter, sector);
    // Sectors are stored platter after platter: with 1000 sectors per platter, platter 1 sector 5
    // is index 1005.
    const std::size_t index = static_cast<std::size_t>(platter) * numSectors() + sector;
    return SectorView(sectors_.bytes().data() + index * kSectorSize, kSectorSize);
}

void ZarnDisk::setRawSector(int platter, int sector, std::span<const Byte> bytes) {
    if (bytes.size() != kSectorSize) throw std::invalid_argument("a sector is exactly 256 bytes");
    checkSectorAddress(platter, sector);
    const std::size_t index = static_cast<std::size_t>(platter) * numSectors() + sector;
    // memmove, because bytes may be a view into this very buffer, even into the same sector.
    std::memmove(sectors_.bytes().data() + index * kSectorSize, bytes.data(), kSectorSize);
    dirty_ = true;
    ++revision_;
}

std::shared_ptr<const NameLookup> ZarnDisk::cachedLookup(
    int platter, const std::function<std::shared_ptr<const NameLookup>()>& build) const {
    const std::lock_guard<std::mutex> lock(cacheMutex_);
    // Resized on each call because each read can change the platter count; existing entries are
    // kept, and at() throws for a platter out of range.
    lookups_.resize(static_cast<std::size_t>(numPlatters()));
    CachedLookup& cached = lookups_.at(static_cast<std::size_t>(platter));
    if (!cached.lookup || cached.revision != revision_) {
        // build runs under the lock, so concurrent callers wait and a stale lookup is built only
        // once; build must not call cachedLookup itself.
        cached.lookup = build();
        cached.revision = revision_;
    }
    return cached.lookup;
}

// The in-memory form of one Zarn image: a 256-byte header and every sector of
// every platter, in one contiguous buffer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/Catalog.h"
#include "support/FileIdentity.h"
#include "disk/ImageStorage.h"
#include "disk/zarnTypes.h"
#include "support/MessageSink.h"

// An image file that can't be read as an image: not one, too short, an
// archive without a readable first member, too large for memory. Its text is
// the line that was said to the sink.
class ImageUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZarnDisk {
public:
    static constexpr std::size_t kHeaderSize = 256;
    static constexpr std::size_t kLabelOffset = 16;
    static constexpr std::size_t kLabelSize = 240;

    ZarnDisk() = default;
    ZarnDisk(const ZarnDisk&) = delete;
    ZarnDisk& operator=(const ZarnDisk&) = delete;

    // Loads the image at `path` (a plain file, the first member of a ".zip"
    // archive, or whatever a pipe gives until the image is complete). Where
    // the file is no image it says so to `messages` (and the zip library's
    // own report as a detail), then throws ImageUnreadable; a failure of the
    // file system is a std::system_error.
    void read(const std::string& path, MessageSink& messages);
    // Takes the image from the bytes of a whole image file held in memory, as
    // if it had been read from `path`; nothing is read from disk. The image
    // counts as changed, since no file holds it yet. Refuses bytes that are no
    // image as `read` does.
    void adopt(const std::string& path, std::span<const Byte> fileBytes, MessageSink& messages);
    // The bytes of the first member of the zip archive at `path`, read whole.
    // Where that fails it says so to `messages` as `read` does, and throws
    // ImageUnreadable.
    static std::vector<Byte> readFirstArchiveMember(const std::string& path, MessageSink& messages);
    // Writes the header and every sector to `path`: into the first member of
    // a ".zip" archive, else as the whole file, without ever leaving a
    // half-written one (see writeFileSafely). Clears the dirty flag. Throws
    // on failure (see writeFileSafely), leaving the old file and the dirty
    // flag as they were. Asks nothing: saveImage refuses what must not be
    // replaced.
    void write(const std::string& path);

    bool isDirty() const { return dirty_; }
    const std::string& getFilename() const { return filename_; }
    // True when the image was read from a zip archive (its file name is the archive's).
    bool readFromArchive() const { return fromArchive_; }
    // True when `path` (links followed) is the file the image was read from:
    // the same file, or another one put in its place under its name since.
    // Never for an image read from a pipe.
    bool namesSourceFile(const std::string& path) const;
    // True when the file the image was read from is no longer as it was read
    // (another program wrote or replaced it); false when it is gone.
    bool sourceChangedSinceRead() const;

    int getWriteFormat() const { return header_[5]; }
    int getReadFormat() const { return header_[6]; }
    int getWriteProtect() const { return header_[7]; }
    int numSectors() const { return header_[8] + 256 * header_[9]; }
    int mediaType() const { return header_[10]; }
    int numPlatters() const { return header_[11] + 1; }
    // The medium's name as the metadata report shows it: "8\" floppy",
    // "2260 hard disk", ..., "invalid" for an unknown type.
    std::string mediaName() const;
    // The label as UTF-8 text, cut at the first NUL.
    std::string label() const;
    // The label's lines as shown: split at line breaks (splitLabelLines),
    // trailing white space removed from each.
    std::vector<std::string> labelLines() const;
    // The mask of two-byte sector numbers: 15 bits on one platter of at most
    // 32768 sectors, 16 bits otherwise.
    static unsigned sectorMask(int platters, int sectorsPerPlatter);
    unsigned getSectorMask() const;
    std::span<const Byte, kHeaderSize> header() const { return header_; }
    // Every sector of every platter, in image order: the image file's bytes
    // after the header.
    std::span<const Byte> allSectors() const { return sectors_.bytes(); }

    void setWriteProtect(bool on);
    // Accepts 0, 1 or 2; any other value is refused with std::invalid_argument.
    void setMediaType(int type);
    // The label bytes of UTF-8 text: its Latin-1 bytes with "|" as a line
    // break, not yet cut or blank-filled. None when the text holds characters
    // that Latin-1 cannot store.
    static std::optional<std::string> labelBytes(std::string_view text);
    // Stores a new label from UTF-8 text (as labelBytes gives it, cut and
    // blank-filled to 240 characters). Returns false, changing nothing, when
    // the text holds characters that Latin-1 cannot store.
    bool setLabel(std::string_view text);

    // Throws ProgramError for an address outside the image; its report is
    // the two-line address error.
    void checkSectorAddress(int platter, int sector) const;
    // A read-only view of the image's own sector.
    SectorView getRawSector(int platter, int sector) const;
    // Copies exactly 256 bytes into the sector and marks the image dirty.
    void setRawSector(int platter, int sector, std::span<const Byte> bytes);

    // Element p is the catalog of platter p.
    std::vector<Catalog> catalog;

    // What the catalog of a platter has worked out from its sectors, kept
    // until a sector of the image changes: `build` makes it when there is none
    // or the image changed since. Safe to call from several threads at once.
    std::shared_ptr<const NameLookup> cachedLookup(int platter,
                                                   const std::function<std::shared_ptr<const NameLookup>()>& build) const;

private:
    void readPlainFile(const std::string& path, MessageSink& messages);
    void readZipArchive(const std::string& path, MessageSink& messages);
    // Checks the header and sizes the storage; `available` is the byte count of
    // the data after the header, when the file's size tells it.
    void acceptHeader(std::span<const Byte> header, std::optional<std::size_t> available, MessageSink& messages);
    // Says that the file ends before the image does, and throws.
    [[noreturn]] void tooShort(std::size_t available, MessageSink& messages) const;
    void recordSource(const std::string& path, const struct stat& info);

    std::array<Byte, kHeaderSize> header_{};
    ImageStorage sectors_;
    std::string filename_;
    bool fromArchive_ = false;
    // The regular file read, as it was then, and its canonical path.
    std::optional<FileIdentity> source_;
    std::string sourcePath_;
    bool dirty_ = false;
    // Counts the changes of the sectors, so that what was worked out from
    // them knows when it is out of date.
    std::uint64_t revision_ = 0;
    struct CachedLookup {
        std::uint64_t revision = 0;
        std::shared_ptr<const NameLookup> lookup;
    };
    mutable std::mutex cacheMutex_;
    mutable std::vector<CachedLookup> lookups_;
};

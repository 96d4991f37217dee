// The catalog of one platter. It holds only its image and platter number and
// reads the sectors it needs at each call, so every change is seen at once.
//
// Layout: a 16-byte header in slot 0 of sector 0, then an index of 16-byte
// entries filling the first N sectors (the index sectors). The index is a hash
// table keyed by the 8-byte file name; each index sector is one bucket.
#pragma once

#include <exception>
#include <stdexcept>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "disk/catalogRecords.h"
#include "disk/zarnTypes.h"
#include "support/MessageSink.h"

class ZarnDisk;
class ZarnFilename;
class NameLookup;
class ZarnIndex;
class CatalogFile;

// Raised when an index has no empty slot for a new entry; nothing has
// changed. `message()` is the line that tells the user.
class IndexFull : public std::exception {
public:
    explicit IndexFull(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return "the catalog index is full"; }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// What an index conversion did.
enum class IndexConversion {
    converted,
    alreadyInThatStyle,
    triByte,  // a tri-byte index is not converted
};

// Raised by every operation that reads the index when the catalog header
// claims at least as many index sectors as the platter has: such an index
// can't be read, and no file can be found through it.
class DamagedCatalog : public std::runtime_error {
public:
    // `place` names the platter in the message: "The disk", "Platter 2".
    DamagedCatalog(const std::string& place, int claimedSectors, int platterSectors);
    // The same damage, said of the platter under another name.
    DamagedCatalog on(const std::string& place) const { return {place, claimed_, sectors_}; }

private:
    int claimed_;
    int sectors_;
};

class Catalog {
public:
    static constexpr int kEntrySize = static_cast<int>(IndexRecord::kSize);
    static constexpr int kSlotsPerSector = 16;

    // `platter` must be below the image's platter count.
    Catalog(ZarnDisk& image, int platter);

    ZarnDisk& image() const { return *image_; }
    int platter() const { return platter_; }

    // Byte 0 of the platter's sector 0, bit 7 ignored (0 to 127).
    int getIndexType() const;
    // True for the old, new and tri-byte index styles (types 0, 1 and 2).
    bool hasCatalog() const;
    // The index style; std::logic_error on a platter without a catalog.
    IndexStyle style() const;
    // The header's fields as stored (see numIndexSectors for the count).
    CatalogHeader header() const;
    // The platter as messages name it: "Platter 2", or "The disk" on an image
    // of one platter.
    std::string description() const;

    // Header fields. A platter without a catalog has no index sectors. The
    // count is as stored: the operations that read the index raise
    // DamagedCatalog when it reaches the platter's own size.
    int numIndexSectors() const;
    // Last sector in use by cataloged files; -1 when the stored value is 0.
    int currentEnd() const;
    // Last sector of the area where cataloged files lie; may be -1.
    int endCatalogArea() const;
    // Stores a new current end (the last sector in use; one more is stored)
    // in the header's width for the index style. ProgramError when the value
    // does not fit that width.
    void setCurrentEnd(int lastSector);
    // Every entry number of the index, 0 to 16 * N - 2.
    std::vector<int> catalogIndices() const;

    // Index sector and slot of entry n: slot 0 of sector 0 is the header.
    static int entrySector(int entry) { return (entry + 1) / kSlotsPerSector; }
    static int entrySlot(int entry) { return (entry + 1) % kSlotsPerSector; }
    // First and last entry numbers of bucket (index sector) s.
    static int firstEntryOfBucket(int bucket) { return bucket == 0 ? 0 : kSlotsPerSector * bucket - 1; }
    static int lastEntryOfBucket(int bucket) { return kSlotsPerSector * bucket + kSlotsPerSector - 2; }

    // The name hashes (0 to 255) of the two index styles; the tri-byte style
    // hashes like the new one.
    static int oldIndexHash(const ZarnFilename& name);
    static int newIndexHash(const ZarnFilename& name);
    int getFilenameHash(const ZarnFilename& name) const;
    static int filenameHash(IndexStyle style, const ZarnFilename& name);
    // -1 (backwards) for the old style, +1 for the new and tri-byte styles.
    int probeDirection() const;
    static int probeDirection(IndexStyle style) { return style == IndexStyle::Old ? -1 : +1; }
    // The buckets a search visits, starting at the home bucket hash mod N.
    static std::vector<int> probeBuckets(int hash, int numBuckets, int direction);

    // The entry in slot n, or none when n lies outside the index.
    std::optional<ZarnIndex> getIndexEntryByNumber(int entry) const;
    // The valid or scratched entry with exactly this name that a search in
    // probe order reaches before the first empty slot, or none.
    std::optional<ZarnIndex> getIndexEntryByName(const ZarnFilename& name) const;
    std::optional<ZarnIndex> getIndexEntry(const ZarnFilename& name) const;
    std::optional<ZarnIndex> getIndexEntry(int entry) const;

    // Writes 16 bytes into entry n's slot; ProgramError outside the index.
    void setIndexEntry(int entry, std::span<const Byte> record);
    // The entry number of the first empty slot in the name's probe order, or
    // none when the index is full. A slot about to be emptied (`vacated`)
    // counts as empty already.
    std::optional<int> freeSlotFor(const ZarnFilename& name, std::optional<int> vacated = std::nullopt) const;
    // Files a copy of the entry's bytes in the first empty slot of its name's
    // probe order; IndexFull when there is none.
    void addIndexEntry(const ZarnIndex& entry);
    // True when no slot of bucket s is empty.
    bool isIndexBucketFull(int bucket) const;
    // Stores t (0, 1 or 2) as the whole of byte 0 of sector 0; ProgramError,
    // whose report says so, for any other value.
    void setIndexType(int type);
    // Rebuilds the index in the new (true) or the old (false) style. Changes
    // nothing when the index is tri-byte or already in that style, and throws,
    // changing nothing, when a name is unreachable (std::runtime_error) or
    // the rebuilt index would have no slot for an entry (IndexFull).
    IndexConversion convertIndex(bool newStyle);
    // The first name of `allFilenames` that lookup by name cannot reach, since
    // it lies beyond an empty slot of its probe order; none when all are found.
    std::optional<ZarnFilename> firstUnreachableName() const;

    // The names selected by the patterns ("?" one character, "*" any run),
    // in selection order, each once. A pattern that can match no name (too
    // long, beyond ASCII) is ignored with a line to `messages`.
    std::vector<ZarnFilename> expandWildcards(const std::vector<std::string>& utf8Patterns,
                                              MessageSink& messages) const;
    // Every distinct name of a valid or scratched entry, by lowest entry number.
    std::vector<ZarnFilename> allFilenames() const;
    // The view of the file that lookup by name finds, or none.
    std::optional<CatalogFile> getFile(const ZarnFilename& name) const;

private:
    void requireCatalog() const;
    // numIndexSectors, for reading the index: DamagedCatalog when the index
    // would reach past the platter.
    int readableIndexSectors() const;
    // Names of the valid and scratched entries in entry order, repeats kept.
    std::vector<ZarnFilename> collectedNames() const;
    // Entry number of the first slot in the name's probe order for which
    // `stop(entry number, slot bytes)` is true, or none.
    template <typename Stop>
    std::optional<int> findInProbeOrder(const ZarnFilename& name, Stop stop) const;
    // The entry numbers at which `records` would be filed, one after the
    // other, by the name hash and probe order of `style`, into an index of
    // `indexSectors` sectors whose slots are as `occupied` tells (one flag per
    // entry number; it is updated); IndexFull when one finds no slot.
    static std::vector<int> fileInProbeOrder(const std::vector<std::array<Byte, 16>>& records, IndexStyle style,
                                             int indexSectors, std::vector<bool>& occupied);

    ZarnDisk* image_;
    int platter_;
};

// The names that the patterns select among `collected` (a catalog's names in
// entry order), as Catalog::expandWildcards selects them.
std::vector<ZarnFilename> expandWildcards(std::span<const ZarnFilename> collected,
                                          const std::vector<std::string>& utf8Patterns, MessageSink& messages);

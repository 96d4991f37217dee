/*
 * Wraps one copied 16-byte index entry, together with a pointer to the image and its platter
 * number, and answers questions about the file the entry describes. The text accessors read only
 * the copied state and type bytes. Sector numbers are decoded through a fresh Catalog of the
 * platter on each call, so they follow the platter's current index style and the image's sector
 * mask. The checks build on one another: fileExtentIsPlausible guards getFileUsedSectors and
 * getFileFreeSectors, which read the control record from the image, and
 * fileControlRecordIsPlausible guards fileContent.
 */
#include "disk/ZarnIndex.h"

#include <algorithm>
#include <stdexcept>

#include "disk/Catalog.h"
#include "disk/ZarnDisk.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"

ZarnIndex::ZarnIndex(ZarnDisk& image, int platter, int entryNumber, std::span<const Byte> record)
    : image_(&image), platter_(platter), entry_(entryNumber) {
    // Both checks run before any byte is copied, so a refused entry is never half built.
    if (record.size() != bytes_.size()) throw std::invalid_argument("an index entry is exactly 16 bytes");
    if (platter < 0 || platter >= image.numPlatters()) throw std::invalid_argument("no such platter");
    std::copy(record.begin(), record.end(), bytes_.begin());
}

// Bytes 8 to 15 hold the name; the span is exactly 8 bytes, so the ZarnFilename constructor cannot
// throw here.
ZarnFilename ZarnIndex::getFilename() const { return ZarnFilename(std::span<const Byte>(bytes_).subspan(8, 8)); }

std::string ZarnIndex::getIndexState() const {
    switch (stateByte()) {
        case IndexRecord::kEmpty: return "empty";
        case IndexRecord::kValid: return "valid";
        case IndexRecord::kScratched: return "scratched";
        case IndexRecord::kInvalid: return "invalid";
        default: return "unknown";
    }
}

std::string ZarnIndex::getIndexStateNumber() const { return sfmt("0x%02X", stateByte()); }

std::string ZarnIndex::getFileType() const {
    // A type byte other than 0x80, 0x40 or 0x00 matches no case and falls through to "?".
    switch (static_cast<FileType>(typeByte())) {
        case FileType::Program: return "P ";
        case FileType::Program2: return "P'";
        case FileType::Data: return "D ";
    }
    return "?";
}

std::string ZarnIndex::getFileTypeNumber() const { return sfmt("0x%02X", typeByte()); }

// Valid and scratched entries join a one-character prefix to the two-character type; for example,
// state 0x11 with type 0x00 gives "SD ". Empty and unknown states show the state's word instead.
std::string ZarnIndex::getFileStatus() const {
    switch (stateByte()) {
        case IndexRecord::kInvalid: return "error";
        case IndexRecord::kValid: return " " + getFileType();
        case IndexRecord::kScratched: return "S" + getFileType();
        default: return getIndexState();
    }
}

// The platter's header is read afresh: its style may have changed since this
// entry was copied.
Catalog ZarnIndex::catalog() const { return Catalog(*image_, platter_); }

// Entries of a platter without a catalog read as the old style.
IndexStyle ZarnIndex::indexStyle() const { return indexStyleOf(catalog().getIndexType()).value_or(IndexStyle::Old); }

IndexRecord ZarnIndex::record() const { return IndexRecord::decode(bytes_, indexStyle(), image_->getSectorMask()); }

int ZarnIndex::getFileStart() const { return indexRecordStart(bytes_, indexStyle(), image_->getSectorMask()); }
int ZarnIndex::getFileEnd() const { return indexRecordEnd(bytes_, indexStyle(), image_->getSectorMask()); }
std::pair<int, int> ZarnIndex::getFileExtent() const { return {getFileStart(), getFileEnd()}; }

bool ZarnIndex::fileExtentIsPlausible() const {
    const auto [start, end] = getFileExtent();
    const int indexSectors = catalog().numIndexSectors();
    // start must lie past the N index sectors and end inside the image. start < end means an
    // extent spans at least two sectors.
    return start >= indexSectors && start < end && end < image_->numSectors();
}

void ZarnIndex::requirePlausibleExtent() const {
    if (!fileExtentIsPlausible()) throw std::logic_error("the file's extent is not plausible");
}

int ZarnIndex::getFileUsedSectors() const {
    requirePlausibleExtent();
    const SectorView control = image_->getRawSector(platter_, getFileEnd());
    // The end sector holds the control record. Its used count is read in the entry's style, with
    // no mask.
    return static_cast<int>(ControlRecord::decode(control, indexStyle()).used);
}

bool ZarnIndex::fileControlRecordIsPlausible() const {
    if (!fileExtentIsPlausible()) return false;
    const auto [start, end] = getFileExtent();
    const int used = getFileUsedSectors();
    // Only the high nibble of the control record's byte 0 is compared, so the low bits do not
    // matter.
    const Byte flag = image_->getRawSector(platter_, end)[0] & 0xF0;
    bool flagFits = false;
    switch (typeByte()) {
        case static_cast<Byte>(FileType::Program): flagFits = flag == ControlRecord::kProgramFlag; break;
        case static_cast<Byte>(FileType::Data): flagFits = flag == ControlRecord::kDataFlag; break;
        // A P' file (0x40) or an unknown type accepts either flag.
        default: flagFits = flag == ControlRecord::kProgramFlag || flag == ControlRecord::kDataFlag; break;
    }
    // used counts the control record's own sector, so it may equal the whole extent; for example,
    // start 10 and end 14 allow a used count of up to 5.
    return used <= end - start + 1 && flagFits;
}

std::optional<SectorList> ZarnIndex::fileContent() const {
    if (!fileControlRecordIsPlausible()) return std::nullopt;
    const int start = getFileStart();
    const int used = getFileUsedSectors();
    SectorList sectors;
    // A used count of 0 would make used - 1 negative; the max keeps a huge unsigned value out of
    // reserve.
    sectors.reserve(static_cast<std::size_t>(std::max(used - 1, 0)));
    // Sectors start to start + used - 2 make used - 1 sectors. With start 10 and used 3, sectors
    // 10 and 11 are returned.
    for (int n = start; n <= start + used - 2; ++n) sectors.push_back(image_->getRawSector(platter_, n));
    return sectors;
}

int ZarnIndex::getFileFreeSectors() const {
    requirePlausibleExtent();
    const auto [start, end] = getFileExtent();
    // The difference is reduced modulo 65536, and a negative remainder is lifted, as a two-byte
    // count would wrap: an extent of 5 with used 7 gives -2, then 65534.
    const int free = (end - start + 1 - getFileUsedSectors()) % 65536;
    return free < 0 ? free + 65536 : free;
}

#include "disk/ZarnIndex.h"

#include <algorithm>
#include <stdexcept>

#include "disk/Catalog.h"
#include "disk/ZarnDisk.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"

ZarnIndex::ZarnIndex(ZarnDisk& image, int platter, int entryNumber, std::span<const Byte> record)
    : image_(&image), platter_(platter), entry_(entryNumber) {
    if (record.size() != bytes_.size()) throw std::invalid_argument("an index entry is exactly 16 bytes");
    if (platter < 0 || platter >= image.numPlatters()) throw std::invalid_argument("no such platter");
    std::copy(record.begin(), record.end(), bytes_.begin());
}

ZarnFilename ZarnIndex::getFilename() const { return ZarnFilename(std::span<const Byte>(bytes_).subspan(8, 8)); }

std::string ZarnIndex::getIndexState() const {
    switch (stateByte()) {
        case kEmpty: return "empty";
        case kValid: return "valid";
        case kScratched: return "scratched";
        case kInvalid: return "invalid";
        default: return "unknown";
    }
}

std::string ZarnIndex::getIndexStateNumber() const { return sfmt("0x%02X", stateByte()); }

std::string ZarnIndex::getFileType() const {
    switch (typeByte()) {
        case kProgram: return "P ";
        case kProgram2: return "P'";
        case kData: return "D ";
        default: return "?";
    }
}

std::string ZarnIndex::getFileTypeNumber() const { return sfmt("0x%02X", typeByte()); }

std::string ZarnIndex::getFileStatus() const {
    switch (stateByte()) {
        case kInvalid: return "error";
        case kValid: return " " + getFileType();
        case kScratched: return "S" + getFileType();
        default: return getIndexState();
    }
}

// The platter's header is read afresh: its style may have changed since this
// entry was copied.
Catalog ZarnIndex::catalog() const { return Catalog(*image_, platter_); }

int ZarnIndex::indexType() const { return catalog().getIndexType(); }

int ZarnIndex::sectorField(int twoByteOffset, int threeByteOffset) const {
    const std::span<const Byte> bytes(bytes_);
    if (indexType() == Catalog::kTriByte) return static_cast<int>(bytes3toInt(bytes.subspan(threeByteOffset, 3)));
    return static_cast<int>(bytes2toInt(bytes.subspan(twoByteOffset, 2)) & image_->getSectorMask());
}

int ZarnIndex::getFileStart() const { return sectorField(2, 2); }
int ZarnIndex::getFileEnd() const { return sectorField(4, 5); }
std::pair<int, int> ZarnIndex::getFileExtent() const { return {getFileStart(), getFileEnd()}; }

bool ZarnIndex::fileExtentIsPlausible() const {
    const auto [start, end] = getFileExtent();
    const int indexSectors = catalog().numIndexSectors();
    return start >= indexSectors && start < end && end < image_->numSectors();
}

void ZarnIndex::requirePlausibleExtent() const {
    if (!fileExtentIsPlausible()) throw std::logic_error("the file's extent is not plausible");
}

int ZarnIndex::getFileUsedSectors() const {
    requirePlausibleExtent();
    const SectorView control = image_->getRawSector(platter_, getFileEnd());
    if (indexType() == Catalog::kTriByte) return static_cast<int>(bytes3toInt(control.subspan(1, 3)));
    return static_cast<int>(bytes2toInt(control.subspan(1, 2)));
}

bool ZarnIndex::fileControlRecordIsPlausible() const {
    if (!fileExtentIsPlausible()) return false;
    const auto [start, end] = getFileExtent();
    const int used = getFileUsedSectors();
    const Byte flag = image_->getRawSector(platter_, end)[0] & 0xF0;
    bool flagFits = false;
    switch (typeByte()) {
        case kProgram: flagFits = flag == kProgramTrailer; break;
        case kData: flagFits = flag == kDataTrailer; break;
        default: flagFits = flag == kProgramTrailer || flag == kDataTrailer; break;
    }
    return used <= end - start + 1 && flagFits;
}

std::optional<SectorList> ZarnIndex::fileContent() const {
    if (!fileControlRecordIsPlausible()) return std::nullopt;
    const int start = getFileStart();
    const int used = getFileUsedSectors();
    SectorList sectors;
    for (int n = start; n <= start + used - 2; ++n) sectors.push_back(image_->getRawSector(platter_, n));
    return sectors;
}

int ZarnIndex::getFileFreeSectors() const {
    requirePlausibleExtent();
    const auto [start, end] = getFileExtent();
    const int free = (end - start + 1 - getFileUsedSectors()) % 65536;
    return free < 0 ? free + 65536 : free;
}

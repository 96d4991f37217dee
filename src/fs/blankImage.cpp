#include "fs/blankImage.h"

#include <algorithm>

#include "compose/ImageBuilder.h"
#include "disk/ZarnDisk.h"
#include "support/fileWriting.h"
#include "support/textutil.h"
#include "fs/ImageAccess.h"

namespace {

constexpr int kMaxPlatters = 256;
constexpr int kMaxSectors = 65535;  // the header's 16-bit count
constexpr int kMaxIndexSectors = 255;  // one byte in the old and new styles
// Index type byte of a platter made without a catalog: 0x7F and up name none.
constexpr Byte kNoCatalog = 0xFF;

}  // namespace

const std::vector<Medium>& media() {
    static const std::vector<Medium> list = {
        {"5.25", 0, 1, 320},    {"8", 1, 1, 1024},      {"2260", 2, 1, 9792},
        {"2280", 3, 1, 32767},  {"5.25dd", 4, 1, 1280}, {"5.25hd", 5, 1, 4800},
    };
    return list;
}

const Medium* findMedium(std::string_view name) {
    for (const Medium& medium : media()) {
        if (medium.name == name) return &medium;
    }
    return nullptr;
}

BlankImage::BlankImage(std::span<const Byte> header, const Sector& firstSector, int platters, int sectors)
    : first_(firstSector), platters_(platters), sectors_(sectors) {
    std::copy_n(header.begin(), header_.size(), header_.begin());
}

std::size_t BlankImage::size() const {
    return header_.size() + kSectorSize * static_cast<std::size_t>(platters_) * static_cast<std::size_t>(sectors_);
}

std::vector<std::span<const Byte>> BlankImage::parts() const {
    std::vector<FilePiece> pieces = {{0, header_}};
    for (int platter = 0; platter < platters_; ++platter) {
        pieces.push_back({header_.size() + kSectorSize * static_cast<std::size_t>(platter) * sectors_, first_});
    }
    return partsWithZeros(size(), pieces);
}

std::vector<Byte> BlankImage::bytes() const {
    std::vector<Byte> file;
    file.reserve(size());
    for (std::span<const Byte> part : parts()) file.insert(file.end(), part.begin(), part.end());
    return file;
}

BlankImage blankImage(const BlankImageRequest& request) {
    const Medium& medium = request.medium != nullptr ? *request.medium : *findMedium("8");
    const int platters = request.platters.value_or(medium.platters);
    const int sectors = request.sectors.value_or(medium.sectors);
    if (platters < 1 || platters > kMaxPlatters) throw FsError(sfmt("an image has 1 to %d platters", kMaxPlatters));
    if (sectors < 1 || sectors > kMaxSectors) throw FsError(sfmt("a platter has 1 to %d sectors", kMaxSectors));
    const std::optional<std::string> label = ZarnDisk::labelBytes(request.label);
    if (!label) throw FsError("the label can hold only Latin-1 characters");
    if (label->size() > 240) throw FsError(sfmt("the label holds at most 240 characters, not %zu", label->size()));

    // The header, and the first sector as every platter has it, laid out on an
    // image of one sector whose header then counts the real sectors.
    ImageBuilder image(1, 1);
    image.mediaType(medium.mediaType);
    image.label(*label);
    image.headerByte(8, static_cast<Byte>(sectors & 0xFF)).headerByte(9, static_cast<Byte>(sectors >> 8));
    image.headerByte(11, static_cast<Byte>(platters - 1));
    if (request.catalog) {
        const IndexStyle style =
            request.style.value_or(sectors <= kOldStyleSectors ? IndexStyle::Old : IndexStyle::New);
        if (style == IndexStyle::Old && sectors > kOldStyleSectors) {
            throw FsError(sfmt("the old index style goes with platters of at most %d sectors (the machines that "
                               "need it address no more), not %d; --index new suits them",
                               kOldStyleSectors, sectors));
        }
        // Leave at least half of a small platter for files.
        const int index = request.indexSectors.value_or(std::max(1, std::min(kDefaultIndexSectors, sectors / 2)));
        if (index < 1 || index > kMaxIndexSectors) {
            throw FsError(sfmt("a catalog has 1 to %d index sectors", kMaxIndexSectors));
        }
        // Two-byte sector numbers are masked to 15 bits on one platter of at
        // most 32768 sectors, so the area's last sector there is 32766 at most.
        const int mask = static_cast<int>(ZarnDisk::sectorMask(platters, sectors));
        const int lastSector = std::min(sectors - 1, mask - 1);
        if (lastSector <= index) {
            throw FsError(sfmt("a platter of %d sectors has no room for files after %d index sectors", sectors, index));
        }
        CatalogBuilder(image).header(style, index, index - 1, lastSector);
    } else {
        image.bytes(0, 0, 0, {kNoCatalog});
    }
    const std::span<const Byte> built = image.image();
    Sector first;
    std::copy_n(built.begin() + ZarnDisk::kHeaderSize, kSectorSize, first.begin());
    return BlankImage(built.first(ZarnDisk::kHeaderSize), first, platters, sectors);
}

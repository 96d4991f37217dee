#include "fs/blankImage.h"

#include <algorithm>

#include "compose/CatalogBuilder.h"
#include "compose/ImageBuilder.h"
#include "disk/ZarnDisk.h"
#include "support/textutil.h"
#include "fs/ImageAccess.h"

namespace {

constexpr int kMaxPlatters = 256;
constexpr int kMaxSectors = 65535;  // the header's 16-bit count
constexpr int kMaxIndexSectors = 255;  // one byte in the old and new styles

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

std::vector<Byte> blankImage(const BlankImageRequest& request) {
    const Medium& medium = request.medium != nullptr ? *request.medium : *findMedium("8");
    const int platters = request.platters.value_or(medium.platters);
    const int sectors = request.sectors.value_or(medium.sectors);
    if (platters < 1 || platters > kMaxPlatters) throw FsError(sfmt("an image has 1 to %d platters", kMaxPlatters));
    if (sectors < 1 || sectors > kMaxSectors) throw FsError(sfmt("a platter has 1 to %d sectors", kMaxSectors));
    const std::optional<std::string> label = ZarnDisk::labelBytes(request.label);
    if (!label) throw FsError("the label can hold only Latin-1 characters");
    if (label->size() > 240) throw FsError(sfmt("the label holds at most 240 characters, not %zu", label->size()));

    ImageBuilder image(platters, sectors);
    image.mediaType(medium.mediaType);
    image.label(*label);
    if (request.catalog) {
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
        for (int platter = 0; platter < platters; ++platter) {
            CatalogBuilder(image, platter)
                .header(request.newStyleIndex ? IndexStyle::New : IndexStyle::Old, index, index - 1, lastSector);
        }
    }
    return image.image();
}

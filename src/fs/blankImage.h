// Blank images: the header of a medium and an empty catalog on every platter.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "disk/zarnTypes.h"

// One medium of the header's media-type byte, with its defaults.
struct Medium {
    std::string_view name;  // as --media takes it
    Byte mediaType;         // header byte 10
    int platters;
    int sectors;            // per platter
};

// The media in the order of their header values 0 to 5.
const std::vector<Medium>& media();
const Medium* findMedium(std::string_view name);

struct BlankImageRequest {
    const Medium* medium = nullptr;       // none: the 8-inch floppy
    std::optional<int> platters;          // 1 to 256
    std::optional<int> sectors;           // per platter, 1 to 65535
    std::optional<int> indexSectors;      // 1 to 255
    // Old or new; none: the old style, which every machine reads, where a
    // platter's sectors allow it, else the new.
    std::optional<IndexStyle> style;
    bool catalog = true;
    std::string label;                    // UTF-8; "|" breaks a line
};

// The largest default index: 24 sectors, as the machine's own default.
inline constexpr int kDefaultIndexSectors = 24;
// The most sectors that the machines which need the old index style address.
inline constexpr int kOldStyleSectors = 32768;

// A blank image by the bytes that are not zero: the header, and the first
// sector of each platter, the same on all (the catalog header, or a first
// byte that names no catalog). Every other sector is zero.
class BlankImage {
public:
    BlankImage(std::span<const Byte> header, const Sector& firstSector, int platters, int sectors);

    // Bytes of the whole image file.
    std::size_t size() const;
    // The whole file as parts to write one after the other: the header, each
    // platter's first sector and views of shared zeros between them. They
    // refer to this image and take little memory whatever its size.
    std::vector<std::span<const Byte>> parts() const;
    // The whole file in memory.
    std::vector<Byte> bytes() const;

private:
    std::array<Byte, 256> header_{};
    Sector first_{};
    int platters_;
    int sectors_;
};

// The blank image of a request, with its label. Throws FsError for values the
// header or the catalog cannot hold.
BlankImage blankImage(const BlankImageRequest& request);

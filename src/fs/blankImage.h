// Blank images: the header of a medium and an empty catalog on every platter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    bool newStyleIndex = true;
    bool catalog = true;
    std::string label;                    // UTF-8; "|" breaks a line
};

// The largest default index: 24 sectors, as the machine's own default.
inline constexpr int kDefaultIndexSectors = 24;

// The bytes of the whole image file, with the request's label. Throws FsError
// for values the header or the catalog cannot hold.
std::vector<Byte> blankImage(const BlankImageRequest& request);

// The compact form in which the image fuzz target receives two images and the
// words of its commands, so that a few kilobytes of input can hold catalogs
// and whole files. Missing bytes read as zero; every value is folded into range.
//
//   byte 0      bits 0-1: platters - 1 (3 counts as 0); bit 2: HTML mode;
//               bits 3-4: the default platter (modulo the platter count);
//               bit 5: convert the catalog index at the end
//   bytes 1-2   sectors per platter, big-endian, modulo 513
//   byte 3, 4   media type, write-protect byte
//   byte 5      the number of chunks both images share; later chunks change
//               only the second image
//   bytes 6-7   first sector of the ranges, big-endian, modulo (sectors per
//               platter + 3), so a few lie outside the platter
//   byte 8      last sector of the ranges: the first - 2 + (byte modulo 20),
//               so ranges are short and some run backwards
//   byte 9      label length L, then L label bytes
//   then        word text length W, then W bytes: words separated by blanks,
//               each byte a Latin-1 character
//   then        chunks, each: platter (bits 14-15) and sector (bits 0-13) in
//               two big-endian bytes, a two-byte big-endian length, and that
//               many bytes laid from the start of the sector on, running into
//               the platter's following sectors and cut at its end
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compose/ImageBuilder.h"

struct FuzzImage {
    static constexpr int kMaxSectors = 512;

    int platters = 1;
    int sectors = 0;
    bool html = false;
    int defaultPlatter = 0;
    bool convertIndex = false;
    int rangeFirst = 0;
    int rangeLast = 0;
    std::vector<std::string> words;
    // The two image files: header and every sector.
    std::vector<Byte> first;
    std::vector<Byte> second;

    static FuzzImage decode(std::span<const std::uint8_t> input);
};

// The settings of an encoded image that its builder does not hold.
struct FuzzSettings {
    bool html = false;
    int defaultPlatter = 0;
    bool convertIndex = false;
    int rangeFirst = 0;
    int rangeLast = 0;
    std::string words;
};

// The input that decodes to `first` and to `second` (which must have the same
// platters and sectors; by default the same image), with `settings`.
std::vector<std::uint8_t> encodeFuzzImage(const ImageBuilder& first, const FuzzSettings& settings,
                                          const ImageBuilder* second = nullptr);

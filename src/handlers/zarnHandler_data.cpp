#include "handlers/zarnHandler_data.h"

#include <algorithm>

#include "disk/ZarnFilename.h"
#include "support/textutil.h"

namespace {

constexpr Byte kLastSector = 0x81;          // the last (or only) sector of a logical record
constexpr Byte kIntermediateSector = 0x82;  // a logical record that goes on in the next sector
constexpr Byte kNumberSov = 0x08;
constexpr Byte kStringSov = 0x80;  // plus the string's length
constexpr Byte kValuesEnd = 0xFD;
// The last offset a value's bytes may reach: byte 255 is left for the 0xFD.
constexpr std::size_t kLastValueByte = 254;

bool isEndOfData(SectorView blk) { return (blk[0] & 0xA0) == 0xA0; }

}  // namespace

bool validDataNumber(std::span<const Byte, 8> value) {
    return (value[0] & 0x0F) <= 9 && std::all_of(value.begin() + 1, value.end(), valid_bcd_byte);
}

std::string dataNumberText(std::span<const Byte, 8> value) {
    const Byte b0 = value[0];
    const Byte b1 = value[1];
    // Built digit by digit: a listing of data may hold many thousands of numbers.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = (b0 & 0x10) ? "-" : " ";
    text += std::to_string(b1 & 0x0F);
    text += '.';
    for (std::size_t i = 2; i < 8; ++i) {
        text += kHex[value[i] >> 4];
        text += kHex[value[i] & 0x0F];
    }
    text += (b0 & 0x80) ? "-" : "+";
    const int exponent = 10 * (b1 >> 4) + (b0 & 0x0F);
    if (exponent < 10) text += '0';
    text += std::to_string(exponent);
    return text;
}

CheckStatus ZarnHandler_data::checkBlocks(const SectorList& blocks, Options& opts) {
    const long start = beginCheck(opts);
    long s = start;
    bool insideRecord = false;
    int expectedSequence = 0;

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SectorView blk = blocks[i];
        s = start + static_cast<long>(i);
        const Byte control = blk[0];
        const Byte sequence = blk[1];
        bool accepted = true;
        if (!insideRecord) {
            if (isEndOfData(blk)) break;
            if (control == kLastSector && sequence == 1) {
                // a one-sector logical record
            } else if (control == kIntermediateSector && sequence == 1) {
                insideRecord = true;
                expectedSequence = 2;
            } else {
                accepted = false;
            }
        } else if (sequence != expectedSequence) {
            error(s, sfmt("sector %ld expected to have sequence number 0x%02x, got 0x%02x", s, expectedSequence,
                          sequence));
            break;
        } else if (control == kIntermediateSector) {
            ++expectedSequence;
        } else if (control == kLastSector) {
            insideRecord = false;
        } else {
            accepted = false;
        }
        if (!accepted) {
            error(s, sfmt("sector %ld has bad control bytes 0x%02x%02x", s, control, sequence));
            break;
        }
        checkDataRecord(s, blk);
        if (mustStop(opts)) break;
    }
    return status(s, opts);
}

void ZarnHandler_data::checkDataRecord(long sec, SectorView blk) {
    std::size_t cp = 2;
    // 0xFD ends the values; the check takes 0xFC as the SOV of a 124-byte string.
    while (cp < 255 && blk[cp] <= 0xFC) {
        const Byte c = blk[cp];
        if (c == kNumberSov) {
            if (cp + 8 > kLastValueByte) {
                error(sec, sfmt("sector %ld, SOV indicates a number, but there aren't enough bytes left in the sector",
                                sec));
                return;
            }
            if (!validDataNumber(blk.subspan(cp + 1).first<8>())) {
                error(sec, sfmt("sector %ld, fp value has non-BCD digits", sec));
                return;
            }
            cp += 9;
        } else if (c < kStringSov) {
            error(sec, sfmt("sector %ld, unexpected SOV value of 0x%02X", sec, c));
            return;
        } else {
            const std::size_t n = c - kStringSov;
            if (cp + n > kLastValueByte) {
                error(sec, sfmt("sector %ld; SOV indicates string length that doesn't fit in sector", sec));
                return;
            }
            cp += 1 + n;
        }
    }
    // Every value ends by byte 254, so cp stays within the sector here.
    if (blk[cp] != kValuesEnd) error(sec, sfmt("sector %ld doesn't contain 0xFD terminator", sec));
}

BlockListing ZarnHandler_data::listOneBlock(SectorView blk, const Options&) {
    BlockListing listing;
    if (isEndOfData(blk)) {
        listing.done = true;
        return listing;
    }
    std::size_t cp = 2;
    // The lister ends a sector's values at the first byte from 0xFC up.
    while (cp < 255 && blk[cp] < 0xFC) {
        const Byte c = blk[cp];
        if (c == kNumberSov) {
            if (cp + 8 > kLastValueByte) {
                listing.lines.emplace_back(
                    "# SOV indicates a number, but there aren't enough bytes left in the sector");
                return listing;
            }
            listing.lines.push_back(dataNumberText(blk.subspan(cp + 1).first<8>()));
            cp += 9;
        } else if (c < kStringSov) {
            listing.lines.push_back(sfmt("Unexpected SOV value of 0x%02X", c));
            return listing;
        } else {
            const std::size_t n = c - kStringSov;
            if (cp + n > kLastValueByte) {
                listing.lines.emplace_back("# SOV indicates string length that doesn't fit in sector");
                return listing;
            }
            // A quote or backslash inside the string is copied unchanged.
            listing.lines.push_back("\"" + escapeUnprintable(blk.subspan(cp + 1, n)) + "\"");
            cp += 1 + n;
        }
    }
    return listing;
}

std::vector<std::string> ZarnHandler_data::listBlocks(const SectorList& blocks, const Options& opts) {
    std::vector<std::string> lines;
    int logicalRecord = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SectorView blk = blocks[i];
        // The position within the run is shown, not the absolute sector number.
        if (!(blk[0] & 0x80)) {
            lines.push_back(sfmt("Sector %zu of data file has bad header byte 0x%02X", i, blk[0]));
            return lines;
        }
        if (blk[1] == 1) lines.push_back(sfmt("### Logical Record %d", logicalRecord++));
        BlockListing listing = listOneBlock(blk, opts);
        lines.insert(lines.end(), std::make_move_iterator(listing.lines.begin()),
                     std::make_move_iterator(listing.lines.end()));
        if (listing.done) break;
    }
    return lines;
}

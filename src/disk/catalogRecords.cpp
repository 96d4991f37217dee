/*
 * Encodes and decodes the catalog header, the 16-byte index entries and the control records in the
 * three index styles. The two-byte styles read sector numbers through the image's sector mask; the
 * tri-byte style reads three bytes with no mask. Numeric fields are written through putNumber,
 * which range-checks a value against its width before writing it. Names are blank-padded through
 * padName.
 */
#include "disk/catalogRecords.h"

#include <algorithm>
#include <stdexcept>

#include "disk/ZarnFilename.h"
#include "disk/zarnlib.h"
#include "support/format.h"

namespace {

bool triByte(IndexStyle style) { return style == IndexStyle::TriByte; }

// A sector number field: three bytes for tri-byte, else two bytes masked.
int sectorField(std::span<const Byte> bytes, std::size_t twoByteOffset, std::size_t threeByteOffset, IndexStyle style,
                unsigned mask) {
    // In tri-byte, end lies at offset 5 rather than 4, because start takes three bytes, and the
    // mask is not applied.
    if (triByte(style)) return static_cast<int>(bytes3toInt(bytes.subspan(threeByteOffset, 3)));
    // The mask applies after the two bytes are joined; for example, a mask of 0x7FFF turns the
    // bytes 0x80 0x05 into 5.
    return static_cast<int>(bytes2toInt(bytes.subspan(twoByteOffset, 2)) & mask);
}

// Writes `value` big-endian in `width` bytes (2 or 3) at `at`.
void putNumber(std::span<Byte> bytes, std::size_t at, std::size_t width, long value, const char* what) {
    // Any width other than 3 is treated as 2.
    const long limit = width == 3 ? 0xFFFFFF : 0xFFFF;
    // Negative values are refused, so a current end below -1 cannot be stored.
    if (value < 0 || value > limit) {
        throw std::out_of_range(sfmt("%s %ld does not fit a field of %zu bytes", what, value, width));
    }
    if (width == 3) {
        std::ranges::copy(intToBytes3(static_cast<unsigned>(value)), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        std::ranges::copy(intToBytes2(static_cast<unsigned>(value)), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

}  // namespace

std::optional<IndexStyle> indexStyleOf(int indexType) {
    // Values 0 to 2 map directly to the enum. Anything else gives none, which ZarnIndex reads as
    // the old style.
    if (indexType < 0 || indexType > 2) return std::nullopt;
    return static_cast<IndexStyle>(indexType);
}

CatalogHeader CatalogHeader::decode(SectorView sector0, IndexStyle style, unsigned mask) {
    CatalogHeader header;
    header.style = style;
    if (triByte(style)) {
        header.indexSectors = static_cast<int>(bytes2toInt(sector0.subspan(1, 2)));
        // The header stores end + 1, so a stored 0 decodes to -1.
        header.currentEnd = static_cast<int>(bytes3toInt(sector0.subspan(3, 3))) - 1;
        header.endCatalogArea = static_cast<int>(bytes3toInt(sector0.subspan(6, 3))) - 1;
    } else {
        // In the two-byte styles N is a single byte at offset 1, so the end fields sit at offsets
        // 2 and 4.
        header.indexSectors = sector0[1];
        // The mask goes before the subtraction, as the machine reads it.
        header.currentEnd = static_cast<int>(bytes2toInt(sector0.subspan(2, 2)) & mask) - 1;
        header.endCatalogArea = static_cast<int>(bytes2toInt(sector0.subspan(4, 2)) & mask) - 1;
    }
    return header;
}

void CatalogHeader::encodeInto(std::span<Byte, kSectorSize> sector0) const {
    const std::size_t width = triByte(style) ? 3 : 2;
    if (triByte(style)) {
        // A tri-byte N is written straight into sector0. A two-byte N is only range-checked here
        // and is written below.
        putNumber(sector0, 1, 2, indexSectors, "an index sector count of");
    } else if (indexSectors < 0 || indexSectors > 0xFF) {
        throw std::out_of_range(sfmt("an index sector count of %d does not fit a field of 1 byte", indexSectors));
    }
    const std::size_t afterCount = triByte(style) ? 3 : 2;
    // Validate both numbers before the sector changes.
    Sector fields{};
    // The ends are encoded into a scratch sector at their real offsets, so an out-of-range value
    // throws before sector0's type and end bytes change.
    putNumber(fields, afterCount, width, static_cast<long>(currentEnd) + 1, "a current end of");
    putNumber(fields, afterCount + width, width, static_cast<long>(endCatalogArea) + 1, "a catalog area end of");
    // Byte 0 receives the style alone, which clears bit 7 if it was set.
    sector0[0] = static_cast<Byte>(style);
    if (!triByte(style)) sector0[1] = static_cast<Byte>(indexSectors);
    // Only the 2 × width end bytes are copied: offsets 2 to 5 in the two-byte styles, 3 to 8 in
    // tri-byte.
    std::copy_n(fields.begin() + static_cast<std::ptrdiff_t>(afterCount), 2 * width,
                sector0.begin() + static_cast<std::ptrdiff_t>(afterCount));
}

int indexRecordStart(std::span<const Byte> bytes, IndexStyle style, unsigned mask) {
    return sectorField(bytes, 2, 2, style, mask);
}

int indexRecordEnd(std::span<const Byte> bytes, IndexStyle style, unsigned mask) {
    return sectorField(bytes, 4, 5, style, mask);
}

IndexRecord IndexRecord::decode(std::span<const Byte> bytes, IndexStyle style, unsigned mask) {
    // The name is copied as all 8 bytes, blank fill included; it is not trimmed.
    if (bytes.size() != kSize) throw std::invalid_argument("an index entry is exactly 16 bytes");
    IndexRecord record;
    record.state = bytes[0];
    record.type = bytes[1];
    record.start = indexRecordStart(bytes, style, mask);
    record.end = indexRecordEnd(bytes, style, mask);
    const auto name = bytes.subspan(kNameOffset, 8);
    record.name.assign(name.begin(), name.end());
    return record;
}

std::array<Byte, IndexRecord::kSize> IndexRecord::encode(IndexStyle style) const {
    // The name is checked here as well as in padName, so that an overlong name throws
    // out_of_range, like a sector number does.
    if (name.size() > 8) throw std::out_of_range("a file name holds at most 8 bytes");
    std::array<Byte, kSize> bytes{};
    bytes[0] = state;
    bytes[1] = type;
    const std::size_t width = triByte(style) ? 3 : 2;
    // In tri-byte, end fills bytes 5 to 7. In the two-byte styles it fills bytes 4 and 5, and
    // bytes 6 and 7 stay zero.
    putNumber(bytes, 2, width, start, "a start sector of");
    putNumber(bytes, 2 + width, width, end, "an end sector of");
    const std::string padded = padName(name);
    std::copy(padded.begin(), padded.end(), bytes.begin() + kNameOffset);
    return bytes;
}

ControlRecord ControlRecord::decode(SectorView sector, IndexStyle style) {
    ControlRecord record;
    record.flag = sector[0];
    // Unlike a sector number, the used count is not masked.
    record.used = triByte(style) ? bytes3toInt(sector.subspan(1, 3)) : bytes2toInt(sector.subspan(1, 2));
    return record;
}

Sector ControlRecord::encode(IndexStyle style) const {
    Sector sector{};
    // The flag fills all of byte 0, and every byte after the count is zero.
    sector[0] = flag;
    encodeUsedInto(sector, style);
    return sector;
}

void ControlRecord::encodeUsedInto(std::span<Byte, kSectorSize> sector, IndexStyle style) const {
    // Only bytes 1 to 2, or 1 to 3, change, so a raw control record's other bytes survive.
    putNumber(sector, 1, triByte(style) ? 3 : 2, used, "a used count of");
}

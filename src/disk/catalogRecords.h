// The records of the Wang catalog as they lie on the disk: the catalog
// header, the 16-byte index entry and a file's control record. Each is one
// struct of fields that decodes its bytes and encodes them again, so that
// what reads a record and what writes one can never disagree.
//
// Every number is big-endian. The old and new index styles keep sector
// numbers in two bytes, masked by the image's sector mask when read; the
// tri-byte style keeps them in three.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "disk/zarnTypes.h"

// The index style, byte 0 of a platter's sector 0 (bit 7 aside).
enum class IndexStyle : Byte { Old = 0, New = 1, TriByte = 2 };
// The catalog file type, byte 1 of an index entry.
enum class FileType : Byte { Program = 0x80, Program2 = 0x40, Data = 0x00 };

// The style that an index-type value (0 to 127) names, or none.
std::optional<IndexStyle> indexStyleOf(int indexType);

// The catalog header: the first 16 bytes of a platter's sector 0.
//   two-byte styles: type, N (1 byte), current end + 1 (2), area end + 1 (2)
//   tri-byte:        type, N (2 bytes), current end + 1 (3), area end + 1 (3)
struct CatalogHeader {
    IndexStyle style = IndexStyle::Old;
    int indexSectors = 0;
    int currentEnd = -1;      // the last sector in use by cataloged files
    int endCatalogArea = -1;  // the last sector of the catalog area

    // The fields of `sector0` in the given style; `mask` is the image's
    // sector mask, applied to two-byte numbers before one is taken off.
    static CatalogHeader decode(SectorView sector0, IndexStyle style, unsigned mask);
    // Writes the fields into the first bytes of `sector0`, leaving the rest
    // of the sector as it is. std::out_of_range when a number does not fit
    // its field.
    void encodeInto(std::span<Byte, kSectorSize> sector0) const;
};

// One 16-byte index entry: state, type, start and end sector (two bytes each
// from offsets 2 and 4; three bytes each from offsets 2 and 5 for tri-byte),
// and the 8-byte name from offset 8.
struct IndexRecord {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kNameOffset = 8;

    static constexpr Byte kEmpty = 0x00;
    static constexpr Byte kValid = 0x10;
    static constexpr Byte kScratched = 0x11;
    static constexpr Byte kInvalid = 0x21;

    Byte state = kValid;
    Byte type = static_cast<Byte>(FileType::Program);
    int start = 0;
    int end = 0;
    std::string name;  // Latin-1, at most 8 bytes; blank-filled on the disk

    // The fields of `bytes` (exactly 16); `mask` as for CatalogHeader.
    static IndexRecord decode(std::span<const Byte> bytes, IndexStyle style, unsigned mask);
    // The 16 bytes. std::out_of_range when a sector number does not fit the
    // style's width or the name is longer than 8 bytes.
    std::array<Byte, kSize> encode(IndexStyle style) const;
};

// The start and end sectors of the entry bytes in an index style, without
// decoding the rest.
int indexRecordStart(std::span<const Byte> bytes, IndexStyle style, unsigned mask);
int indexRecordEnd(std::span<const Byte> bytes, IndexStyle style, unsigned mask);

// The control record in a file's last sector: a flag in the high nibble of
// byte 0 (0x20 program, 0xA0 data) and the used sector count from byte 1
// (two bytes; three for tri-byte), which counts the record's own sector.
struct ControlRecord {
    static constexpr Byte kProgramFlag = 0x20;
    static constexpr Byte kDataFlag = 0xA0;

    Byte flag = kProgramFlag;  // the whole of byte 0
    unsigned used = 1;

    // The flag that suits a file type: data files have the data flag.
    static Byte flagFor(FileType type) { return type == FileType::Data ? kDataFlag : kProgramFlag; }

    static ControlRecord decode(SectorView sector, IndexStyle style);
    // A whole sector: the record, zeros after it. std::out_of_range when the
    // count does not fit the style's width.
    Sector encode(IndexStyle style) const;
    // Writes only the used count into a sector that holds a record already.
    void encodeUsedInto(std::span<Byte, kSectorSize> sector, IndexStyle style) const;
};

// One 16-byte catalog index entry, as copied when it was read: later changes to
// the image do not change it. Sector numbers are decoded by the platter's
// index style at the moment of each call.
//
// Layout: byte 0 state, byte 1 file type, then start and end sector (two bytes
// each, masked, for the old and new styles; three bytes each for tri-byte),
// and the 8-byte name in bytes 8 to 15.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "disk/ZarnFilename.h"
#include "disk/catalogRecords.h"
#include "disk/zarnTypes.h"

class Catalog;
class ZarnDisk;

class ZarnIndex {
public:
    // `record` must be exactly 16 bytes and `platter` below the platter count.
    ZarnIndex(ZarnDisk& image, int platter, int entryNumber, std::span<const Byte> record);

    const std::array<Byte, 16>& asBytes() const { return bytes_; }
    int entryNumber() const { return entry_; }
    int platter() const { return platter_; }
    Byte stateByte() const { return bytes_[0]; }
    Byte typeByte() const { return bytes_[1]; }
    ZarnFilename getFilename() const;

    // "empty", "valid", "scratched", "invalid" or "unknown"; the byte as "0x%02X".
    std::string getIndexState() const;
    std::string getIndexStateNumber() const;
    // "P ", "P'", "D " or "?"; the byte as "0x%02X".
    std::string getFileType() const;
    std::string getFileTypeNumber() const;
    // The catalog listing's status column: "error", " P ", "SD ", "empty", ...
    std::string getFileStatus() const;

    int getFileStart() const;
    int getFileEnd() const;
    std::pair<int, int> getFileExtent() const;

    // N <= start < end < sectors per platter.
    bool fileExtentIsPlausible() const;
    // The fields of the entry, decoded in the platter's index style.
    IndexRecord record() const;

    // The used count of the control record in the end sector. Throws
    // std::logic_error when the extent is not plausible.
    int getFileUsedSectors() const;
    // The extent is plausible, the used count fits it, and the record's flag
    // suits the file type.
    bool fileControlRecordIsPlausible() const;
    // The file's content: the first used - 1 sectors of its extent (the
    // control record is not content), as views of the image's own sectors.
    // None when the control record is not plausible.
    std::optional<SectorList> fileContent() const;
    // (extent length - used) mod 65536. Throws std::logic_error when the extent
    // is not plausible.
    int getFileFreeSectors() const;

private:
    Catalog catalog() const;
    IndexStyle indexStyle() const;
    void requirePlausibleExtent() const;

    ZarnDisk* image_;
    int platter_;
    int entry_;
    std::array<Byte, 16> bytes_{};
};

// Where a file's own content repeats its catalog name, read and written in
// one place: bytes 1 to 8 of a BASIC program's header record, and the first
// line of an EDIT text file in either of its two forms.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/zarnTypes.h"

// A program header record: the control byte (bit 0x40 set, 0x80 clear), the
// name blank-filled to 8 bytes, the terminator 0xFD.
bool isProgramHeaderRecord(Byte control);
Sector programHeaderRecord(std::string_view latin1Name, Byte control = 0x40);
// The 8 name bytes of a header record, as Latin-1 text with its blanks.
std::string programHeaderName(SectorView record);
// sanitize_filename of the header record's name bytes, for messages.
std::string headerName(SectorView record);
// Puts the name (blank-filled) into a header record.
void setProgramHeaderName(std::span<Byte, kSectorSize> record, std::string_view latin1Name);

// An EDIT text sector: the control byte 0x81, the sequence byte 0x01, and
// four strings of 62 bytes, each after a start-of-value byte 0xBE.
namespace editSector {
inline constexpr Byte kControl = 0x81;
inline constexpr Byte kSequence = 0x01;
inline constexpr Byte kSov = 0xBE;
inline constexpr std::size_t kStringLength = 62;
inline constexpr std::size_t kStrings = 4;
inline constexpr std::array<std::size_t, kStrings> kSovOffsets = {2, 65, 128, 191};
// The 62 bytes of string `index` (0 to 3).
std::span<const Byte> string(SectorView sector, std::size_t index);
}  // namespace editSector

// The two forms of an EDIT file's first line, which names the file:
//   type1: the first string starts 0x02 0x01 k, then k bytes of header line:
//          "FILE = ", the name, blanks, and the line end 0x1E;
//   type2: the first string is "*FILE = " and the name, filled out with blanks.
enum class EditNameForm { none, type1, type2 };
EditNameForm editNameForm(SectorView firstSector);
// The 8 name bytes of the first line as Latin-1 text; empty for `none`.
std::string editFileName(SectorView firstSector);
// The first string of a new file of either form. type1: `offsetByte` is k,
// std::out_of_range when the header line does not fit it.
std::vector<Byte> editType1FirstString(std::string_view latin1Name, Byte offsetByte);
std::vector<Byte> editType2FirstString(std::string_view latin1Name);
// Puts the name into the first line of a first sector of either form;
// false, changing nothing, when the sector names no file.
bool setEditFileName(std::span<Byte, kSectorSize> firstSector, std::string_view latin1Name);

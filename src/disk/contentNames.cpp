/*
 * Reads and writes the copy of a file's name kept in its content: the 8 bytes after the control
 * byte of a program header record, and the name in the first string of an EDIT file's first
 * sector. editNameForm tells which of two first-line layouts a sector holds. editFileName and
 * setEditFileName use that with nameOffset to find the 8 name bytes, giving empty text or false
 * when neither layout matches. Names are written through padName.
 */
#include "disk/contentNames.h"

#include <algorithm>
#include <stdexcept>

#include "disk/ZarnFilename.h"
#include "disk/programRecord.h"

namespace {

constexpr std::size_t kHeaderNameOffset = 1;
constexpr std::string_view kType1Header = "FILE = ";
constexpr std::string_view kType2Header = "*FILE = ";
// Where the name starts in the first string, and so in the sector.
constexpr std::size_t kType1NameInString = 3 + kType1Header.size();
constexpr std::size_t kType2NameInString = kType2Header.size();

// There is no bounds check: the text must fit after `offset`, and the callers here stay inside the
// 62-byte string.
bool startsWith(std::span<const Byte> bytes, std::size_t offset, std::string_view text) {
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char c, Byte b) { return static_cast<Byte>(c) == b; });
}

std::string text(std::span<const Byte> bytes) { return std::string(bytes.begin(), bytes.end()); }

void putName(std::span<Byte> at, std::string_view latin1Name) {
    const std::string padded = padName(latin1Name);
    std::copy(padded.begin(), padded.end(), at.begin());
}

// The offset in the sector of the first string's name, for a form that has one.
std::size_t nameOffset(EditNameForm form) {
    // Byte 3 is the first string's first byte, after its start-of-value byte, so the name is at
    // sector byte 13 for type1 and 11 for type2.
    const std::size_t first = editSector::kSovOffsets[0] + 1;
    return first + (form == EditNameForm::type1 ? kType1NameInString : kType2NameInString);
}

}  // namespace

// 0x40 and 0x50 are headers; 0xC0 is not.
bool isProgramHeaderRecord(Byte control) { return (control & (kDataBit | kHeaderBit)) == kHeaderBit; }

Sector programHeaderRecord(std::string_view latin1Name, Byte control) {
    if (latin1Name.size() > 8) throw std::length_error("a file name has at most 8 bytes");
    Sector record{};
    record[0] = control;
    setProgramHeaderName(record, latin1Name);
    record[kHeaderNameOffset + 8] = kBodyTerminator;
    return record;
}

std::string programHeaderName(SectorView record) { return text(record.subspan(kHeaderNameOffset, 8)); }

std::string headerName(SectorView record) { return sanitize_filename(record.subspan(kHeaderNameOffset, 8)); }

void setProgramHeaderName(std::span<Byte, kSectorSize> record, std::string_view latin1Name) {
    putName(record.subspan(kHeaderNameOffset, 8), latin1Name);
}

std::span<const Byte> editSector::string(SectorView sector, std::size_t index) {
    return sector.subspan(kSovOffsets.at(index) + 1, kStringLength);
}

EditNameForm editNameForm(SectorView firstSector) {
    const std::span<const Byte> first = editSector::string(firstSector, 0);
    // Type1 is tried first; its k byte may hold any value.
    if (first[0] == 0x02 && first[1] == 0x01 && startsWith(first, 3, kType1Header)) return EditNameForm::type1;
    if (startsWith(first, 0, kType2Header)) return EditNameForm::type2;
    return EditNameForm::none;
}

std::string editFileName(SectorView firstSector) {
    const EditNameForm form = editNameForm(firstSector);
    if (form == EditNameForm::none) return {};
    return text(firstSector.subspan(nameOffset(form), 8));
}

std::vector<Byte> editType1FirstString(std::string_view latin1Name, Byte offsetByte) {
    const std::string header = std::string(kType1Header) + padName(latin1Name);
    // k must cover the header and the 0x1E and keep the whole string within 62 bytes: the three
    // lead bytes plus k is at most 62.
    if (offsetByte < header.size() + 1 || offsetByte > editSector::kStringLength - 3) {
        throw std::out_of_range("the header line does not fit its offset byte");
    }
    std::vector<Byte> first = {0x02, 0x01, offsetByte};
    first.insert(first.end(), header.begin(), header.end());
    // Blanks fill to 2 + k bytes and 0x1E makes 3 + k: with a 15-byte header line and k = 20, 4
    // blanks follow the name.
    first.resize(3 + offsetByte - 1, ' ');
    first.push_back(0x1E);
    return first;
}

std::vector<Byte> editType2FirstString(std::string_view latin1Name) {
    const std::string line = std::string(kType2Header) + padName(latin1Name);
    return std::vector<Byte>(line.begin(), line.end());
}

bool setEditFileName(std::span<Byte, kSectorSize> firstSector, std::string_view latin1Name) {
    const EditNameForm form = editNameForm(firstSector);
    if (form == EditNameForm::none) return false;
    putName(firstSector.subspan(nameOffset(form), 8), latin1Name);
    return true;
}

// An 8-byte catalog file name, blank-filled, stored unchanged.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "disk/zarnTypes.h"

class ZarnFilename {
public:
    // Exactly 8 bytes; any other length is refused with std::invalid_argument.
    explicit ZarnFilename(std::span<const Byte> bytes);
    // The 8 bytes of a name given as raw (Latin-1) bytes, blank-filled (padName).
    static ZarnFilename fromBytes(std::string_view latin1);

    const std::array<Byte, 8>& get() const { return bytes_; }
    // The name as UTF-8 text, trailing white space removed.
    std::string asStr() const;

    bool operator==(const ZarnFilename& other) const = default;
    auto operator<=>(const ZarnFilename& other) const = default;

private:
    std::array<Byte, 8> bytes_{};
};

// The name bytes followed by blanks up to 8 bytes; more than 8 is refused.
std::string padName(std::string_view latin1);
// Printable text of a name: trailing 0xFF and blanks dropped, bytes outside
// 0x20..0x7F written as "\XX".
std::string sanitize_filename(std::span<const Byte> bytes);
// The same for text (UTF-8), taken as its Latin-1 bytes.
std::string sanitize_filename(std::string_view text);
// Both decimal digits of a packed BCD byte are 0 to 9.
bool valid_bcd_byte(Byte value);

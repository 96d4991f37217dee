/*
 * Holds and converts 8-byte catalog file names. A ZarnFilename keeps its bytes exactly as given.
 * fromBytes blank-fills short Latin-1 input through padName before the 8-byte constructor sees it,
 * and asStr turns the stored bytes back into UTF-8 with trailing white space removed. The
 * sanitize_filename overloads give printable text; the text overload first maps the text to
 * Latin-1 where it can.
 */
#include "disk/ZarnFilename.h"

#include <algorithm>
#include <stdexcept>

#include "support/textutil.h"

ZarnFilename::ZarnFilename(std::span<const Byte> bytes) {
    if (bytes.size() != 8) throw std::invalid_argument("a file name is exactly 8 bytes");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

ZarnFilename ZarnFilename::fromBytes(std::string_view latin1) {
    const std::string padded = padName(latin1);
    // padName has already refused input over 8 bytes and padded shorter input, so the
    // constructor's length check always passes here; for example, "AB" becomes "AB" followed by
    // six blanks.
    return ZarnFilename(std::span<const Byte>(reinterpret_cast<const Byte*>(padded.data()), padded.size()));
}

std::string ZarnFilename::asStr() const { return rstripWhitespace(latin1ToUtf8(bytes_)); }

std::string padName(std::string_view latin1) {
    if (latin1.size() > 8) throw std::invalid_argument("a file name has at most 8 bytes");
    std::string padded(latin1);
    padded.resize(8, ' ');
    return padded;
}

// Only trailing 0xFF and blank bytes are trimmed; the same bytes inside the name are kept.
std::string sanitize_filename(std::span<const Byte> bytes) {
    while (!bytes.empty() && (bytes.back() == 0xFF || bytes.back() == 0x20)) bytes = bytes.first(bytes.size() - 1);
    return escapeUnprintable(bytes);
}

std::string sanitize_filename(std::string_view text) {
    // Text with a character outside Latin-1 falls back to its raw UTF-8 bytes, so those multi-byte
    // sequences come out escaped rather than refused.
    const std::string bytes = utf8ToLatin1(text).value_or(std::string(text));
    return sanitize_filename(std::span<const Byte>(reinterpret_cast<const Byte*>(bytes.data()), bytes.size()));
}

// Each nibble is checked on its own: 0x59 passes, while 0x5A and 0xA5 fail.
bool valid_bcd_byte(Byte value) { return (value & 0x0F) <= 9 && (value & 0xF0) <= 0x90; }

// Text helpers: printf-style formatting (format.h), Latin-1 <-> UTF-8, character-counted padding.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/format.h"
#include "support/bytes.h"


// Disk text is Latin-1, one byte per character; output is UTF-8.
std::string latin1ToUtf8(std::span<const Byte> bytes);
std::string latin1ToUtf8(std::string_view bytes);

// The Latin-1 bytes of UTF-8 text, or nothing when the text is not valid UTF-8
// or holds a character above U+00FF.
std::optional<std::string> utf8ToLatin1(std::string_view text);

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);
// The offset of the first byte that does not begin a well-formed sequence.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text);

// Code points of UTF-8 text; an invalid byte stands for itself.
std::vector<char32_t> utf8CodePoints(std::string_view text);
// The code point at `pos` of UTF-8 text, `pos` moved past it; none (and `pos`
// moved one byte on) where no well-formed sequence begins there.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& pos);
std::string codePointToUtf8(char32_t cp);

// Number of characters (code points) in UTF-8 text.
std::size_t utf8Length(std::string_view text);

// Left-aligns UTF-8 text in a field of `width` characters (like "%-Ns").
std::string padRight(std::string_view text, std::size_t width);

// Removes trailing characters for which `isSpace` is true.
std::string rstripWhitespace(std::string_view text);

// Splits label text into its lines: a break is LF, CR, CR LF, VT, FF, the
// separators 0x1C to 0x1E or NEL (U+0085); a break at the very end starts no
// further line, and empty text has no line.
std::vector<std::string> splitLabelLines(std::string_view text);

// Form-style URL encoding ("+" for a blank, %XX for other bytes) and decoding.
std::string formEncode(std::string_view text);
std::string formDecode(std::string_view text);

// Text for an HTML page: "&", "<" and ">" become entities; with `quotes`, the
// double quote too, for text that may stand inside a quoted attribute.
std::string htmlEscape(std::string_view text, bool quotes = false);

// ASCII letters in lower case; every other byte unchanged.
std::string asciiLowercase(std::string_view text);

// Name list: ['A', 'B'] with the quoting rules of the system's messages.
std::string nameList(const std::vector<std::string>& names);

// The value of a word made only of the digits 0 to 9, or nothing. A number
// too long for an int is -1, which lies outside every range of the system.
std::optional<int> decimalValue(std::string_view word);

// The escape form of a byte that a listing or a name cannot show: "\XX".
std::string escapeByte(Byte value);
// Appends the byte's two lower-case hexadecimal digits ("0a").
void appendHexByte(std::string& out, Byte value);
// The bytes in lower-case hexadecimal, two digits each.
std::string hexBytes(std::span<const Byte> bytes);
// Bytes in base64 (RFC 4648, padded), as a data: URL carries them.
std::string base64Encoded(std::string_view bytes);
// The same, added to the end of `text`.
void appendBase64(std::string& text, std::string_view bytes);
// The byte that the escape form "\XX" (two upper-case hexadecimal digits) at
// the start of `text` stands for, or nothing.
std::optional<Byte> escapedByteAt(std::string_view text);
// Bytes 0x20 to 0x7F as their characters, every other byte in escape form.
std::string escapeUnprintable(std::span<const Byte> bytes);
// A control character: C0, DEL or C1 (as a Latin-1 byte or a code point).
constexpr bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
// Text from outside (a host file, a typed word) as a one-line message may
// quote it: its characters as they are, but a control character (C0, DEL, C1)
// as the escape form of its code and a byte that is not UTF-8 as its own.
std::string shownText(std::string_view text);
// The same for text that may be very long (a line of a host file): at most
// the first `limit` characters are shown, followed by " ... (N characters)"
// where the text was cut.
std::string shownExcerpt(std::string_view text, std::size_t limit = 300);

// A path or word as a POSIX shell reads it back unchanged: as it is when it
// holds only characters that the shell takes literally, else between single
// quotes (a single quote inside written as '\'').
std::string shellWord(std::string_view text);

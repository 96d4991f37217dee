/*
 * Text helpers for UTF-8, Latin-1, escaping and encoding. Most of the UTF-8 work goes through
 * decodeOne, which reads one sequence at a time. On a bad byte it hands back that byte's value and
 * moves on by one byte, so callers can keep walking the text. That lets shownText, shownExcerpt,
 * utf8CodePoints and utf8ToLatin1 each decide how to treat damaged text. escapeByte and
 * escapedByteAt read and write the same upper-case backslash form.
 */
#include "support/textutil.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

// Picks one to four bytes by range. For example, U+00E9 becomes 0xC3 (0xC0 | 0xE9 >> 6) and then
// 0xA9 (0x80 | 0xE9 & 0x3F).
std::string codePointToUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Each byte is taken as the code point of the same value. Bytes from 0x80 up take two bytes, led
// by 0xC2 or 0xC3. The reserve is only the smallest size the result can have.
std::string latin1ToUtf8(std::span<const Byte> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (Byte b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
    return latin1ToUtf8(std::span<const Byte>(reinterpret_cast<const Byte*>(bytes.data()), bytes.size()));
}

namespace {

// Decodes one UTF-8 sequence at `pos`; returns false (and consumes one byte) when invalid.
bool decodeOne(std::string_view text, std::size_t& pos, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    int extra = 0;
    char32_t value = 0;
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        value = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        value = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        value = b0 & 0x07;
    } else {
        cp = b0;
        ++pos;
        return false;
    }
    // The last continuation byte would sit at pos + extra, so a sequence cut off by the end of the
    // text counts as invalid.
    if (pos + static_cast<std::size_t>(extra) >= text.size()) {
        cp = b0;
        ++pos;
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            cp = b0;
            ++pos;
            return false;
        }
        value = (value << 6) | (b & 0x3F);
    }
    // The minimums reject overlong forms: C0 80 decodes to 0, which is below 0x80, so it is
    // refused. Surrogates and values above U+10FFFF are refused too.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        // Every failure reports the lead byte and moves on by one byte only, so a valid sequence
        // right after a bad byte is still read.
        cp = b0;
        ++pos;
        return false;
    }
    cp = value;
    pos += static_cast<std::size_t>(extra) + 1;
    return true;
}

// The value of a hexadecimal digit, or -1. Lower-case letters count only
// when `lowerToo`: the escape form writes its digits in upper case.
int hexDigitValue(char c, bool lowerToo) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (lowerToo && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isSpaceCodePoint(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

// Gives the byte offset where the first bad sequence starts. Empty text is valid.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text) {
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (!decodeOne(text, pos, cp)) return start;
    }
    return std::nullopt;
}

bool isValidUtf8(std::string_view text) { return !firstInvalidUtf8(text); }

// Each bad byte appears as a code point of its own value, so a lone 0xE9 gives U+00E9.
std::vector<char32_t> utf8CodePoints(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        decodeOne(text, pos, cp);
        out.push_back(cp);
    }
    return out;
}

// The caller must pass pos < text.size(). Even on failure, pos has moved past one byte.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& pos) {
    char32_t cp = 0;
    if (!decodeOne(text, pos, cp)) return std::nullopt;
    return cp;
}

std::optional<std::string> utf8ToLatin1(std::string_view text) {
    // ASCII, the common case, is its own Latin-1.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        // Fails on broken UTF-8 and on any code point above 0xFF. C3 A9 becomes the single byte
        // 0xE9.
        if (!decodeOne(text, pos, cp) || cp > 0xFF) return std::nullopt;
        out += static_cast<char>(cp);
    }
    return out;
}

// Counts every byte that is not a continuation byte. A stray byte from broken text counts as one
// character.
std::size_t utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string padRight(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t length = utf8Length(text);
    if (length < width) out.append(width - length, ' ');
    return out;
}

// Re-encoding the decoded code points changes invalid bytes: a lone 0xE9 comes back as C3 A9.
std::string rstripWhitespace(std::string_view text) {
    std::vector<char32_t> cps = utf8CodePoints(text);
    while (!cps.empty() && isSpaceCodePoint(cps.back())) cps.pop_back();
    std::string out;
    for (char32_t c : cps) out += codePointToUtf8(c);
    return out;
}

std::string formEncode(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            // Every byte outside the unreserved set and space becomes %XX in upper case, so '/'
            // becomes "%2F" and '+' becomes "%2B".
            out += sfmt("%%%02X", c);
        }
    }
    return out;
}

// Single quotes are never escaped. Double quotes are escaped only when `quotes` is set.
std::string htmlEscape(std::string_view text, bool quotes) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"':
                escaped += quotes ? "&quot;" : "\"";
                break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string formDecode(std::string_view text) {
    const auto hexValue = [](char c) { return hexDigitValue(c, true); };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string out = "[";
    bool first = true;
    for (const std::string& name : names) {
        if (!first) out += ", ";
        first = false;
        const bool hasSingle = name.find('\'') != std::string::npos;
        const bool hasDouble = name.find('"') != std::string::npos;
        // Double quotes are used only when the name holds a single quote and no double quote. So
        // it's becomes "it's", and any other name is put in single quotes.
        const char quote = (hasSingle && !hasDouble) ? '"' : '\'';
        out += quote;
        for (char32_t c : utf8CodePoints(name)) {
            if (c == '\\') {
                out += "\\\\";
            } else if (c == static_cast<char32_t>(quote)) {
                out += '\\';
                out += quote;
            } else if (c == '\t') {
                out += "\\t";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
                out += sfmt("\\x%02x", static_cast<unsigned>(c));
            } else {
                out += codePointToUtf8(c);
            }
        }
        out += quote;
    }
    out += "]";
    return out;
}

std::string escapeByte(Byte value) {
    // By hand, not a formatted string: listings escape many bytes.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Produces a backslash and two upper-case digits: 0x1B becomes "\1B". escapedByteAt accepts
    // only this form.
    return {'\\', kDigits[value >> 4], kDigits[value & 0x0F]};
}

void appendHexByte(std::string& out, Byte value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[value >> 4];
    out += kDigits[value & 0x0F];
}

void appendBase64(std::string& text, std::string_view bytes) {
    const std::size_t at = text.size();
    // Every three input bytes, rounded up, make four characters. The extra one is room for the NUL
    // that EVP_EncodeBlock writes. For 5 bytes that is 8 + 1 = 9, and the string is then cut back
    // to the 8 characters returned.
    text.resize(at + (bytes.size() + 2) / 3 * 4 + 1);
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + at),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(at + static_cast<std::size_t>(length));
}

std::string base64Encoded(std::string_view bytes) {
    std::string text;
    appendBase64(text, bytes);
    return text;
}

std::string hexBytes(std::span<const Byte> bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (const Byte b : bytes) appendHexByte(text, b);
    return text;
}

std::optional<Byte> escapedByteAt(std::string_view text) {
    // Reads only the first three characters of the text, and accepts upper-case digits only, so
    // "\1b" is refused.
    if (text.size() < 3 || text[0] != '\\') return std::nullopt;
    const int high = hexDigitValue(text[1], false);
    const int low = hexDigitValue(text[2], false);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<Byte>(16 * high + low);
}

std::string escapeUnprintable(std::span<const Byte> bytes) {
    std::string text;
    for (Byte b : bytes) {
        // Every byte from 0x80 up is escaped on its own, so multi-byte UTF-8 shows up as a row of
        // escapes.
        if (b >= 0x20 && b <= 0x7F) {
            text += static_cast<char>(b);
        } else {
            text += escapeByte(b);
        }
    }
    return text;
}

std::string shownText(std::string_view text) {
    std::string shown;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t cp = 0;
        // Broken bytes are escaped one at a time. Characters that isControlCharacter accepts are
        // escaped by value. Valid sequences are copied with their original bytes.
        if (!decodeOne(text, pos, cp)) {
            shown += escapeByte(static_cast<Byte>(text[start]));
        } else if (isControlCharacter(cp)) {
            shown += escapeByte(static_cast<Byte>(cp));
        } else {
            shown += text.substr(start, pos - start);
        }
    }
    return shown;
}

std::string shownExcerpt(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    std::size_t shown = 0;
    // Counts up to `limit` units, where each decoded sequence or stray byte is one unit. With
    // limit 3, "abcdef" becomes "abc ... (6 characters)".
    while (pos < text.size() && shown < limit) {
        char32_t cp = 0;
        decodeOne(text, pos, cp);
        ++shown;
    }
    // When the whole text fits within the limit, it is shown with no count.
    if (pos >= text.size()) return shownText(text);
    return shownText(text.substr(0, pos)) + sfmt(" ... (%zu characters)", utf8Length(text));
}

std::optional<int> decimalValue(std::string_view word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::size_t firstSignificant = word.find_first_not_of('0');
    if (firstSignificant == std::string_view::npos) return 0;
    // More than nine significant digits gives -1, so stoi never overflows an int. "0042" gives 42,
    // and "1234567890" gives -1.
    if (word.size() - firstSignificant > 9) return -1;
    return std::stoi(std::string(word.substr(firstSignificant)));
}

std::string asciiLowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Only A to Z change. Bytes from 0x80 up are left alone, so UTF-8 passes through
        // unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string shellWord(std::string_view text) {
    const auto literal = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
    };
    // Empty text always gets quotes, giving ''.
    if (!text.empty() && std::ranges::all_of(text, literal)) return std::string(text);
    std::string quoted = "'";
    // Each ' becomes '\'', which closes the quote, adds an escaped quote and opens the quote
    // again. So it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> splitLabelLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    // All break characters are ASCII except NEL, whose UTF-8 form is C2 85.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\v' || c == '\f' || c == '\x1C' || c == '\x1D' || c == '\x1E') {
            breakLength = 1;
        } else if (c == '\r') {
            // CR LF counts as one break, not two.
            breakLength = text.compare(i, 2, "\r\n") == 0 ? 2 : 1;
        } else if (text.compare(i, 2, "\xC2\x85") == 0) {
            breakLength = 2;
        }
        if (breakLength == 0) {
            current += c;
            continue;
        }
        lines.push_back(std::move(current));
        current.clear();
        // Moves past the rest of a two-byte break, because the loop adds the last one.
        i += breakLength - 1;
    }
    // A trailing break leaves no empty last line: "a\n" gives ["a"], while "a\n\nb" gives ["a",
    // "", "b"]. Empty text gives no lines.
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

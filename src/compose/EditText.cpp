#include "compose/EditText.h"

#include <algorithm>
#include <optional>

#include "compose/EditFileBuilder.h"
#include "support/textutil.h"
#include "handlers/zarnHandler_edit.h"

namespace {

constexpr std::size_t kType2LineLength = 62;
constexpr std::string_view kType1Header = "* FILE = ";
constexpr std::string_view kType2Header = "*FILE = ";
constexpr std::size_t kNameLength = 8;
// Header-line lengths (the offset byte) that the lister shows.
constexpr std::size_t kShortestHeader = 0x16;
constexpr std::size_t kLongestHeader = 0x1A;

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// The stored bytes of one listed line.
std::string lineBytes(std::string_view utf8, bool type1, std::size_t lineNumber) {
    const std::optional<std::string> latin1 = utf8ToLatin1(utf8);
    if (!latin1) throw EditTextError("a character outside Latin-1 cannot be stored", lineNumber);
    std::string bytes;
    const std::string_view text = *latin1;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (const std::optional<Byte> b = escapedByteAt(text.substr(at)); b && editListsEscaped(*b, type1)) {
            bytes += static_cast<char>(*b);
            at += 2;
            continue;
        }
        if (c == '\t') {
            bytes += static_cast<char>(editTab(type1));
        } else if (static_cast<Byte>(c) == kEditEndByte) {
            throw EditTextError("the byte 0x03 ends an EDIT file's text and cannot stand in a line", lineNumber);
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// The header line's length (the offset byte), if `bytes` are a "type1" header
// line's: "* FILE = ", a name of 8 characters, blanks, 0x16 to 0x1A characters
// in all after the "* ". A header line whose trailing blanks an editor has
// stripped (down to a shorter name) has the shortest length.
std::optional<std::size_t> headerLength(std::string_view bytes) {
    if (!bytes.starts_with(kType1Header)) return std::nullopt;
    const std::size_t length = bytes.size() - 2;
    if (length > kLongestHeader) return std::nullopt;
    const std::string_view after = bytes.substr(std::min(bytes.size(), kType1Header.size() + kNameLength));
    if (after.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
    return std::max(length, kShortestHeader);
}

// The stored bytes of a first line in a form, or none when no line of the
// form can hold it.
std::string firstLineBytes(std::string_view line, bool type1) {
    try {
        return lineBytes(line, type1, 1);
    } catch (const EditTextError&) {
        return {};
    }
}

// The header line's length, if `line` is a "type1" header line as the lister
// shows it. The listing of `name`'s own header line is known exactly; for any
// other name, the lister writes letters from 0x81 up in the escape form, and a
// backslash and two hexadecimal digits stand for themselves.
std::optional<std::size_t> type1HeaderLength(std::string_view line, std::string_view name) {
    for (std::size_t length = kShortestHeader; length <= kLongestHeader; ++length) {
        const std::vector<Sector> header = EditFileBuilder::type1(name, static_cast<Byte>(length)).sectors();
        if (ZarnHandler_edit().listBlocks(viewsOf(header), Options{}).front() == line) return length;
    }
    if (const std::optional<std::size_t> length = headerLength(firstLineBytes(line, true))) return length;
    return headerLength(line);
}

bool isType2Header(std::string_view line) {
    const auto header = [](std::string_view bytes) {
        return bytes.starts_with(kType2Header) && bytes.size() <= kType2Header.size() + kNameLength;
    };
    return header(firstLineBytes(line, false)) || header(line);
}

}  // namespace

std::vector<Sector> editFileFromText(std::string_view name, std::string_view text) {
    std::vector<std::string_view> lines = splitLines(text);
    std::size_t first = 0;  // the first line that is text, not the header line
    bool type1 = true;
    std::optional<EditFileBuilder> file;
    if (!lines.empty() && isType2Header(lines[0])) {
        file = EditFileBuilder::type2(name);
        first = 1;
        type1 = false;
    } else if (const std::optional<std::size_t> length =
                   lines.empty() ? std::nullopt : type1HeaderLength(lines[0], name)) {
        file = EditFileBuilder::type1(name, static_cast<Byte>(*length));
        first = 1;
    } else {
        file = EditFileBuilder::type1(name);
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::string bytes = lineBytes(lines[i], type1, i + 1);
        // A "type2" string is filled out with blanks, and its trailing blanks
        // and tabs are not listed: the line ends at its last character.
        if (!type1) bytes.erase(bytes.find_last_not_of(std::string{' ', static_cast<char>(kEditType2Tab)}) + 1);
        if (!type1 && bytes.size() > kType2LineLength) {
            throw EditTextError(sfmt("a line of a \"type2\" file holds at most %zu characters", kType2LineLength), i + 1);
        }
        file->line(bytes);
    }
    return file->sectors();
}

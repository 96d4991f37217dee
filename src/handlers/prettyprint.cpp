// The BASIC-2 LISTD layout: one statement per output line, long statements wrapped.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/textutil.h"
#include "handlers/zarnHandler_basic.h"

namespace {

constexpr std::string_view kContinuation = "   : ";
constexpr std::string_view kWrapIndent = "     ";
constexpr std::size_t kNumberDigits = 4;
constexpr int kNarrowestIndentedWidth = 7;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset at which character `n` of UTF-8 text begins, or the text's size.
std::size_t charOffset(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuationByte(text[i])) continue;
        if (seen == n) return i;
        ++seen;
    }
    return text.size();
}

// Emits one output line, cut into pieces of at most `width` characters.
void emitWrapped(std::string line, std::size_t width, std::vector<std::string>& out) {
    const std::string_view indent = width >= kNarrowestIndentedWidth ? kWrapIndent : std::string_view{};
    while (utf8Length(line) > width) {
        const std::size_t cut = charOffset(line, width);
        out.push_back(line.substr(0, cut));
        line = std::string(indent) + line.substr(cut);
    }
    out.push_back(std::move(line));
}

std::size_t offsetOrEnd(std::string_view text, std::size_t pos) { return pos == std::string_view::npos ? text.size() : pos; }

// Length of the statement at the start of `rest`: up to the first colon that
// stands outside string literals, remarks running to their colon, and image
// statements (in BASIC-2) to the end of the line.
std::size_t statementEnd(std::string_view rest, bool basic2) {
    if (rest.starts_with("REM ")) return offsetOrEnd(rest, rest.find(':'));
    if (rest.starts_with('%')) return basic2 ? rest.size() : offsetOrEnd(rest, rest.find(':'));
    std::size_t e = 0;
    for (;;) {
        const std::size_t mark = rest.find_first_of(":\"", e);
        if (mark == std::string_view::npos || rest[mark] == ':') return offsetOrEnd(rest, mark);
        const std::size_t close = rest.find('"', mark + 1);
        if (close == std::string_view::npos) return rest.size();  // an open literal runs to the end
        e = close + 1;
    }
}

// prettyprint's lines, appended to `lines`: a listing laid out whole fills
// one list, not a list for each of its lines.
void appendPrettyprinted(std::string_view origline, int width, bool basic2, std::vector<std::string>& lines) {
    if (width < 1) throw std::invalid_argument("the pretty printer needs a width of at least 1");

    // Optional blanks, one to four digits, then the rest; the rest holds no line
    // feed, except one that ends the line and is left out.
    const std::size_t numberStart = offsetOrEnd(origline, origline.find_first_not_of(' '));
    std::size_t numberEnd = numberStart;
    while (numberEnd < origline.size() && numberEnd - numberStart < kNumberDigits && origline[numberEnd] >= '0' &&
           origline[numberEnd] <= '9') {
        ++numberEnd;
    }
    std::string_view rest = origline.substr(numberEnd);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    if (numberEnd == numberStart || rest.find('\n') != std::string_view::npos) {
        lines.emplace_back(origline);
        return;
    }

    // The number in four digits, leading zeros added: "0010 ".
    std::string line(kNumberDigits - (numberEnd - numberStart), '0');
    line.append(origline.substr(numberStart, numberEnd - numberStart)).append(1, ' ');
    if (rest.starts_with(' ')) rest.remove_prefix(1);

    while (!rest.empty()) {
        const std::size_t blanks = offsetOrEnd(rest, rest.find_first_not_of(' '));
        line.append(rest.substr(0, blanks));
        rest.remove_prefix(blanks);
        // Blanks up to the end of the line are no statement: nothing is emitted,
        // as for a line that ends in a colon.
        if (rest.empty()) break;
        // An empty statement (the rest begins with a colon) is emitted as its
        // number or continuation prefix alone; the colon then opens the next one.
        const std::size_t e = statementEnd(rest, basic2);
        line.append(rest.substr(0, e));
        emitWrapped(std::move(line), static_cast<std::size_t>(width), lines);
        rest.remove_prefix(e);
        if (rest.starts_with(':')) {
            rest.remove_prefix(1);
            line = std::string(kContinuation);
            if (rest.starts_with(' ')) rest.remove_prefix(1);
        }
    }
}

}  // namespace

std::vector<std::string> prettyprint(std::string_view origline, int width, bool basic2) {
    std::vector<std::string> lines;
    appendPrettyprinted(origline, width, basic2, lines);
    return lines;
}

std::vector<std::string> prettyListing(const std::vector<std::string>& lines) {
    std::vector<std::string> laidOut;
    laidOut.reserve(lines.size());
    for (const std::string& line : lines) appendPrettyprinted(line, 78, true, laidOut);
    return laidOut;
}

/*
 * Draws a one-line progress report on standard error. advance limits redraws to one per
 * kRedrawInterval and rewrites the line in place with a carriage return and an erase-to-end
 * escape. It sets shown_ once something is on screen. suspend, finish and the destructor all go
 * through clear, which erases only while shown_ is set, so clearing twice writes nothing.
 */
#include "shelf/progressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "support/format.h"
#include "support/textutil.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::size_t terminalWidth() {
    winsize size{};
    // Falls back to 80 columns when standard error is not a terminal or reports a width of 0.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The last `width` characters of UTF-8 text, with "..." in front when cut.
std::string tail(const std::string& text, std::size_t width) {
    const std::vector<char32_t> characters = utf8CodePoints(text);
    if (characters.size() <= width) return text;
    std::string shown = "...";
    // The dots take 3 of the width and the last width - 3 characters follow them; advance never
    // passes less than 3, so the subtraction cannot wrap.
    for (std::size_t i = characters.size() - (width - 3); i < characters.size(); ++i) {
        shown += codePointToUtf8(characters[i]);
    }
    return shown;
}

}  // namespace

// lastDrawn_ starts one interval before start_, so the first advance draws at once instead of
// waiting 100 ms.
ProgressLine::ProgressLine(bool enabled, std::size_t total)
    : enabled_(enabled && terminalAvailable()),
      sharesTerminal_(isatty(STDOUT_FILENO) != 0),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_ - kRedrawInterval) {}

ProgressLine::~ProgressLine() { finish(); }

bool ProgressLine::terminalAvailable() { return isatty(STDERR_FILENO) != 0; }

void ProgressLine::advance(std::size_t done, const std::string& current) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < kRedrawInterval) return;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string counts =
        sfmt("zarnshelf: %zu/%zu files, %.0f/s, ", done, total_, seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
    // room keeps the line one column short of the width, and drops to 3 when the counts leave
    // fewer than five columns. Example: a width of 80 and counts of 40 characters leave 39 for the
    // path.
    const std::size_t width = terminalWidth();
    // One character short of the width, so that the line never wraps.
    const std::size_t room = width > counts.size() + 4 ? width - counts.size() - 1 : 3;
    // Standard output is flushed first so that anything it has buffered lands before the progress
    // line, not on top of it.
    std::fflush(stdout);
    std::fprintf(stderr, "\r%s%s\033[K", counts.c_str(), tail(shownText(current), room).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::suspend(bool toError) {
    // When standard output is not a terminal and the caller writes only there, the line stays
    // drawn.
    if (sharesTerminal_ || toError) clear();
}

void ProgressLine::finish() { clear(); }

void ProgressLine::clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

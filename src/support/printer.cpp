#include "support/printer.h"

#include <cerrno>
#include <cstring>

#include "support/interrupt.h"

namespace {
Printer standardOutput(stdout);
Printer* current = &standardOutput;
}  // namespace

OutputError::OutputError(std::string target, int code, bool standardOutput)
    : std::runtime_error("Couldn't write to " + target + ": " + std::strerror(code)), target_(std::move(target)),
      code_(code), standardOutput_(standardOutput) {}

void Printer::line(std::string_view text) {
    if (pollsInterrupt_) checkInterrupt();
    this->text(text);
    std::fputc('\n', file_);
    checkWritten();
}

void Printer::text(std::string_view text) {
    // An empty view may hold no pointer at all, which fwrite must not be given.
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
    checkWritten();
}

void Printer::flush() {
    std::fflush(file_);
    checkWritten();
}

void Printer::checkWritten() {
    if (!std::ferror(file_)) return;
    // The check follows every call, so errno still tells why the write failed.
    const int code = errno != 0 ? errno : EIO;
    std::clearerr(file_);
    // An interrupt that came while a write waited (on a full pipe) cut the
    // write short: the command is abandoned as the user asked, and the
    // destination did not fail.
    if (code == EINTR && pollsInterrupt_) checkInterrupt();
    throw target_ ? OutputError(*target_, code) : OutputError::onStandardOutput(code);
}

Printer& out() { return *current; }

OutputRedirect::OutputRedirect(std::FILE* file, std::string target)
    : own_(std::in_place, file, true, std::move(target)), previous_(current) {
    current = &*own_;
}

OutputRedirect::OutputRedirect(Printer& printer) : previous_(current) { current = &printer; }

OutputRedirect::~OutputRedirect() { current = previous_; }

#include "disk/printer.h"

#include "disk/interrupt.h"

namespace {
Printer standardOutput(stdout);
Printer* current = &standardOutput;
}  // namespace

void Printer::line(std::string_view text) {
    if (pollsInterrupt_) checkInterrupt();
    this->text(text);
    std::fputc('\n', file_);
}

void Printer::text(std::string_view text) {
    // An empty view may hold no pointer at all, which fwrite must not be given.
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
}

void Printer::flush() { std::fflush(file_); }

Printer& out() { return *current; }

OutputRedirect::OutputRedirect(std::FILE* file) : printer_(file), previous_(current) { current = &printer_; }

OutputRedirect::~OutputRedirect() { current = previous_; }

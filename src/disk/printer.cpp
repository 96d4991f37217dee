#include "disk/printer.h"

#include "disk/interrupt.h"

namespace {
Printer commandConsole(stdout);
Printer shellConsole(stdout, false);
Printer* current = &commandConsole;
}  // namespace

void Printer::line(std::string_view text) {
    if (pollsInterrupt_) checkInterrupt();
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
}

void Printer::text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file_);
}

void Printer::flush() { std::fflush(file_); }

Printer& out() { return *current; }

Printer& console() { return shellConsole; }

OutputRedirect::OutputRedirect(std::FILE* file) : printer_(file), previous_(current) { current = &printer_; }

OutputRedirect::~OutputRedirect() { current = previous_; }

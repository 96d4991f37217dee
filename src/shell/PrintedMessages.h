// The shell's sink for what the library says on the way: each line goes to
// the current output destination at once, at the point of the command's
// output where it arises; a technical detail goes to the error stream.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "support/MessageSink.h"
#include "support/printer.h"

class PrintedMessages : public MessageSink {
public:
    void say(std::string_view line) override { out().line(line); }
    void detail(std::string_view line) override {
        out().flush();
        std::fprintf(stderr, "%s\n", std::string(line).c_str());
    }
};

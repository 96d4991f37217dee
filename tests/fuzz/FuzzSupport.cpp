#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "fixture/CapturedOutput.h"
#include "shell/EndOfProgram.h"
#include "shell/commands.h"

namespace fs = std::filesystem;

void quietConsole() {
    static const bool done = [] {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) throw std::system_error(errno, std::generic_category());
        ::close(null);
        return true;
    }();
    (void)done;
}

bool echoing() {
    static const bool echo = std::getenv("ZARN_FUZZ_ECHO") != nullptr;
    return echo;
}

void writeFileBytes(const fs::path& file, std::span<const Byte> bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
}

WorkingFolder::WorkingFolder(const fs::path& folder) : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (previous_ < 0 || ::chdir(folder.c_str()) != 0) throw std::system_error(errno, std::generic_category());
}

WorkingFolder::~WorkingFolder() {
    if (::fchdir(previous_) != 0) std::abort();
    ::close(previous_);
}

CommandOutcome runCommand(Session& session, ZarnDisk& image, const std::string& word,
                          const std::vector<std::string>& args) {
    CommandOutcome outcome;
    CapturedOutput captured;
    try {
        cmdDispatch(session, image, word, args);
    } catch (const EndOfProgram&) {
    } catch (const std::exception& failure) {
        outcome.failed = true;
        outcome.failure = failure.what();
    }
    outcome.output = captured.text();
    if (echoing()) {
        std::fprintf(stderr, "> %s\n", shownCommand(word, args).c_str());
        std::fwrite(outcome.output.data(), 1, outcome.output.size(), stderr);
        if (outcome.failed) std::fprintf(stderr, "!! failure escaped: %s\n", outcome.failure.c_str());
    }
    return outcome;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

void finding(const std::string& property, const std::string& detail) {
    // The detail may hold any byte, NULs too.
    std::fprintf(stderr, "\n==== fuzz finding: %s\n", property.c_str());
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fprintf(stderr, "\n====\n");
    std::fflush(stderr);
    std::abort();
}

std::string shownCommand(const std::string& word, const std::vector<std::string>& args) {
    std::string line = word;
    for (const std::string& arg : args) {
        const bool plain = !arg.empty() && arg.find_first_of(" \t\"") == std::string::npos;
        line += plain ? " " + arg : " \"" + arg + "\"";
    }
    return line;
}

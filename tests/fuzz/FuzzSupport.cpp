/*
 * Shared helpers for the fuzz targets. quietConsole, echoing and scratchFolder each compute their
 * state once through a function-local static. runCommand captures one dispatched command's output
 * and any exception that escapes it, and finding prints a broken property and aborts.
 */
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
#include "fixture/TempDir.h"
#include "shell/EndOfProgram.h"
#include "shell/commands.h"

namespace fs = std::filesystem;

void quietConsole() {
    // If opening or redirecting throws, the static stays uninitialised and the next call tries
    // again. Standard output is flushed first, so text already buffered goes out before the
    // redirect.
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

const TempDir& scratchFolder() {
    static const TempDir scratch;
    return scratch;
}

void writeFileBytes(const fs::path& file, std::span<const Byte> bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
}

// A descriptor of the current folder is kept so that the destructor can return to it with fchdir
// without knowing its path.
WorkingFolder::WorkingFolder(const fs::path& folder) : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (previous_ < 0 || ::chdir(folder.c_str()) != 0) throw std::system_error(errno, std::generic_category());
}

WorkingFolder::~WorkingFolder() {
    // A destructor cannot throw, and staying in the wrong folder would send later files elsewhere,
    // so a failed return aborts.
    if (::fchdir(previous_) != 0) std::abort();
    ::close(previous_);
}

CommandOutcome runCommand(Session& session, ZarnDisk& image, const std::string& word,
                          const std::vector<std::string>& args) {
    CommandOutcome outcome;
    // The capture starts before dispatch and its text is read afterwards, so it holds everything
    // the command printed, even when the command fails.
    CapturedOutput captured;
    try {
        // An end-of-program request counts as an ordinary outcome. Exceptions not derived from
        // std::exception are not caught here.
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

void finding(const std::string& property, const std::string& detail) {
    // The detail may hold any byte, NULs too.
    std::fprintf(stderr, "\n==== fuzz finding: %s\n", property.c_str());
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fprintf(stderr, "\n====\n");
    // abort does not flush stdio streams, so the report is flushed first.
    std::fflush(stderr);
    std::abort();
}

std::string shownCommand(const std::string& word, const std::vector<std::string>& args) {
    std::string line = word;
    for (const std::string& arg : args) {
        // An empty argument, or one holding a blank, tab or double quote, is shown in double
        // quotes, so word with {"A B", "C"} gives word "A B" C.
        const bool plain = !arg.empty() && arg.find_first_of(" \t\"") == std::string::npos;
        line += plain ? " " + arg : " \"" + arg + "\"";
    }
    return line;
}

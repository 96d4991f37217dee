// What the fuzz targets share besides the test fixture's captured output: a
// scratch folder and image files written into it, commands run with
// their output captured, the checks made on every output, and the way a
// broken property is reported (a message and an abort, which the fuzzer takes
// as a finding and saves the input for).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/zarnTypes.h"

class TempDir;
class ZarnDisk;
struct Session;

// Sends standard output (the shell's console) to /dev/null, once: the fuzzer
// reports on standard error. With ZARN_FUZZ_ECHO set, every command and its
// output are written to standard error instead, to follow a reproducer.
void quietConsole();
bool echoing();

// The target's scratch folder, made on the first call and kept for the run.
const TempDir& scratchFolder();

// Replaces the file's contents with the bytes.
void writeFileBytes(const std::filesystem::path& file, std::span<const Byte> bytes);

// Makes `folder` the working folder until the guard ends, so that commands
// can name images in it without a "/".
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    int previous_;
};

// The outcome of one command: its output, and the description of the failure
// that escaped the command, if one did (an end-of-program request is none).
struct CommandOutcome {
    std::string output;
    bool failed = false;
    std::string failure;
};
// Dispatches one command as the shell does after splitting its line.
CommandOutcome runCommand(Session& session, ZarnDisk& image, const std::string& word,
                          const std::vector<std::string>& args);

// Reports a broken property with what shows it, then aborts.
[[noreturn]] void finding(const std::string& property, const std::string& detail);

// The command line as a user would type it, for messages.
std::string shownCommand(const std::string& word, const std::vector<std::string>& args);

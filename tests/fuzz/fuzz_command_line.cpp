// Fuzz target: a typed command line, split into words and run on a fixed
// two-platter image the way the shell runs it (without the redirection,
// which would write files).
//
// Properties: splitting is stable (the words, each put in double quotes,
// split back into the same words), no failure escapes a command to the
// shell's catch-all, and a line of valid UTF-8 gets output of valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk/ZarnDisk.h"
#include "support/textutil.h"
#include "fixture/CapturedOutput.h"
#include "fixture/TempDir.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SampleImages.h"
#include "shell/Session.h"
#include "shell/commandLine.h"
#include "shell/commands.h"

namespace {

// A word that names a file outside the scratch folder, or could block on one
// (a device, a pipe): only names in the folder, with an optional platter.
bool namesOnlyScratchFiles(const std::string& word) {
    const std::size_t slash = word.find('/');
    return slash == std::string::npos || word.find_first_not_of("0123456789", slash + 1) == std::string::npos;
}

// The commands known to touch no file; compare reads only the images its
// words name. Any other command (save, or one added later) is left out, since
// it might write files; an unknown word runs, for its message.
bool safeToRun(const std::string& word, const std::vector<std::string>& args) {
    static const std::set<std::string> kTouchNoFile = {"cat",  "check", "scan", "dump",  "exit", "help",   "index",
                                                       "list", "listd", "meta", "label", "wp",   "platter"};
    const std::string name = word.substr(0, word.find('/'));
    if (name == "compare") return std::all_of(args.begin(), args.end(), namesOnlyScratchFiles);
    const auto alias = cmdSetAliases().find(name);
    const std::string primary = alias != cmdSetAliases().end() ? alias->second->name() : name;
    return kTouchNoFile.contains(primary.substr(0, primary.find('|'))) ||
           (!cmdSet().contains(name) && alias == cmdSetAliases().end());
}

void loadSample(ZarnDisk& image) {
    const WorkingFolder inFolder(scratchFolder().path());
    NoMessages unread;
    image.read("sample.zarn", unread);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quietConsole();
    registerAllCommands();
    sampleLibrary().writeTo(scratchFolder() / "sample.zarn");
    sampleLibraryChanged().writeTo(scratchFolder() / "other.zarn");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> words = splitCommandLine(line);

    std::string quoted;
    for (const std::string& word : words) quoted += "\"" + word + "\" ";
    if (splitCommandLine(quoted) != words) finding("splitting the quoted words gave other words", quoted);
    if (words.empty()) return 0;

    // The shell takes everything from the first redirection operator on as the redirection.
    const auto redirection = std::find_if(words.begin() + 1, words.end(),
                                          [](const std::string& w) { return w == ">" || w == ">>" || w == "|"; });
    const std::string word = asciiLowercase(words.front());
    const std::vector<std::string> args(words.begin() + 1, redirection);
    if (!safeToRun(word, args)) return 0;

    // Commands may change the image in memory: each line starts from the sample.
    static std::optional<ZarnDisk> image;
    if (!image || image->isDirty()) loadSample(image.emplace());
    Session session;
    session.basename = "zarnutil";
    const WorkingFolder inFolder(scratchFolder().path());
    const CommandOutcome outcome = runCommand(session, *image, word, args);
    if (outcome.failed) {
        finding("a failure reached the catch-all",
                std::string(line) + "\n" + outcome.failure + "\n-- output:\n" + outcome.output);
    }
    if (isValidUtf8(line) && !isValidUtf8(outcome.output)) {
        finding("output that is not UTF-8 for a line that is", std::string(line) + "\n-- output:\n" + outcome.output);
    }
    return 0;
}

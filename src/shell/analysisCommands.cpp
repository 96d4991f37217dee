/*
 * Runs the three analysis commands (check, scan and compare) on the open image. Each one checks
 * its words first and rejects any it does not take. It then hands a PrintedMessages sink to the
 * analysis routine, so findings print as they arise, and turns the outcome into the session's exit
 * status. Compare may open a second image for the length of one command. It reads its second side
 * from the first word that is not a flag, and it validates the platter number against whichever
 * image that word selects.
 */
#include "shell/analysisCommands.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "analysis/check.h"
#include "analysis/compare.h"
#include "analysis/scan.h"
#include "disk/ZarnDisk.h"
#include "support/interrupt.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "shell/PrintedMessages.h"
#include "shell/Session.h"

namespace {

// The second side as typed: an image name (maybe empty: the open image) and a
// platter number.
struct SecondSideWord {
    std::string imageName;
    long platter = 1;  // as typed, from 1; a number too long for a platter saturates
};

// The error_code overload keeps a failed lookup from throwing, so such a path just counts as
// absent; a directory never counts as a file.
bool namesExistingFile(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(path, ignored);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The whole word when it names an existing file; else, when it ends in "/"
// and digits, the image name before them and the platter they give; else the
// whole word. A word ending in "/" alone names nothing.
std::optional<SecondSideWord> parseSecondSide(const std::string& word) {
    // An existing file wins over the slash reading, so a file literally named "disk/2" is opened
    // whole rather than read as platter 2 of "disk".
    if (!word.empty() && namesExistingFile(word)) return SecondSideWord{word};
    const std::size_t slash = word.rfind('/');
    // With no slash at all, e.g. "b.zarn", the word is an image name and the platter stays at its
    // default of 1.
    if (slash == std::string::npos) return SecondSideWord{word};
    const std::string digits = word.substr(slash + 1);
    // A trailing "/" with nothing after it gives no side at all, which the caller rejects.
    if (digits.empty()) return std::nullopt;
    // Anything but digits after the last slash, e.g. "dir/b.zarn", makes the whole word a path.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return SecondSideWord{word};
    // An empty image name here, as in "/2", means the open image; the platter starts at 0 so the
    // digits can accumulate into it.
    SecondSideWord side{word.substr(0, slash), 0};
    constexpr long kBeyondEveryPlatter = 1000000;
    // Clamping at each step keeps long from overflowing: "/99999999999" ends at 1000000, which the
    // caller's upper-bound check then refuses. "b.zarn/12" gives platter 12.
    for (const char digit : digits) side.platter = std::min(side.platter * 10 + (digit - '0'), kBeyondEveryPlatter);
    return side;
}

}  // namespace

std::string cmdCheck::longHelp() const {
    return "check\n"
           "    Inspect the disk and file data structures and report any integrity issues.\n"
           "    However, if problems are found, nothing is fixed.";
}

// Takes no arguments; the exit status becomes 2 only when the check fails and nothing worse was
// recorded.
void cmdCheck::doCommand(ZarnDisk& image, const Platters& platters, const Args& args) {
    if (!args.empty()) {
        rejectArguments();
        return;
    }
    PrintedMessages findings;
    // Findings print through the sink while the check runs, so the verdict line comes after them.
    const bool failed = checkPlatters(image, platters, session().handlers, findings);
    out().line(failed ? "Failed sanity check" : "Looks OK");
    if (failed) session().foundProblem();
}

std::string cmdScan::longHelp() const {
    return "scan\n"
           "scan -all\n"
           "scan -bad\n"
           "    This scans the disk, ignoring the catalog, and attempts to identify program\n"
           "    files based on sector contents, not the catalog.  If -all is specified,\n"
           "    it will also report program fragments -- things which look like parts of\n"
           "    programs, but which aren't fully valid.  Once identified, such fragments\n"
           "    can be displayed using the 'list <start> <end>' command.  Finally, -bad\n"
           "    specifies that only incomplete program fragments should be listed.";
}

void cmdScan::doCommand(ZarnDisk& image, const Platters& platters, const Args& args) {
    ScanShow show = ScanShow::whole;
    std::size_t next = 0;
    // "-all" and "-bad" combine only in this order, and then act as "-bad".
    if (next < args.size() && args[next] == "-all") {
        show = ScanShow::all;
        ++next;
    }
    if (next < args.size() && args[next] == "-bad") {
        show = ScanShow::fragments;
        ++next;
    }
    if (next < args.size()) {
        rejectArguments();
        return;
    }
    PrintedMessages report;
    reportScan(image, platters, show, report);
}

std::string cmdCompare::longHelp() const {
    return "compare[/<platter>] /<platter> [-v|-verbose|-c|-context] [<wildcard list>]\n"
           "compare[/<platter>] disk2.zarn[/<platter>] [-v|-verbose|-c|-context] [<wildcard list>]\n"
           "\n"
           "    In the first form, the files of two different platters of the same disk\n"
           "    are compared.  For this to make any sense, the disk must be multiplatter.\n"
           "    Files that appear on one platter and not the other are reported, files\n"
           "    with the same name but mismatch are reported, and files with the same\n"
           "    name and match exactly are also reported.  If a <wildcard list> is given,\n"
           "    only files matching the list will be considered for comparison.\n"
           "\n"
           "    In the second form, the files from two platters on two different disks\n"
           "    are compared, again with an optional file wildcard list.  The second\n"
           "    /<platter> specifier is optional, and defaults to platter 1.  For either\n"
           "    disk, the /<platter> specifier is not meaningful for single platter disks.\n"
           "\n"
           "    The -v or -verbose flag will indicate the first line where files\n"
           "    mismatch, if they are program files.\n"
           "\n"
           "    The -c or -context flag will produce a context diff of the files,\n"
           "    if they are program files.";
}

void cmdCompare::doCommand(ZarnDisk& image, const Platters& platters, const Args& args) {
    // The first side must be exactly one platter; several platters cannot be paired with the
    // single second side.
    if (args.empty() || platters.size() > 1) {
        rejectArguments();
        return;
    }
    CompareDetail detail = CompareDetail::none;
    std::vector<std::string> words;
    // Flags may stand anywhere among the words, and the last detail flag wins.
    for (const std::string& arg : args) {
        if (arg == "-v" || arg == "-verbose") {
            detail = CompareDetail::firstMismatch;
        } else if (arg == "-c" || arg == "-context") {
            detail = CompareDetail::diff;
        } else {
            words.push_back(arg);
        }
    }
    // The first remaining word is the second side; every word after it is a wildcard.
    const std::optional<SecondSideWord> secondSide = words.empty() ? std::nullopt : parseSecondSide(words.front());
    if (!secondSide) {
        rejectArguments();
        return;
    }

    // A second image lives for this command only.
    std::optional<ZarnDisk> other;
    if (!secondSide->imageName.empty()) {
        try {
            PrintedMessages messages;
            // The image is built in place inside the optional, so it lives only until this command
            // returns.
            other.emplace().read(secondSide->imageName, messages);
        } catch (const Interrupted&) {
            // An interrupt is passed on to the caller; any other failure to read becomes a
            // refusal.
            throw;
        } catch (const std::exception&) {
            refuse("Couldn't open \"" + secondSide->imageName + "\" as a Zarn image");
            return;
        }
    }
    ZarnDisk& second = other ? *other : image;
    // The upper bound is checked first, so a saturated platter number is reported as too large.
    if (secondSide->platter > second.numPlatters()) {
        refuse(sfmt("The second platter specifier is greater than %d", second.numPlatters()));
        return;
    }
    // "/0" leaves platter 0, which this check refuses.
    if (secondSide->platter < 1) {
        refuse("The second platter specifier must be at least 1");
        return;
    }
    // Convert to 0-based; platter 1 becomes 0.
    const int secondPlatter = static_cast<int>(secondSide->platter) - 1;
    // The same platter is refused only within one image; the same number on a second image is
    // allowed.
    if (!other && secondPlatter == platters.front()) {
        refuse("Please specify two different platters of this disk");
        return;
    }
    PrintedMessages report;
    const CompareResult result = compareFiles(image, platters.front(), second, secondPlatter, detail,
                                              std::vector<std::string>(words.begin() + 1, words.end()), report);
    // "Could not" sets status 1, while "different" sets 2 only if nothing has been recorded yet.
    if (result == CompareResult::couldNot) session().couldNot();
    if (result == CompareResult::different) session().foundProblem();
}

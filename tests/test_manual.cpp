// The manual pages: they render without a warning; zarnutil's names every
// command word and alias of the program's command table, zarnfs's every
// command and option that its help names; and the installation puts the
// programs and the pages where the README says.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"
#include "shell/commands.h"

namespace fs = std::filesystem;

namespace {

// Checks the manual pages in the source tree's man folder with outside tools and against the
// programs themselves. runShell runs each command line through the shell and collects its merged
// output and exit status. The render check feeds every page to groff and mandoc. The alias check
// renders zarnutil.1 to plain text, cuts out each command's entry with commandEntry and searches
// it with hasWord. The option check looks for each command's --help options in the page source.
// The install check runs the CMake install into a staging folder and compares the installed
// programs' versions and pages with the sources.
const fs::path kManualPage = fs::path(ZARN_SOURCE_DIR) / "man" / "zarnutil.1";
const fs::path kZarnfsPage = fs::path(ZARN_SOURCE_DIR) / "man" / "zarnfs.1";
const fs::path kZarnshelfPage = fs::path(ZARN_SOURCE_DIR) / "man" / "zarnshelf.1";

struct CommandOutput {
    std::string text;  // standard output and standard error together
    // Stays -1 when popen fails or the shell did not exit normally, for example when a signal
    // killed it, so neither case can pass for exit status 0.
    int status = -1;
};

CommandOutput runShell(const std::string& commandLine) {
    CommandOutput result;
    // Appending 2>&1 sends standard error into the same pipe, so warnings from groff or mandoc end
    // up in text, which the render check requires to be empty.
    std::FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) result.text.append(chunk, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The single quotes keep the shell from splitting or expanding paths that contain spaces.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The cast to unsigned char keeps bytes above 0x7F from reaching isalnum as negative values; only
// letters and digits count, so a hyphen, comma or space bounds a word.
bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// True when `word` stands in `text` with no letter or digit next to it.
bool hasWord(std::string_view text, std::string_view word) {
    // Every occurrence is tried, searching again from one past the last: for "ls" in "als ls",
    // index 1 fails on the 'a' before it and index 4 passes.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool before = at == 0 || !isWordCharacter(text[at - 1]);
        const bool after = at + word.size() == text.size() || !isWordCharacter(text[at + word.size()]);
        if (before && after) return true;
    }
    return false;
}

// The entry of a command in the rendered COMMANDS section: from the line
// that begins with its name, at the tags' indentation, to the next tag.
std::string commandEntry(const std::string& section, const std::string& name) {
    const std::string tagIndent = "\n       ";
    for (std::size_t at = section.find(tagIndent + name); at != std::string::npos;
         at = section.find(tagIndent + name, at + 1)) {
        // This index is at most size(), where std::string yields '\0', which is no word character,
        // so a name at the very end of the section still counts.
        const char next = section[at + tagIndent.size() + name.size()];
        if (isWordCharacter(next)) continue;  // "list" is not the tag of "listd"
        std::size_t end = at + 1;
        // Body lines are indented deeper than tags, so their character after the seven spaces is
        // another space and the loop skips them. Example: starting from "\n       list\n
        // Shows...", the search passes the body line and stops at "\n       listd".
        do {
            end = section.find(tagIndent, end + 1);
        } while (end != std::string::npos && section[end + tagIndent.size()] == ' ');
        // The entry starts one past the newline; when no later tag exists, it runs to the end of
        // the section.
        return section.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    return {};
}

}  // namespace

TEST(ManualPage, RendersWithoutWarnings) {
    for (const fs::path& manualPage : {kManualPage, kZarnfsPage, kZarnshelfPage}) {
        // -ww turns on every groff warning and -z discards the formatted output, so any printed
        // text at all is a warning.
        const CommandOutput groff = runShell("groff -ww -z -man " + quoted(manualPage));
        EXPECT_EQ(groff.status, 0) << manualPage;
        EXPECT_EQ(groff.text, "");
        const CommandOutput mandoc = runShell("mandoc -T lint -W warning " + quoted(manualPage));
        EXPECT_EQ(mandoc.status, 0) << manualPage;
        EXPECT_EQ(mandoc.text, "");
    }
}

TEST(ManualPage, ZarnfsAndZarnshelfPagesDescribeEveryCommandAndOption) {
    struct Program {
        fs::path page;
        std::string name;
        std::vector<std::string> commands;
        RunResult (*help)(const std::string& command);
    };
    const std::vector<Program> programs = {
        {kZarnfsPage, "zarnfs", {"new", "put", "get", "rm", "mv", "compact", "df"},
         [](const std::string& command) { return runZarnfs({command, "--help"}); }},
        {kZarnshelfPage, "zarnshelf", {"catalog", "find", "dups", "site"},
         [](const std::string& command) { return runZarnshelf({command, "--help"}); }},
    };
    // Matches long options such as --help; single-dash options are not counted.
    const std::regex option("--[a-z-]+");
    for (const Program& program : programs) {
        const std::string page = readFileText(program.page);
        int options = 0;
        for (const std::string& command : program.commands) {
            // The page source must hold a synopsis line such as ".B zarnfs new" and a tagged
            // paragraph ".TP" then ".B new" for each command.
            EXPECT_NE(page.find(".B " + program.name + " " + command + "\n"), std::string::npos)
                << command << " has no synopsis";
            EXPECT_NE(page.find(".TP\n.B " + command + "\n"), std::string::npos) << command << " has no entry";
            const std::string help = program.help(command).out;
            for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
                std::string escaped;
                // In roff source a hyphen is written as backslash-hyphen, so --help is searched
                // for as \-\-help.
                for (char c : it->str()) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
                EXPECT_NE(page.find(escaped), std::string::npos) << command << " " << it->str();
                ++options;
            }
        }
        // Matches are counted with repeats across commands, so zarnfs with seven commands needs
        // more than 21 and zarnshelf with four needs more than 12; this keeps the check from
        // passing when the help texts show few options.
        EXPECT_GT(options, 3 * static_cast<int>(program.commands.size())) << program.name;
    }
}

TEST(ManualPage, DescribesEveryCommandWordAndAlias) {
    registerAllCommands();
    // Plain text, in lines long enough that no name is hyphenated or broken.
    const CommandOutput page = runShell("groff -man -Tutf8 -P-cbou -rLL=300n -rHY=0 " + quoted(kManualPage));
    ASSERT_EQ(page.status, 0) << page.text;
    const std::size_t begin = page.text.find("\nCOMMANDS\n");
    const std::size_t end = page.text.find("\nINTERACTIVE USE\n");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The section runs from the COMMANDS heading up to the INTERACTIVE USE heading, which must
    // come later in the page.
    const std::string section = page.text.substr(begin, end - begin);

    // An empty command table would let the loop below pass without checking anything.
    ASSERT_FALSE(cmdSet().empty());
    for (const auto& [primary, command] : cmdSet()) {
        const std::string entry = commandEntry(section, primary);
        EXPECT_FALSE(entry.empty()) << "no entry for " << primary;
        const std::vector<std::string> names = commandNames(*command);
        // The loop starts at 1 and leaves names[0] out, while the entry itself is looked up by the
        // table key.
        for (std::size_t i = 1; i < names.size(); ++i) {
            EXPECT_TRUE(hasWord(entry, names[i])) << "the entry of " << primary << " lacks its alias " << names[i];
        }
    }
}

TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix) {
    TempDir staging;
    // DESTDIR puts every installed file under the staging folder, so /usr/local/bin becomes
    // staging/usr/local/bin and nothing outside the temporary folder is written.
    const CommandOutput install = runShell("DESTDIR=" + quoted(staging.path()) + " '" ZARN_CMAKE "' --install " +
                                           quoted(ZARN_BINARY_DIR) + " --prefix /usr/local");
    ASSERT_EQ(install.status, 0) << install.text;
    const fs::path program = staging / "usr/local/bin/zarnutil";
    const fs::path page = staging / "usr/local/share/man/man1/zarnutil.1";
    ASSERT_TRUE(fs::exists(program));
    EXPECT_EQ(runShell(quoted(program) + " --version").text, "zarnutil, version 1.14, 2021/06/20\n");
    // The installed page must match the source page byte for byte.
    EXPECT_EQ(readFileText(page), readFileText(kManualPage));
    EXPECT_EQ(runShell(quoted(staging / "usr/local/bin/zarnfs") + " --version").text, "zarnfs 1.0\n");
    EXPECT_EQ(readFileText(staging / "usr/local/share/man/man1/zarnfs.1"), readFileText(kZarnfsPage));
    EXPECT_EQ(runShell(quoted(staging / "usr/local/bin/zarnshelf") + " --version").text, "zarnshelf 1.0\n");
    EXPECT_EQ(readFileText(staging / "usr/local/share/man/man1/zarnshelf.1"), readFileText(kZarnshelfPage));
}

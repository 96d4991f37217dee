// The manual page of zarnfs: it renders without a warning, and it describes
// every command and every option that the program's own help names.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"

namespace {

// Path of the page in the source tree; each of the three tests reads or renders this one file.
const std::filesystem::path kPage = std::filesystem::path(ZARN_SOURCE_DIR) / "man" / "zarnfs.1";

// Standard output and standard error of a shell command line, and its status.
std::pair<std::string, int> runShell(const std::string& commandLine) {
    std::string text;
    // Appending 2>&1 folds standard error into the captured text, so a renderer's warnings count
    // as output.
    std::FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
    const int status = pclose(pipe);
    // A command stopped by a signal gives -1, the same as a pipe that never opened, so either case
    // fails the equality checks below.
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

TEST(ZarnfsManualPage, RendersWithoutWarnings) {
    // Each renderer must print nothing and exit with status 0 for the page to pass.
    EXPECT_EQ(runShell("groff -ww -z -man '" + kPage.string() + "'"), std::make_pair(std::string(), 0));
    EXPECT_EQ(runShell("mandoc -T lint -W warning '" + kPage.string() + "'"), std::make_pair(std::string(), 0));
}

TEST(ZarnfsManualPage, DescribesEveryCommandAndOption) {
    const std::string page = readFileText(kPage);
    const std::regex option("--[a-z-]+");
    int options = 0;
    for (const std::string command : {"new", "put", "get", "rm", "mv"}) {
        EXPECT_NE(page.find(".B zarnfs " + command + "\n"), std::string::npos) << command;
        // Each command needs both its synopsis line and a .TP entry of its own.
        EXPECT_NE(page.find(".TP\n.B " + command + "\n"), std::string::npos) << command << " has no entry";
        const std::string help = runZarnfs({command, "--help"}).out;
        for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
            std::string escaped;
            // Man source writes each hyphen as \-, so an option such as --dry-run is searched for
            // as \-\-dry\-run.
            for (char c : it->str()) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(escaped), std::string::npos) << command << " " << it->str();
            ++options;
        }
    }
    // If the help texts name too few options, the loop above passes with almost nothing checked;
    // this count catches that.
    EXPECT_GT(options, 15);
}

TEST(ZarnfsManualPage, InstallsWithTheProgram) {
    TempDir prefix;
    const auto [output, status] = runShell(std::string("'") + ZARN_CMAKE + "' --install '" + ZARN_BINARY_DIR +
                                           "' --prefix '" + prefix.path().string() + "'");
    ASSERT_EQ(status, 0) << output;
    EXPECT_TRUE(std::filesystem::exists(prefix / "bin" / "zarnfs"));
    // The installed copy must match the source page byte for byte.
    EXPECT_EQ(readFileText(prefix.path() / "share" / "man" / "man1" / "zarnfs.1"), readFileText(kPage));
}

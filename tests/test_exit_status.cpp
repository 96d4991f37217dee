// End-to-end: the exit status of one-shot mode says whether the command did
// what was asked (0), could not (1), or ran and found a problem (2); and the
// requests that a Unix tool answers without an image.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <span>

#include "compose/CatalogBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "fixture/ShellTexts.h"
#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"

namespace {

enum class Variant { plain, changedFile, extraFile, badEntry };

// One platter with two programs, or a variant of it.
ImageBuilder catalogedImage(Variant variant = Variant::plain) {
    ImageBuilder image(1, 64);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 40, 63);
    FileLayout files(cat);
    files.program("GUESS", variant == Variant::changedFile ? "10 PRINT \"OTHER\"\n" : "10 PRINT \"GUESS\"\n", 10);
    files.program("PRIMES", "10 REM PRIMES\n", 20);
    if (variant == Variant::extraFile) files.program("EXTRA", "10 REM EXTRA\n", 30);
    if (variant == Variant::badEntry) cat.add({.start = 50, .end = 45, .name = "BACKWARD"});
    return image;
}

// The images of the table, in one folder where the program runs.
struct Images {
    TempDir dir;
    Images() {
        catalogedImage().writeTo(dir / "good.zarn");
        catalogedImage().writeTo(dir / "copy.zarn");
        catalogedImage(Variant::changedFile).writeTo(dir / "changed.zarn");
        catalogedImage().label("another label").writeTo(dir / "relabelled.zarn");
        catalogedImage(Variant::extraFile).writeTo(dir / "extra.zarn");
        catalogedImage(Variant::badEntry).writeTo(dir / "bad.zarn");
        ImageBuilder bare(1, 16);
        bare.bytes(0, 0, 0, {0x43});
        bare.writeTo(dir / "nocat.zarn");
        std::ofstream(dir / "notes.zarn") << "not an image";
    }
    RunResult run(const std::vector<std::string>& args) const { return runZarnutil(args, {}, {dir.path(), {}}); }
};

// A run of the program in the images' folder: its arguments, what it prints
// on standard output and on standard error, and its exit status.
struct OneShotCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

void expectRuns(const Images& images, std::span<const OneShotCase> cases) {
    for (const OneShotCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        const RunResult result = images.run(c.args);
        EXPECT_EQ(result.out, c.out) << "zarnutil" << shown;
        EXPECT_EQ(result.err, c.err) << "zarnutil" << shown;
        EXPECT_EQ(result.status, c.status) << "zarnutil" << shown;
    }
}

}  // namespace

TEST(ExitStatus, OneShotSaysWhetherTheCommandDidWhatWasAsked) {
    const Images images;
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        // Did what was asked.
        {{"good.zarn", "cat"}, 0},
        {{"good.zarn", "listd", "GUESS"}, 0},
        {{"good.zarn", "dump", "0"}, 0},
        {{"good.zarn", "check"}, 0},
        {{"good.zarn", "compare", "copy.zarn"}, 0},
        {{"good.zarn", "help"}, 0},
        {{"good.zarn", "exit"}, 0},
        {{"good.zarn", "cat", ">", "out.txt"}, 0},
        // Could not: the image.
        {{}, 1},
        {{"nosuch.zarn", "cat"}, 1},
        {{"notes.zarn", "cat"}, 1},
        // Could not: the command word, its platter, its catalog.
        {{"good.zarn", "bogus"}, 1},
        {{"good.zarn", ">", "out.txt"}, 1},  // only a redirection: no command word
        {{"good.zarn", "cat/2"}, 1},
        {{"good.zarn", "cat/x"}, 1},
        {{"nocat.zarn", "cat"}, 1},
        // Could not: wrong arguments.
        {{"good.zarn", "wp", "maybe"}, 1},
        {{"good.zarn", "index", "sideways"}, 1},
        {{"good.zarn", "scan", "-x"}, 1},
        {{"good.zarn", "check", "now"}, 1},
        {{"good.zarn", "compare"}, 1},
        {{"good.zarn", "exit", "now"}, 1},
        {{"good.zarn", "meta", "now"}, 1},
        {{"good.zarn", "help", "a", "b"}, 1},
        {{"good.zarn", "help", "nosuch"}, 1},
        {{"good.zarn", "label", "a", "b"}, 1},
        {{"good.zarn", "label", "\xCE\xA9"}, 1},  // beyond Latin-1
        {{"good.zarn", "platter", "x"}, 1},
        {{"good.zarn", "platter", "5"}, 1},
        {{"good.zarn", "save", "a", "b"}, 1},
        {{"good.zarn", "list"}, 1},
        // Could not: a name or sector range, a second image, a destination.
        {{"good.zarn", "listd", "NOSUCH"}, 1},
        {{"good.zarn", "list", "*"}, 1},
        {{"good.zarn", "dump", "9999"}, 1},
        {{"good.zarn", "compare", "nosuch.zarn"}, 1},
        {{"good.zarn", "compare", "copy.zarn/3"}, 1},
        {{"good.zarn", "cat", ">", "missing/out.txt"}, 1},
        {{"good.zarn", "cat", "|", "less"}, 1},
        {{"good.zarn", "save", "/dev/full"}, 1},
        // Found a problem; "could not" outranks it.
        {{"bad.zarn", "check"}, 2},
        {{"good.zarn", "compare", "changed.zarn"}, 2},
        {{"good.zarn", "compare", "extra.zarn"}, 2},
        {{"good.zarn", "compare", "relabelled.zarn"}, 2},
        {{"bad.zarn", "check", ">", "missing/out.txt"}, 1},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        const RunResult result = images.run(c.args);
        EXPECT_EQ(result.status, c.status) << "zarnutil" << shown;
        // Standard error says why the command could not, and only then.
        EXPECT_EQ(result.err.empty(), c.status != 1) << "zarnutil" << shown << "\n" << result.err;
    }
}

TEST(OneShotOutput, StandardOutputCarriesTheOutputAndStandardErrorWhyNot) {
    const Images images;
    const std::string expecting = "Expecting a filename, a sector number, or pair of sector numbers\n";
    const std::string noCatalogNotice =
        "This disk doesn't have any catalog structure.\nSome commands will not be useful for this disk.\n";
    const OneShotCase cases[] = {
        // The command's own output, and nothing on standard error.
        {{"good.zarn", "list", "PRIMES"}, "# Sector 20, program filename = 'PRIMES'\n10 REM PRIMES\n", "", 0},
        {{"good.zarn", "-save", "label", "saved"}, "", "", 0},
        // Found a problem: the report is the output.
        {{"bad.zarn", "check"}, "BACKWARD ends (45) before it starts (50)\nFailed sanity check\n", "", 2},
        {{"good.zarn", "compare", "changed.zarn"}, "Mismatching files:\n['GUESS']\nMatching files:\n['PRIMES']\n", "",
         2},
        // Could not: the why goes to standard error alone.
        {{}, "", kUsage, 1},
        {{"nosuch.zarn", "cat"}, "", "File not found: nosuch.zarn\n", 1},
        {{"notes.zarn", "cat"}, "", "File is not a .zarn type\nCouldn't open notes.zarn as a Zarn image\n", 1},
        {{"good.zarn", "listd", "FOO"}, "", expecting, 1},
        {{"good.zarn", "list", "TOOLONGNAME"}, "",
         "Filename \"TOOLONGNAME\" is more than 8 characters; ignoring\n" + expecting, 1},
        {{"good.zarn", "dump", "*"}, "",
         "This command accepts a single filename, and more than one matched:\n['GUESS', 'PRIMES']\n" + expecting, 1},
        {{"good.zarn", "dump", "64"}, "",
         "sector start or end is not a valid sector number for this disk\nValid range: sector 0 to 63\n", 1},
        {{"good.zarn", "bogus"}, "", "Unknown command: bogus\nType \"help\" for the list of commands\n", 1},
        {{"good.zarn", "cat/2"}, "", "Platter 2 specified; disk has 1 platters\n", 1},
        {{"good.zarn", "help", "nosuch"}, "", "No command \"nosuch\"\n", 1},
        {{"good.zarn", "wp", "maybe"}, "", longHelpText("wp"), 1},
        {{"good.zarn", "list", "a", "b", "c"}, "",
         "This command expects a single filename as an argument, or two sector addresses\n" + longHelpText("list"), 1},
        {{"good.zarn", "compare", "nosuch.zarn"}, "", "Couldn't open \"nosuch.zarn\" as a Zarn image\n", 1},
        {{"good.zarn", "cat", ">", "missing/out.txt"}, "", "Couldn't open\"missing/out.txt\" for redirection\n", 1},
        {{"good.zarn", "cat", "|", "less"}, "", "Bad pipe command\n", 1},
        // The catalog notice is not why the command failed.
        {{"nocat.zarn", "cat"}, noCatalogNotice, "This disk doesn't appear to have a catalog\n", 1},
        // A change that was asked for but not saved was not done.
        {{"good.zarn", "label", "x"}, "", "Warning: changes were not saved\n", 1},
    };
    expectRuns(images, cases);
}

// As a script writes it: `zarnutil good.zarn listd FOO > foo.bas`.
TEST(OneShotOutput, AFailedListingLeavesTheFileItWasSentToEmpty) {
    const Images images;
    const RunResult result = runZarnutil({"good.zarn", "listd", "FOO"}, {},
                                         {.workingDirectory = images.dir.path(), .standardOutput = images.dir / "foo.bas"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Expecting a filename, a sector number, or pair of sector numbers\n");
    EXPECT_EQ(readFileText(images.dir / "foo.bas"), "");
}

TEST(ExitStatus, AFailedSaveOnRequestCouldNot) {
    const Images images;
    // A file-size limit below the image's size makes the save fail; the image
    // file is left as it was.
    const std::vector<Byte> before = readFileBytes(images.dir / "good.zarn");
    const RunResult result = runZarnutil({"good.zarn", "-save", "label", "x"}, {},
                                         {.workingDirectory = images.dir.path(), .runner = {"prlimit", "--fsize=4096"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("Couldn't save the image to good.zarn", 0), 0u) << result.err;
    EXPECT_EQ(readFileBytes(images.dir / "good.zarn"), before);

    EXPECT_EQ(images.run({"good.zarn", "-save", "label", "x"}).status, 0);
}

TEST(ExitStatus, AnInterruptedCommandCouldNot) {
    TempDir dir;
    ImageBuilder(1, 4096).writeTo(dir / "big.zarn");
    // The dump fills the pipe and waits until the test reads on, so the
    // interrupt always comes while it runs.
    ZarnProcess process({"big.zarn", "dump", "0", "4095"}, {dir.path(), {}});
    ASSERT_TRUE(process.waitForOutput("### Disk Sector 1 ###"));
    process.signal(SIGINT);
    const RunResult result = process.finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "<<command interrupted>>\n");
    EXPECT_EQ(result.out.find("### Disk Sector 4095 ###"), std::string::npos);
}

TEST(ExitStatus, HelpAndVersionAsTheFirstArgument) {
    const Images images;
    const std::string listing = runZarnutil({(images.dir / "good.zarn").string(), "help"}).out;
    ASSERT_EQ(listing.rfind(kUsage, 0), 0u);
    const std::string version = kBanner.substr(0, kBanner.find('\n') + 1);
    const OneShotCase cases[] = {
        {{"-h"}, listing, "", 0},
        {{"--help"}, listing, "", 0},
        {{"--help", "good.zarn"}, listing, "", 0},
        {{"--version"}, version, "", 0},
        // Only as the first argument; an image of such a name is reached by its path.
        {{"good.zarn", "--help"}, "", "Unknown command: --help\nType \"help\" for the list of commands\n", 1},
        {{"./--help", "exit"}, "", "File not found: ./--help\n", 1},
    };
    expectRuns(images, cases);
    catalogedImage().writeTo(images.dir / "--help");
    const RunResult named = images.run({"./--help", "exit"});
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.status, 0);
}

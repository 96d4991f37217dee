// End-to-end: output that can't be delivered is said, never reported as a
// success: write errors of a redirection and of standard output, a reader
// that goes away, a pager that can't run, and a redirection into the image.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "compose/ImageBuilder.h"
#include "fixture/ImageFile.h"
#include "fixture/ShellTexts.h"
#include "fixture/ZarnProcess.h"
#include "fixture/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

const std::string kExitHelp = longHelpText("exit");
const std::string kFull = "No space left on device";

ImageBuilder smallImage(int sectors = 32) {
    ImageBuilder builder(1, sectors);
    builder.bytes(0, 0, 0, {0x00, 0x01}).label("ORIGINAL");
    return builder;
}

// Runs zarnutil on the image in its folder with other settings.
RunResult runWith(const ImageFile& image, std::vector<std::string> args, ZarnProcess::Settings settings,
                  std::string_view input = {}) {
    args.insert(args.begin(), image.name);
    settings.workingDirectory = image.dir.path();
    return runZarnutil(args, input, settings);
}

}  // namespace

TEST(OutputErrors, WriteFailuresAreToldAndTheCommandFails) {
    ImageFile image(smallImage());
    struct Case {
        const char* label;
        std::vector<std::string> args;
        fs::path standardOutput;  // empty: the test's pipe
        std::string out, err;
    };
    const std::string lostOutput = "Couldn't write to standard output: " + kFull + "\n";
    const Case cases[] = {
        // Line by line into the redirection: the first line fails.
        {"redirection", {"help", "exit", ">", "/dev/full"}, {}, "", "Couldn't write to /dev/full: " + kFull + "\n"},
        // A file that is only named so is told of as any other file.
        {"file named standard output", {"help", "exit", ">", "standard output"}, {}, "", lostOutput},
        // Buffered standard output fails during the command, or only when
        // the program flushes it at the end.
        {"standard output, long", {"dump", "0", "31"}, "/dev/full", "", lostOutput},
        {"standard output, short", {"help", "exit"}, "/dev/full", "", lostOutput},
    };
    fs::create_symlink("/dev/full", image.dir / "standard output");
    for (const Case& c : cases) {
        RunResult result = runWith(image, c.args, {.standardOutput = c.standardOutput});
        EXPECT_EQ(result.out, c.out) << c.label;
        EXPECT_EQ(result.err, c.err) << c.label;
        EXPECT_EQ(result.status, 1) << c.label;
    }

    // Standard error itself can't be written: the refusals and the failures
    // can't be told, and the exit status says that the command could not.
    const std::vector<std::vector<std::string>> unheard = {{"listd", "NOSUCH"}, {"label", "X"}, {"dump", "0", ">", "/dev/full"}};
    for (const std::vector<std::string>& args : unheard) {
        const RunResult result = runWith(image, args, {.runner = {"sh", "-c", "exec \"$@\" 2>/dev/full", "sh"}});
        EXPECT_EQ(result.status, 1) << args.front();
        EXPECT_EQ(result.out, "") << args.front();
    }

    // Interactive: the command is abandoned and the loop goes on.
    RunResult interactive = image.run({}, "dump 0 31 > /dev/full\nhelp exit\n");
    EXPECT_EQ(interactive.out,
              kBanner + "zarn>Couldn't write to /dev/full: " + kFull + "\nzarn>" + kExitHelp + "zarn>\n");

    // A redirection cut short by the file-size limit (a tenth of the dump)
    // keeps what fitted.
    RunResult result = runWith(image, {"dump", "0", "31", ">", "dump.txt"}, {.runner = {"prlimit", "--fsize=4096"}});
    EXPECT_EQ(result.err, "Couldn't write to dump.txt: File too large\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(fs::file_size(image.dir / "dump.txt"), 4096u);
    EXPECT_EQ(readFileText(image.dir / "dump.txt").rfind("### Disk Sector 0 ###\n", 0), 0u);
}

TEST(OutputErrors, AReaderThatGoesAwayEndsTheProgramQuietly) {
    ImageFile image(smallImage(4096));  // a dump of megabytes: far more than a pipe holds
    ZarnProcess process({image.name, "dump", "0", "4095"}, {image.dir.path(), {}});
    ASSERT_TRUE(process.waitForOutput("### Disk Sector 0 ###\n"));
    process.closeOutput();
    RunResult result = process.finish();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 128 + SIGPIPE);
}

TEST(OutputErrors, PagerThatCannotRun) {
    ImageFile image(smallImage());
    fs::create_directory(image.dir / "tmp");
    fs::create_directory(image.dir / "empty");
    const std::string tmp = "TMPDIR=" + (image.dir / "tmp").string();

    // No folder for the pager's file: the command does not run.
    RunResult noFolder =
        runWith(image, {"help", "exit", "|", "more"}, {.environment = {"TMPDIR=" + (image.dir / "missing").string()}});
    EXPECT_EQ(noFolder.out, "");
    EXPECT_EQ(noFolder.err, "Couldn't create a temporary file for the pager\n");

    // No pager on the PATH: one line, then the output on the console.
    RunResult noPager =
        runWith(image, {"help", "exit", "|", "more"}, {.environment = {"PATH=" + (image.dir / "empty").string(), tmp}});
    EXPECT_EQ(noPager.out,
              "Couldn't start the pager \"more\": No such file or directory; the output follows\n" + kExitHelp);
    EXPECT_EQ(noPager.status, 0);
    EXPECT_TRUE(fs::is_empty(image.dir / "tmp"));
}

TEST(OutputErrors, RedirectionIntoTheOpenImageIsRefused) {
    ImageFile image(smallImage());
    fs::create_symlink("disk.zarn", image.dir / "link.zarn");
    fs::create_hard_link(image.dir / "disk.zarn", image.dir / "hard.zarn");
    const std::vector<Byte> original = image.builder.image();
    auto refusal = [](const std::string& target) {
        return "Not run: redirecting to " + target + " would overwrite the open image\n";
    };

    // Every name of the file, and the command never runs: the label stays.
    RunResult result = image.run({}, "label CHANGED > disk.zarn\nlabel CHANGED >> ./disk.zarn\nmeta > link.zarn\n"
                                     "meta > hard.zarn\nlabel\nexit\n");
    EXPECT_EQ(result.out, kBanner + "zarn>" + refusal("disk.zarn") + "zarn>" + refusal("./disk.zarn") + "zarn>" +
                              refusal("link.zarn") + "zarn>" + refusal("hard.zarn") + "zarn>     ORIGINAL\nzarn>");
    EXPECT_EQ(image.bytes("disk.zarn"), original);
    EXPECT_EQ(fs::hard_link_count(image.dir / "disk.zarn"), 2u);
    EXPECT_TRUE(fs::is_symlink(image.dir / "link.zarn"));

    // An image from a zip archive: the archive is its file.
    writeZip(image.dir / "disk.zip", {{"disk.zarn", image.bytes("disk.zarn")}});
    const std::vector<Byte> archive = image.bytes("disk.zip");
    EXPECT_EQ(runZarnutil({"disk.zip", "meta", ">", "disk.zip"}, {}, {image.dir.path(), {}}).err, refusal("disk.zip"));
    EXPECT_EQ(image.bytes("disk.zip"), archive);
}

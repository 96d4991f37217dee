// End-to-end: start-up, one-shot and interactive modes, line splitting,
// redirection, the pager, dispatch and help, zip archives, interrupts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "compose/CatalogBuilder.h"
#include "compose/ImageBuilder.h"
#include "fixture/ShellTexts.h"
#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"
#include "fixture/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Expected output of "help exit". The tests below also compare "help quit", "help/all exit" and
// one-shot "? quit" against it, so each of those must print the same text.
const std::string kExitHelp = longHelpText("exit");

// One image with a (still empty) old-style catalog per platter unless told otherwise.
struct Fixture {
    // Deleted with the fixture, together with the image and any file a test writes beside it.
    TempDir dir;
    std::string image;
    // For each platter, the first two bytes of sector 0 are set to 0x00 0x01; the tests treat that
    // as an empty old-style catalog. Every sector is otherwise left as the builder makes it.
    explicit Fixture(int platters = 1, int sectors = 32, const std::string& name = "disk.zarn") {
        ImageBuilder builder(platters, sectors);
        for (int p = 0; p < platters; ++p) builder.bytes(p, 0, 0, {0x00, 0x01});
        image = (dir / name).string();
        builder.writeTo(image);
    }
    // Puts the image path in front of the given words and runs from the fixture's folder. Relative
    // redirection targets such as out.txt and log therefore land in dir, where the tests read them
    // back.
    RunResult run(std::vector<std::string> args, std::string_view input = {}) const {
        args.insert(args.begin(), image);
        return runZarnutil(args, input, {dir.path(), {}});
    }
};

}  // namespace

TEST(ShellStartup, UsageAndMissingFiles) {
    // Without an image there is nothing to do: the usage is an error.
    RunResult noArgs = runZarnutil({});
    EXPECT_EQ(noArgs.out, "");
    EXPECT_EQ(noArgs.err, kUsage);
    EXPECT_EQ(noArgs.status, 1);
    EXPECT_EQ(runZarnutil({"-save"}).err, kUsage);

    // A missing image is reported on the output stream, not the error stream, with status 1.
    RunResult missing = runZarnutil({"/no/such/disk.zarn"});
    EXPECT_EQ(missing.out, "File not found: /no/such/disk.zarn\n");
    EXPECT_EQ(missing.status, 1);
}

TEST(ShellStartup, UnreadableImages) {
    TempDir dir;
    std::ofstream(dir / "notes.zarn") << "not an image";
    // A file too short to be an image gets both the magic-test line and the generic "Couldn't
    // open" line.
    RunResult wrongMagic = runZarnutil({(dir / "notes.zarn").string()});
    EXPECT_EQ(wrongMagic.out, "File is not a .zarn type\nCouldn't open " + (dir / "notes.zarn").string() +
                                  " as a Zarn image\n");
    EXPECT_EQ(wrongMagic.status, 1);

    // 256 header bytes plus 10 full sectors plus 7 bytes is 2823 bytes. That leaves 2567 bytes
    // after the header, against 64 × 256 = 16384 bytes declared.
    std::vector<Byte> truncated = ImageBuilder(1, 64).image();
    truncated.resize(256 + 256 * 10 + 7);
    std::ofstream(dir / "short.zarn", std::ios::binary)
        .write(reinterpret_cast<const char*>(truncated.data()), static_cast<std::streamsize>(truncated.size()));
    RunResult shortImage = runZarnutil({(dir / "short.zarn").string(), "help"});
    EXPECT_EQ(shortImage.err,
              "File is too short: the header declares 1 platter(s) of 64 sectors (16384 bytes), but only 2567 bytes "
              "follow the header\nCouldn't open " +
                  (dir / "short.zarn").string() + " as a Zarn image\n");
}

TEST(ShellStartup, ImageFromAPipeIsReadToItsEnd) {
    // 300 sectors × 256 bytes = 76800 bytes, more than one pipe buffer. The reader must loop until
    // end of input rather than trust a single read.
    ImageBuilder builder(1, 300);  // 75 KiB: more than a pipe holds at once
    builder.bytes(0, 0, 0, {0x00, 0x01}).label("PIPED");
    const std::string bytes(builder.image().begin(), builder.image().end());
    EXPECT_EQ(runZarnutil({"/dev/stdin", "label"}, bytes).out, "     PIPED\n");
    // Cutting the stream to the header plus 1000 bytes checks that a short pipe is measured by
    // what was actually read.
    EXPECT_EQ(runZarnutil({"/dev/stdin", "label"}, bytes.substr(0, 256 + 1000)).err,
              "File is too short: the header declares 1 platter(s) of 300 sectors (76800 bytes), but only 1000 bytes "
              "follow the header\nCouldn't open /dev/stdin as a Zarn image\n");
}

TEST(ShellStartup, ImageLargerThanMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    // 256 platters of 65535 sectors, from a pipe, whose size nothing tells beforehand.
    ImageBuilder builder(1, 1);
    // Only the header is changed, so the declared size is huge while the image itself is one
    // sector.
    builder.headerByte(8, 0xFF).headerByte(9, 0xFF).headerByte(11, 0xFF);
    // Only the 256 header bytes are sent. The program must fail while sizing the image, before it
    // waits for sector data that never comes.
    const std::string header(builder.image().begin(), builder.image().begin() + 256);
    // The program alone runs with 1 GiB of address space.
    ZarnProcess process({"/dev/stdin", "meta"}, {.runner = {"prlimit", "--as=" + std::to_string(1 << 30)}});
    process.write(header);
    EXPECT_EQ(process.finish().err,
              "Out of memory: the image needs 4096 MiB\nCouldn't open /dev/stdin as a Zarn image\n");
}

TEST(ShellStartup, CatalogReport) {
    TempDir dir;
    ImageBuilder three(3, 8);
    // Only platter 1 starts with 0x00; platters 2 and 3 start with 0x05 and 0x7F. The report lists
    // the catalog-less platters by 1-based number.
    three.bytes(0, 0, 0, {0x00}).bytes(1, 0, 0, {0x05}).bytes(2, 0, 0, {0x7F});
    three.writeTo(dir / "three.zarn");
    EXPECT_EQ(runZarnutil({(dir / "three.zarn").string(), "exit"}).out,
              "These platters have no catalog: 2, 3\nSome commands will not be useful for those platters.\n");

    ImageBuilder none(1, 8);
    // With one platter and no catalog, the report uses the single-disk wording instead of a
    // platter list.
    none.bytes(0, 0, 0, {0x43});
    none.writeTo(dir / "none.zarn");
    EXPECT_EQ(runZarnutil({(dir / "none.zarn").string(), "exit"}).out,
              "This disk doesn't have any catalog structure.\nSome commands will not be useful for this disk.\n");
}

TEST(ShellInteractive, BannerPromptAndExit) {
    Fixture single;
    // Empty and blank lines only prompt again, giving three prompts before the help text. "quit"
    // with nothing unsaved exits at once, with status 0.
    RunResult result = single.run({}, "\n   \nhelp exit\nquit\n");
    EXPECT_EQ(result.out, kBanner + "zarn>zarn>zarn>" + kExitHelp + "zarn>");
    EXPECT_EQ(result.status, 0);

    Fixture twoPlatters(2);
    // With more than one platter the prompt shows the default platter, here 1.
    EXPECT_EQ(twoPlatters.run({}, "exit\n").out, kBanner + "zarn/1>");
}

TEST(ShellInteractive, EndOfInputEndsQuietly) {
    Fixture single;
    // At end of input the program adds a newline after the last prompt, so the output ends on a
    // line break.
    RunResult result = single.run({}, "help exit");  // last line without a line break still runs
    EXPECT_EQ(result.out, kBanner + "zarn>" + kExitHelp + "zarn>\n");
    EXPECT_EQ(result.status, 0);
}

// Standard input closed: the program's own files must not take its number
// (its wake-up pipe would be polled as the input, forever); the input reads
// as empty instead.
TEST(ShellInteractive, ClosedStandardInputEndsQuietly) {
    Fixture single;
    // The shell wrapper closes descriptor 0 before running the program, so the program starts with
    // no standard input at all.
    const RunResult result = runZarnutil({single.image}, {},
                                         {.runner = {"sh", "-c", "exec \"$0\" \"$@\" <&-"}});
    EXPECT_EQ(result.out, kBanner + "zarn>\n");
    EXPECT_EQ(result.status, 0);
}

TEST(ShellInteractive, InterruptAtThePromptEndsTheProgram) {
    Fixture single;
    ZarnProcess process({single.image});
    // Waiting for the prompt makes sure the interrupt arrives while the program is reading a
    // command, not during start-up.
    ASSERT_TRUE(process.waitForOutput("zarn>"));
    process.signal(SIGINT);
    RunResult result = process.finish();
    EXPECT_EQ(result.out, kBanner + "zarn>");
    EXPECT_EQ(result.status, 0);
}

TEST(ShellInteractive, ExitQuestionWithUnsavedChanges) {
    Fixture single;
    const std::vector<Byte> before = readFileBytes(single.image);
    // Only y, yes, n and no (trimmed, any case) answer; n returns to the prompt.
    RunResult result = single.run({}, "label x\nexit\nmaybe\n  N \nquit\nyes\n");
    EXPECT_EQ(result.out, kBanner + "zarn>zarn>" + kExitQuestion + "Do you really want to exit (y/n)? " +
                              "Use the 'save' command to save changes\n"
                              "zarn>" + kExitQuestion);
    EXPECT_EQ(result.status, 0);
    // No answer saves: the image on disk is byte for byte as it was.
    EXPECT_EQ(readFileBytes(single.image), before);

    // End of input during the question, and at the prompt, ends with a warning.
    EXPECT_EQ(single.run({}, "label x\nexit\n").out,
              kBanner + "zarn>zarn>" + kExitQuestion + "\nWarning: changes were not saved\n");
    // Ending the input with a change pending prints a newline and then the warning, whether or not
    // the exit question was open.
    EXPECT_EQ(single.run({}, "label x\n").out, kBanner + "zarn>zarn>\nWarning: changes were not saved\n");
    EXPECT_EQ(readFileBytes(single.image), before);
}

TEST(ShellInteractive, InterruptDuringTheExitQuestion) {
    Fixture single;
    const std::vector<Byte> before = readFileBytes(single.image);
    ZarnProcess process({single.image});
    process.write("label x\nexit\n");
    ASSERT_TRUE(process.waitForOutput(kExitQuestion));
    process.signal(SIGINT);
    // An interrupt at the question prints the marker with three angle brackets and returns to the
    // prompt. An interrupted command further down prints it with two.
    ASSERT_TRUE(process.waitForOutput("<<<command interrupted>>>\nzarn>"));
    // Back at the prompt with the changes still unsaved; an interrupt there ends at once.
    process.write("label\n");
    // The label set before the interrupt is still in memory, which shows the question did not
    // discard it.
    ASSERT_TRUE(process.waitForOutput("     x\nzarn>"));
    process.signal(SIGINT);
    RunResult result = process.finish();
    EXPECT_EQ(result.out, kBanner + "zarn>zarn>" + kExitQuestion + "\n<<<command interrupted>>>\nzarn>     x\nzarn>");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFileBytes(single.image), before);
}

TEST(ShellInteractive, ADamagedCatalogIsSaidWhereTheOutputGoesAndTheLoopGoesOn) {
    // The catalog header claims 200 index sectors on a platter of 32, so no
    // name can be looked up.
    TempDir dir;
    ImageBuilder builder(1, 32);
    // The header claims 200 index sectors while the platter has 32, so every name lookup fails at
    // the header check.
    CatalogBuilder(builder).header(IndexStyle::Old, 200, 4, 30);
    builder.writeTo(dir / "bad.zarn");
    const std::string damaged =
        "The disk has a damaged catalog header: it claims 200 index sectors, but the platter has only 32 sectors\n";
    // Trace: the label change succeeds, and the first "list" sends the damage line into out.txt.
    // The second prints it on the terminal, and "label" shows the change survived. Then "exit" and
    // "y" quit without saving.
    RunResult result = runZarnutil({"bad.zarn"}, "label CHANGED\nlist FOO > out.txt\nlist FOO\nlabel\nexit\ny\n",
                                   {dir.path(), {}});
    // The line goes to the command's destination; the change made before stays unsaved.
    EXPECT_EQ(result.out, kBanner + "zarn>zarn>zarn>" + damaged + "zarn>     CHANGED\nzarn>" + kExitQuestion);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFileText(dir / "out.txt"), damaged);
    // Nothing was saved, so the file equals the builder's bytes even though the label changed in
    // memory.
    EXPECT_EQ(readFileBytes(dir / "bad.zarn"), builder.image());
}

namespace {

// Waits until some file in `folder` whose name starts with `prefix` holds data.
bool waitForFileData(const fs::path& folder, const std::string& prefix) {
    // Gives up after ten seconds so a broken run fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            // The error_code overload keeps a file that vanishes between listing and sizing from
            // throwing; such a file simply does not match.
            std::error_code ignored;
            // rfind(prefix, 0) == 0 is a starts-with test.
            if (entry.path().filename().string().rfind(prefix, 0) == 0 && fs::file_size(entry.path(), ignored) > 0 &&
                !ignored) {
                return true;
            }
        }
        // Short sleeps keep the interrupt close to the first data written, well before the dump
        // ends.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

}  // namespace

TEST(ShellInteractive, InterruptAbandonsTheRunningCommand) {
    // A dump of 16384 sectors runs long enough to be interrupted while it
    // writes, even when the test waits its turn on a loaded machine between
    // seeing the first lines and sending the interrupt.
    TempDir dir;
    // 16384 sectors make the dump long enough that the interrupt lands while it is still writing.
    ImageBuilder builder(1, 16384);
    builder.bytes(0, 0, 0, {0x00, 0x01});
    builder.writeTo(dir / "big.zarn");
    const fs::path bin = dir / "bin";
    const fs::path tmp = dir / "tmp";
    fs::create_directory(bin);
    fs::create_directory(tmp);
    {
        // This pager only leaves a marker file, so the test can tell afterwards whether it was
        // ever started.
        std::ofstream more(bin / "more");
        more << "#!/bin/sh\ntouch \"$(dirname \"$0\")/pager-ran\"\n";
    }
    fs::permissions(bin / "more", fs::perms::owner_all);
    // PATH puts the pager in bin first. TMPDIR sends the pager's temporary file into tmp, where it
    // can be watched and checked at the end.
    ZarnProcess process({"big.zarn"},
                        {dir.path(), {"PATH=" + bin.string() + ":/usr/bin:/bin", "TMPDIR=" + tmp.string()}});
    ASSERT_TRUE(process.waitForOutput("zarn>"));

    // Into a file: the lines written so far stay, the rest is never written.
    process.write("dump 0 16383 > dump.txt\n");
    // The interrupt is sent only once dump.txt holds data, so it hits the command mid-write.
    ASSERT_TRUE(waitForFileData(dir.path(), "dump.txt"));
    process.signal(SIGINT);
    ASSERT_TRUE(process.waitForOutput("zarn><<command interrupted>>\nzarn>"));

    // Through the pager: the pager never runs and its file is removed.
    process.write("dump 0 16383 | more\n");
    // The temporary file for the pager is being filled, so the pager has not been started yet.
    ASSERT_TRUE(waitForFileData(tmp, "zarnutil-more"));
    process.signal(SIGINT);
    ASSERT_TRUE(process.waitForOutput("<<command interrupted>>\nzarn><<command interrupted>>\nzarn>"));

    // The program still takes commands after two interrupts.
    process.write("help exit\n");
    RunResult result = process.finish();
    EXPECT_EQ(result.out, kBanner + "zarn><<command interrupted>>\nzarn><<command interrupted>>\nzarn>" + kExitHelp +
                              "zarn>\n");
    EXPECT_EQ(result.status, 0);
    const std::string dump = readFileText(dir / "dump.txt");
    // The file starts with sector 0's heading and ends with a whole line. It has no heading for
    // the last sector, so the dump stopped partway.
    EXPECT_EQ(dump.rfind("### Disk Sector 0 ###\n", 0), 0u);
    EXPECT_EQ(dump.back(), '\n');
    EXPECT_EQ(dump.find("### Disk Sector 16383 ###"), std::string::npos);
    // The interrupted pager run must remove its temporary file.
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_FALSE(fs::exists(bin / "pager-ran"));
}

TEST(ShellOneShot, UnsavedChangesWarnUnlessSaved) {
    Fixture single;
    ImageBuilder expected(1, 32);
    expected.bytes(0, 0, 0, {0x00, 0x01}).label("x");
    const std::vector<Byte> before = readFileBytes(single.image);
    // The label that was asked for was not set.
    RunResult unsaved = single.run({"label", "x"});
    EXPECT_EQ(unsaved.out, "");
    EXPECT_EQ(unsaved.err, "Warning: changes were not saved\n");
    EXPECT_EQ(unsaved.status, 1);
    EXPECT_EQ(readFileBytes(single.image), before);

    // The flag may stand anywhere, also after the command's words.
    RunResult saved = single.run({"label", "x", "-save"});
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(readFileBytes(single.image), expected.image());
}

TEST(ShellDispatch, PlatterSuffixesAndUnknownCommands) {
    Fixture single;
    // Trace: the suffix after the first slash is the platter, checked before the command name; 0
    // and 2 are out of range on one platter. "cat/" keeps the slash in its name and "HELP/ALL" is
    // lowercased. Leading zeros drop and 99999999999 is reported whole.
    RunResult result = single.run({}, "help/2 exit\nhelp/0 exit\nhelp/x\nhelp/2/3\nfoo/7\nfoo/1\ncat/\nHELP/ALL exit\n"
                                      "help/1 exit\nhelp/0099999999999 exit\nexit now\n");
    EXPECT_EQ(result.out, kBanner +
                              "zarn>Platter 2 specified; disk has 1 platters\n"
                              "zarn>Platter 0 specified; disk has 1 platters\n"
                              "zarn>Bad platter specification 'x'\n"
                              "zarn>Bad platter specification '2/3'\n"
                              "zarn>Platter 7 specified; disk has 1 platters\n"
                              "zarn>Unknown command: foo\nType \"help\" for the list of commands\n"
                              "zarn>Unknown command: cat/\nType \"help\" for the list of commands\n"
                              "zarn>" + kExitHelp +
                              "zarn>" + kExitHelp +
                              "zarn>Platter 99999999999 specified; disk has 1 platters\n"
                              "zarn>This command takes no arguments\n"
                              "zarn>\n");
}

TEST(ShellHelp, ListingLongHelpAndAliases) {
    Fixture single;
    // The list follows the usage text and ends with an empty line.
    EXPECT_EQ(single.run({"help"}).out, kUsage +
                                            "   cat       - display all or selected files on the disk\n"
                                            "   check     - check the disk data structures for consistency\n"
                                            "   compare   - Compare two disks or selected files on two disks\n"
                                            "   dump      - show contents of file or sectors in hex and ascii\n"
                                            "   exit      - quit program\n"
                                            "   help      - print list of commands more details of one command\n"
                                            "   index     - display or change the catalog index type\n"
                                            "   label     - report or set the disk label\n"
                                            "   list      - show program or data file as text\n"
                                            "   listd     - show pretty-printed program or data file as text\n"
                                            "   meta      - report virtual disk metadata\n"
                                            "   platter   - supply the default if a platter number isn't specified\n"
                                            "   save      - write the in-memory disk image back to disk\n"
                                            "   scan      - scan the disk and identify whole or partial program files\n"
                                            "   wp        - set or clear the write protect status of the virtual disk\n"
                                            "\n");
    // "?" is an alias of help and "quit" an alias of exit.
    EXPECT_EQ(single.run({"?", "quit"}).out, kExitHelp);
    EXPECT_EQ(single.run({"help", "help"}).out,
              "help [<command>]\n    Without any argument, prints a short summary of commands.\n"
              "    With a command name, gives details about the command.\nCommand aliases: help, ?\n");
    // Unlike the command word, help's argument is not lowercased, so "EXIT" finds nothing.
    EXPECT_EQ(single.run({"help", "EXIT"}).err, "No command \"EXIT\"\n");
    EXPECT_EQ(single.run({"help", "a", "b"}).err, "This command takes takes at most one argument\n");
}

TEST(ShellLine, QuotingAndOneShotArguments) {
    Fixture single;
    // Quotes go before the word is lowercased; an unpaired quote is dropped.
    EXPECT_EQ(single.run({}, "\"HELP\" \"exit\n\"help\"exit\n").out,
              kBanner + "zarn>" + kExitHelp + "zarn>" + kExitHelp + "zarn>\n");
    // One-shot: each argument is one quoted word, blanks included.
    EXPECT_EQ(single.run({"help", "two words"}).err, "No command \"two words\"\n");
}

TEST(ShellRedirection, FilesAppendAndErrors) {
    Fixture single;
    // Trace: ">" and ">>" work with or without spaces, and ">>" appends, so log gets two copies.
    // Two targets, a missing target, a quoted ">", a pipe to less and an unopenable file are each
    // rejected.
    RunResult result = single.run({}, "help exit > out.txt\nhelp exit>>log\nhelp exit >> log\nhelp>help.txt\n"
                                      "help > a > b\nhelp >\nhelp \">\"\nhelp | less\nhelp > missing/x.txt\n");
    EXPECT_EQ(result.out, kBanner +
                              "zarn>zarn>zarn>zarn>"
                              "zarn>Too many redirection specifiers\n"
                              "zarn>Illegal redirection syntax\n"
                              "zarn>Illegal redirection syntax\n"
                              "zarn>Bad pipe command\n"
                              "zarn>Couldn't open\"missing/x.txt\" for redirection\n"
                              "zarn>\n");
    EXPECT_EQ(readFileText(single.dir / "out.txt"), kExitHelp);
    EXPECT_EQ(readFileText(single.dir / "log"), kExitHelp + kExitHelp);
    EXPECT_EQ(readFileText(single.dir / "help.txt").substr(0, kUsage.size()), kUsage);
    // With two targets neither file is created, so the check runs before anything opens.
    EXPECT_FALSE(fs::exists(single.dir / "a"));
    EXPECT_FALSE(fs::exists(single.dir / "b"));

    // One-shot: the operator given as an argument of its own still redirects.
    EXPECT_EQ(single.run({"help", "exit", ">", "one.txt"}).out, "");
    EXPECT_EQ(readFileText(single.dir / "one.txt"), kExitHelp);
}

TEST(ShellRedirection, PagerGetsTheFileAndItIsRemoved) {
    Fixture single;
    // A stand-in pager on the PATH shows its argument and what the file holds.
    const fs::path bin = single.dir / "bin";
    fs::create_directory(bin);
    {
        std::ofstream more(bin / "more");
        // The pager prints its argument count and stores its first argument in bin/seen. It then
        // shows the file's permission column and prints the file's contents.
        more << "#!/bin/sh\necho \"pager got $# argument(s)\"\necho \"$1\" > \"$(dirname \"$0\")/seen\"\n"
                "ls -l \"$1\" | cut -c1-10\ncat \"$1\"\n";
    }
    fs::permissions(bin / "more", fs::perms::owner_all);
    RunResult result = runZarnutil({single.image, "help", "exit", "|", "more"}, {},
                                   {single.dir.path(), {"PATH=" + bin.string() + ":/usr/bin:/bin"}});
    // The pager gets a single path, to a file readable and writable only by its owner, holding the
    // help text.
    EXPECT_EQ(result.out, "pager got 1 argument(s)\n-rw-------\n" + kExitHelp);
    const std::string pagerFile = readFileText(bin / "seen");
    ASSERT_FALSE(pagerFile.empty());
    // echo added a newline after the path; with it cut off, the file must no longer exist.
    EXPECT_FALSE(fs::exists(pagerFile.substr(0, pagerFile.size() - 1)));
}

TEST(ShellZip, FirstMemberOfAnArchive) {
    TempDir dir;
    ImageBuilder first(1, 8);
    first.label("from the archive");
    first.writeTo(dir / "a.zarn");
    ImageBuilder second(1, 8);
    second.bytes(0, 0, 0, {0x55});
    second.writeTo(dir / "b.zarn");
    // Members are written in this order, so a.zarn is the first.
    writeZip(dir / "disk.zip", {{"a.zarn", first.image()}, {"b.zarn", second.image()}});
    fs::copy_file(dir / "disk.zip", dir / "DISK.ZIP");

    // The first member (a.zarn, with its empty catalog) is the image.
    RunResult good = runZarnutil({(dir / "disk.zip").string(), "exit"});
    // No catalog report and status 0: the image came from a.zarn, not b.zarn, whose first byte is
    // 0x55.
    EXPECT_EQ(good.out, "");
    EXPECT_EQ(good.status, 0);

    // Upper-case .ZIP is read as a plain file and fails the magic test.
    EXPECT_EQ(runZarnutil({(dir / "DISK.ZIP").string()}).out,
              "File is not a .zarn type\nCouldn't open " + (dir / "DISK.ZIP").string() + " as a Zarn image\n");

    // A plain file named .zip: the library's report on the error stream, then the fixed lines.
    fs::copy_file(dir / "a.zarn", dir / "plain.zip");
    RunResult bad = runZarnutil({(dir / "plain.zip").string()});
    EXPECT_EQ(bad.out, "Something went wrong opening zip file\nCouldn't open " + (dir / "plain.zip").string() +
                           " as a Zarn image\n");
    // The archive library's own message, naming the file, goes to the error stream.
    EXPECT_NE(bad.err.find("plain.zip"), std::string::npos);
}

TEST(ShellHtml, ImagePathIsFormDecoded) {
    Fixture spaced(1, 8, "my disk.zarn");
    // With -html the path is form-decoded, so "+" becomes a space and "my disk.zarn" opens.
    RunResult result = runZarnutil({"-html", (spaced.dir / "my+disk.zarn").string(), "exit"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
}

TEST(ShellHtml, ADecodedImagePathHoldingANulIsRefused) {
    Fixture plain(1, 8, "std.zarn");
    const std::vector<Byte> before = readFileBytes(plain.image);
    // "%00" decodes to a NUL byte. The program refuses the path before loading the image, so the
    // label change and -save never take effect.
    RunResult result = runZarnutil({"-html", plain.image + "%00x", "-save", "label", "CHANGED"});
    EXPECT_EQ(result.err, "The image path holds a NUL byte, which no file name can hold\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readFileBytes(plain.image), before);
}

TEST(ShellHelp, LongHelpOfEveryCommand) {
    Fixture single;
    std::string input;
    std::string expected = kBanner;
    // One "help <name>" line per command, each expected after its own prompt.
    for (const auto& [name, help] : kLongHelpTexts) {
        input += "help " + name + "\n";
        expected += "zarn>" + help;
    }
    // An alias shows the same text as its primary name.
    const std::pair<std::string, std::string> kAliases[] = {
        {"catalog", "cat"}, {"dir", "cat"}, {"ls", "cat"}, {"quit", "exit"}, {"?", "help"}};
    // Each alias's long help must match its primary command's text exactly.
    for (const auto& [alias, primary] : kAliases) {
        input += "help " + alias + "\n";
        expected += "zarn>" + longHelpText(primary);
    }
    // End of input leaves a final prompt followed by a newline.
    EXPECT_EQ(single.run({}, input).out, expected + "zarn>\n");
}

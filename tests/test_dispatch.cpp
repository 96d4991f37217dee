// Splitting a command line into words, a command name registered twice, the
// dispatcher's narrowing to platters with a catalog, and how the loop reports
// a command that fails unexpectedly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/ImageBuilder.h"
#include "disk/zarnlib.h"
#include "fixture/CapturedOutput.h"
#include "fixture/ShellTexts.h"
#include "fixture/TempDir.h"
#include "shell/EndOfProgram.h"
#include "shell/commandLine.h"
#include "shell/commands.h"
#include "shell/zarnutil.h"

namespace {

// Three platters; platter 2 (1-based) has no catalog.
struct ThreePlatters {
    TempDir dir;
    ZarnDisk disk;
    // Three platters of eight sectors each, written to a temporary file and read back.
    ThreePlatters() {
        ImageBuilder builder(3, 8);
        // A first byte of 0x09 on platter index 1 gives an index type with no catalog, which the
        // narrowing tests rely on.
        builder.bytes(1, 0, 0, {0x09});
        builder.writeTo(dir / "three.zarn");
        NoMessages unread;
        disk.read((dir / "three.zarn").string(), unread);
    }
};

class cmdFails : public cmdTemplate {
public:
    std::string name() const override { return "fails"; }
    // The exception is not a ProgramError. Its message is what the loop writes to standard error.
    void doCommand(ZarnDisk&, const Platters&, const Args&) override { throw std::runtime_error("it broke"); }
};

// Asks for a sector that the image lacks: a request the image cannot meet.
class cmdReadsBeyond : public cmdTemplate {
public:
    std::string name() const override { return "beyond"; }
    void doCommand(ZarnDisk& image, const Platters&, const Args&) override {
        // Sectors count from 0, so numSectors() is one past the last one, and the disk layer
        // throws a ProgramError.
        image.getRawSector(0, image.numSectors());
    }
};

// Registers the system's commands and, for the lifetime of the object, the
// given test commands, so that they never show in another test's command table.
class ScopedTestCommands {
public:
    // Registers the system's commands first, then each test command, keeping its name so the
    // destructor can remove it.
    explicit ScopedTestCommands(std::vector<std::unique_ptr<cmdTemplate>> commands) {
        registerAllCommands();
        for (auto& command : commands) {
            names_.push_back(command->name());
            registerCmd(std::move(command));
        }
    }
    // Erases only the names this object added, so the system's own commands stay registered.
    ~ScopedTestCommands() {
        for (const std::string& name : names_) cmdSet().erase(name);
    }
    // Copying is deleted so the names are erased only once. failingCommands can still return one
    // by value because C++17 needs no copy or move for a returned prvalue.
    ScopedTestCommands(const ScopedTestCommands&) = delete;
    ScopedTestCommands& operator=(const ScopedTestCommands&) = delete;

private:
    std::vector<std::string> names_;
};

ScopedTestCommands failingCommands() {
    std::vector<std::unique_ptr<cmdTemplate>> commands;
    commands.push_back(std::make_unique<cmdFails>());
    commands.push_back(std::make_unique<cmdReadsBeyond>());
    return ScopedTestCommands(std::move(commands));
}

// Files a valid program entry named by the argument, as a command that adds files does.
class cmdAddsEntry : public cmdTemplate {
public:
    std::string name() const override { return "addentry"; }
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override {
        // A 16-byte index record: byte 0 marks it valid, byte 1 holds the file type, the padded
        // name starts at byte 8, and the other bytes are zero.
        std::array<Byte, 16> record{IndexRecord::kValid, static_cast<Byte>(FileType::Program)};
        const std::string name = padName(args.front());
        std::copy(name.begin(), name.end(), record.begin() + 8);
        // The entry goes into the catalog of the first platter it is given.
        image.catalog[platters.front()].addIndexEntry(ZarnIndex(image, platters.front(), 0, record));
    }
};

// A second command under a name the system already has.
class cmdSecondCat : public cmdTemplate {
public:
    // Used only to register "cat" a second time. No command is run through it.
    std::string name() const override { return "cat"; }
};

}  // namespace

TEST(SplitCommandLine, QuotesOperatorsAndWhiteSpace) {
    using Words = std::vector<std::string>;
    // ">>>" is cut greedily into ">>" then ">". Inside quotes ">" stays a plain word. A quote also
    // ends the plain text before it, as in ab"cd ef"gh. Quotes open and close in turn, so in the
    // "a "b" c" case the b falls outside them.
    const std::pair<std::string, Words> cases[] = {
        {"  cat   -s  A*  \n", {"cat", "-s", "A*"}},
        {"cat>out", {"cat", ">", "out"}},
        {"cat>>>out", {"cat", ">>", ">", "out"}},
        {"a|b>>c", {"a", "|", "b", ">>", "c"}},
        {"cat\tA\tB", {"cat", "A", "B"}},  // a tab cuts a plain word, though it does not end it
        {"label \"a > b\"", {"label", "a > b"}},
        {"label \"\"", {"label", ""}},
        {"label \">\"", {"label", ">"}},
        {"ab\"cd ef\"gh", {"ab", "cd ef", "gh"}},
        {"label \"abc", {"label", "abc"}},  // an unpaired quote is dropped
        {"a\"b c", {"a", "b", "c"}},
        {"\"a \"b\" c\"", {"a ", "b", " c"}},
        {"\"CAT\"", {"CAT"}},
        {"   ", {}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(splitCommandLine(line), words) << line;
}

TEST(RegisterCommand, ANameTakenTwiceEndsTheProgram) {
    registerAllCommands();
    const cmdTemplate* const first = findCommand("cat");
    ASSERT_NE(first, nullptr);
    CapturedOutput output;
    // The second registration prints a message and throws EndOfProgram, and the first "cat" stays
    // registered.
    EXPECT_THROW(registerCmd(std::make_unique<cmdSecondCat>()), EndOfProgram);
    EXPECT_EQ(output.text(), "Command cat defined twice!\n");
    EXPECT_EQ(findCommand("cat"), first);
}

TEST(PickUsefulCatalog, NarrowsAndReports) {
    ThreePlatters image;
    struct Case {
        Platters given;
        std::optional<Platters> result;
        std::string printed;
    };
    // Platters are given 0-based but reported 1-based: index 1 is printed as "Platter 2". A single
    // platter with no catalog gives nullopt, and a mixed set is narrowed to the platters that have
    // one.
    const Case cases[] = {
        {{0}, Platters{0}, ""},
        {{1}, std::nullopt, "Platter 2 doesn't appear to have a catalog\n"},
        {{0, 1, 2}, Platters{0, 2}, "These platters have no catalog and will be skipped: 2\n"},
        {{1, 2}, Platters{2}, "These platters have no catalog and will be skipped: 2\n"},
    };
    for (const Case& c : cases) {
        CapturedOutput output;
        EXPECT_EQ(pickUsefulCatalog(image.disk, c.given), c.result);
        EXPECT_EQ(output.text(), c.printed);
    }
}

TEST(PickUsefulCatalog, NoPlatterWithACatalog) {
    TempDir dir;
    ImageBuilder builder(2, 8);
    // Type 3 has no catalog, so neither platter can be used.
    builder.bytes(0, 0, 0, {0x03}).bytes(1, 0, 0, {0x03});
    builder.writeTo(dir / "bare.zarn");
    ZarnDisk disk;
    NoMessages unread;
    disk.read((dir / "bare.zarn").string(), unread);
    CapturedOutput output;
    EXPECT_EQ(pickUsefulCatalog(disk, {0, 1}), std::nullopt);
    EXPECT_EQ(output.text(), "At least one platter must have a catalog for this command\n");

    // One CapturedOutput collects text from both calls. The one-platter disk adds a second line
    // after the general message.
    ImageBuilder single(1, 8);
    single.bytes(0, 0, 0, {0x03});
    single.writeTo(dir / "single.zarn");
    ZarnDisk one;
    one.read((dir / "single.zarn").string(), unread);
    EXPECT_EQ(pickUsefulCatalog(one, {0}), std::nullopt);
    EXPECT_EQ(output.text(), "At least one platter must have a catalog for this command\n"
                             "This disk doesn't appear to have a catalog\n");
}

// Given an image and a command, mainloop runs that one command and returns the exit status.
TEST(UnexpectedFailure, OneShotReportsAndExitsWithOne) {
    const ScopedTestCommands scoped = failingCommands();
    TempDir dir;
    ImageBuilder(1, 8).writeTo(dir / "disk.zarn");
    const std::string image = (dir / "disk.zarn").string();
    const std::string catchAll = "<<<internal error>>> sorry about that\n";
    struct Case {
        const char* command;
        std::string printed;
        std::string reported;  // the failure's own description
    };
    // A ProgramError prints its report on standard output before the catch-all line. Its
    // description, which also gives the platter's sector count, goes to standard error.
    const Case cases[] = {
        {"fails", catchAll, "it broke\n"},
        {"beyond", "Error: attempted to access invalid sector # 8\n8\n" + catchAll,
         "attempted to access invalid sector # 8; a platter has 8\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = mainloop({"zarnutil", image, c.command});
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << c.command;
        EXPECT_EQ(printed, c.printed) << c.command;
        EXPECT_EQ(reported, c.reported) << c.command;
    }
}

TEST(UnexpectedFailure, TheLoopReportsItOnTheConsoleAndGoesOn) {
    const ScopedTestCommands scoped = failingCommands();
    TempDir dir;
    ImageBuilder builder(1, 8);
    builder.writeTo(dir / "disk.zarn");
    const std::string out = (dir / "out.txt").string();
    // The lines run in order: change the label, fail with output sent to a file, fail again on the
    // console, print the label, then exit and answer the question with "y".
    const std::string input = "label CHANGED\nbeyond > " + out + "\nbeyond\nlabel\nexit\ny\n";
    // Standard input is a pipe that holds the typed lines.
    int typed[2];
    // The whole input is written and the write end closed before the loop starts, so reading
    // reaches end of input instead of waiting.
    ASSERT_EQ(::pipe(typed), 0);
    ASSERT_EQ(::write(typed[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(typed[1]);
    // The real standard input is saved here and put back after the loop, so later tests read from
    // it again.
    const int savedInput = ::dup(0);
    ::dup2(typed[0], 0);
    ::close(typed[0]);
    testing::internal::CaptureStdout();
    const int status = mainloop({"zarnutil", (dir / "disk.zarn").string()});
    const std::string printed = testing::internal::GetCapturedStdout();
    ::dup2(savedInput, 0);
    ::close(savedInput);

    // The failing command's own lines go to its destination, the catch-all line
    // to the console; the change made before stays unsaved.
    const std::string addressError = "Error: attempted to access invalid sector # 8\n8\n";
    const std::string catchAll = "<<<internal error>>> sorry about that\n";
    // Each command is followed by a prompt. Both failures print the catch-all line on the console,
    // even when the command's own lines were sent to the file.
    EXPECT_EQ(printed, kBanner + "zarn>zarn>" + catchAll + "zarn>" + addressError + catchAll + "zarn>     CHANGED\n" +
                           "zarn>" + kExitQuestion);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFileText(out), addressError);
    // The label change is not saved, and the file keeps the bytes it was built with.
    EXPECT_EQ(readFileBytes(dir / "disk.zarn"), builder.image());
}

TEST(UnexpectedFailure, AFullCatalogIndexEndsTheProgramAsACommandThatCouldNot) {
    std::vector<std::unique_ptr<cmdTemplate>> commands;
    commands.push_back(std::make_unique<cmdAddsEntry>());
    const ScopedTestCommands scoped(std::move(commands));
    TempDir dir;
    ImageBuilder image(1, 40);
    // Sets up a new-style catalog and fills buckets 0 and 1, so the added entry has no free slot.
    CatalogBuilder(image).header(IndexStyle::New, 2, 10, 39).fillBucket(0).fillBucket(1);
    image.writeTo(dir / "full.zarn");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = mainloop({"zarnutil", (dir / "full.zarn").string(), "addentry", "NOROOM"});
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    // The failure comes out as an ordinary command error, with no catch-all line and nothing on
    // standard error, yet the exit status is still 1.
    EXPECT_EQ(printed, "Error: couldn't find a slot to fit file NOROOM\n");
    EXPECT_EQ(reported, "");
}

// End-to-end at a terminal: the program on a pseudo-terminal of its own, with
// line editing, history, Tab completion, Ctrl-C and Ctrl-D at the prompt, and
// the terminal's settings restored on the way out. What is typed is checked
// through what the program does with it, since the line editor draws the
// line with escape sequences of its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "compose/CatalogBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "fixture/ShellTexts.h"
#include "fixture/TempDir.h"
#include "fixture/TerminalProcess.h"

using namespace keys;

namespace {

const std::string kPrompt = "zarn>";
const std::string kQuestion = "Do you really want to exit (y/n)? ";
const std::string kGuessListing = "# Sector 10, program filename = 'GUESS'\n10 REM GUESS\n";
const std::string kPrimesListing = "# Sector 20, program filename = 'PRIMES'\n10 REM PRIMES\n";

// A platter of four programs, three of them beginning with "P".
struct Programs {
    TempDir dir;
    Programs() {
        ImageBuilder image(1, 64);
        CatalogBuilder cat(image);
        cat.header(IndexStyle::Old, 2, 50, 63);
        FileLayout files(cat);
        files.program("GUESS", "10 REM GUESS\n", 10);
        files.program("PHONES", "10 REM PHONES\n", 15);
        files.program("PRIMES", "10 REM PRIMES\n", 20);
        files.program("PRINTER", "10 REM PRINTER\n", 25);
        image.writeTo(dir / "disk.zarn");
    }
    std::vector<Byte> bytes() const { return readFileBytes(dir / "disk.zarn"); }
};

// The program at its first prompt.
struct AtPrompt {
    Programs programs;
    TerminalProcess terminal{{"disk.zarn"}, programs.dir.path()};
    AtPrompt() { EXPECT_TRUE(terminal.waitFor(kPrompt)) << terminal.screen(); }
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

}  // namespace

TEST(TerminalEditing, AnEditedLineRunsAsEdited) {
    AtPrompt s;
    // "lst GUESS", eight times Left to stand after the "l", then an "i".
    std::string keysTyped = "lst GUESS";
    for (int i = 0; i < 8; ++i) keysTyped += kLeft;
    s.terminal.type(keysTyped + "i" + std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(kGuessListing)) << s.terminal.screen();
    EXPECT_EQ(s.terminal.screen().find("Unknown command"), std::string::npos);
    s.terminal.type("exit" + std::string(kEnter));
    EXPECT_EQ(s.terminal.finish(), 0);
}

TEST(TerminalEditing, UpRecallsTheLastCommandButNoAnswerAndNoEmptyLine) {
    AtPrompt s;
    s.terminal.type("list GUESS" + std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(kGuessListing + kPrompt)) << s.terminal.screen();
    s.terminal.type(std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(kPrompt, 3));
    s.terminal.type(std::string(kUp) + std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(kGuessListing, 2)) << s.terminal.screen();

    // The answer to the exit question is not kept: Up after it brings back "exit".
    s.terminal.type("label x" + std::string(kEnter) + "exit" + std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(kQuestion)) << s.terminal.screen();
    ASSERT_TRUE(s.terminal.typeThenWaitFor("n" + std::string(kEnter), "Use the 'save' command to save changes\n" + kPrompt))
        << s.terminal.screen();
    s.terminal.type(std::string(kUp) + std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(kQuestion, 2)) << s.terminal.screen();
    s.terminal.type("y" + std::string(kEnter));
    EXPECT_EQ(s.terminal.finish(), 0);
    EXPECT_EQ(s.terminal.screen().find("Unknown command"), std::string::npos);
}

TEST(TerminalCompletion, CommandWordsNamesAndChoices) {
    AtPrompt s;
    // A command word: "hel" becomes "help ".
    s.terminal.type("hel" + std::string(kTab) + "exit" + std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(longHelpText("exit") + kPrompt)) << s.terminal.screen();

    // A unique catalog name.
    s.terminal.type("list GU" + std::string(kTab) + std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(kGuessListing)) << s.terminal.screen();

    // An ambiguous one shows the candidates below the line, which is drawn again.
    s.terminal.type("list P" + std::string(kTab));
    ASSERT_TRUE(s.terminal.waitFor("\nPHONES   PRIMES   PRINTER\n")) << s.terminal.screen();
    s.terminal.type("RIM" + std::string(kTab) + std::string(kEnter));
    ASSERT_TRUE(s.terminal.waitFor(kPrimesListing)) << s.terminal.screen();
    s.terminal.type("exit" + std::string(kEnter));
    EXPECT_EQ(s.terminal.finish(), 0);
}

TEST(TerminalCompletion, PlatterSuffixesOtherPlattersAndAQuestionBeforeManyChoices) {
    // Two platters, each with GUESS; beside the image, 120 files.
    TempDir dir;
    ImageBuilder image(2, 64);
    for (int platter = 0; platter < 2; ++platter) {
        CatalogBuilder cat(image, platter);
        cat.header(IndexStyle::Old, 2, 50, 63);
        FileLayout(cat).program("GUESS", "10 REM GUESS\n", 10);
    }
    image.writeTo(dir / "disk.zarn");
    for (int i = 1; i <= 120; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".txt")).put('x');
    TerminalProcess terminal({"disk.zarn"}, dir.path());
    const std::string prompt = "zarn/1>";
    ASSERT_TRUE(terminal.waitFor(prompt)) << terminal.screen();

    // "cat/" offers its suffixes; "a" then completes "all".
    ASSERT_TRUE(terminal.typeThenWaitFor("cat/" + std::string(kTab), "\ncat/1    cat/2    cat/all\n"))
        << terminal.screen();
    ASSERT_TRUE(terminal.typeThenWaitFor("a" + std::string(kTab) + std::string(kEnter), "Platter #2")) << terminal.screen();
    // The second side of compare: the other platter, not the host's root folder.
    ASSERT_TRUE(terminal.typeThenWaitFor("compare /" + std::string(kTab) + std::string(kEnter),
                                         "Matching files:\n['GUESS']\n" + prompt))
        << terminal.screen();

    // 121 host paths: listed only after "y"; "n" brings the line back.
    const std::string question = "\nDisplay all 121 possibilities? (y or n)";
    ASSERT_TRUE(terminal.typeThenWaitFor("save " + std::string(kTab), question)) << terminal.screen();
    ASSERT_TRUE(terminal.typeThenWaitFor("n", question + "\n" + prompt + "save ")) << terminal.screen();
    ASSERT_TRUE(terminal.typeThenWaitFor(kTab, question)) << terminal.screen();
    ASSERT_TRUE(terminal.typeThenWaitFor("y", prompt + "save ")) << terminal.screen();
    const std::string screen = terminal.screen();
    for (const char* path : {"disk.zarn", "f1.txt", "f120.txt", "f99.txt"}) {
        EXPECT_GT(screen.find(path), screen.rfind(question)) << path;
        EXPECT_EQ(screen.find(path), screen.rfind(path)) << path;
    }
    ASSERT_TRUE(terminal.typeThenWaitFor(kInterrupt, "^C\n" + prompt)) << terminal.screen();
    terminal.type("exit" + std::string(kEnter));
    EXPECT_EQ(terminal.finish(), 0);
}

TEST(TerminalKeys, InterruptOnAHalfTypedLineDropsItAndPromptsAgain) {
    for (const bool dirty : {false, true}) {
        AtPrompt s;
        if (dirty) ASSERT_TRUE(s.terminal.typeThenWaitFor("label x" + std::string(kEnter), kPrompt));
        // With the cursor inside the line (an "X" typed there shows that the
        // editor has taken the moves before Ctrl-C comes) or at its end.
        for (const std::string& typed : {"list GUE" + std::string(kLeft) + std::string(kLeft) + "X", std::string("cat")}) {
            ASSERT_TRUE(s.terminal.typeThenWaitFor(typed, typed.back() == 'X' ? "XUE" : typed)) << s.terminal.screen();
            ASSERT_TRUE(s.terminal.typeThenWaitFor(kInterrupt, "^C\n" + kPrompt)) << s.terminal.screen();
        }
        // The dropped text is gone: what is typed next runs alone.
        ASSERT_TRUE(s.terminal.typeThenWaitFor("platter" + std::string(kEnter), "default platter value is 1\n" + kPrompt))
            << s.terminal.screen();
        // Neither the session ended nor was the exit asked about.
        EXPECT_EQ(s.terminal.screen().find(kExitQuestion), std::string::npos) << s.terminal.screen();
        s.terminal.type("exit" + std::string(kEnter));
        if (dirty) {
            ASSERT_TRUE(s.terminal.waitFor(kQuestion)) << s.terminal.screen();
            s.terminal.type("y" + std::string(kEnter));
        }
        EXPECT_EQ(s.terminal.finish(), 0) << dirty;
        EXPECT_EQ(s.terminal.screen().find("Unknown command"), std::string::npos) << s.terminal.screen();
        EXPECT_EQ(s.terminal.screen().find("interrupted"), std::string::npos) << s.terminal.screen();
    }
}

TEST(TerminalKeys, InterruptAndEndOnAnEmptyLineEndACleanSessionAndAskOnADirtyOne) {
    struct Key {
        std::string_view key;
        std::string atQuestion;  // what the key does to the exit question
    };
    const Key cases[] = {
        // Ctrl-C cancels the question.
        {kInterrupt, "\n<<<command interrupted>>>\n" + kPrompt},
        // Ctrl-D answers it "no".
        {kEnd, "\nUse the 'save' command to save changes\n" + kPrompt},
    };
    for (const Key& c : cases) {
        {
            AtPrompt clean;
            clean.terminal.type(c.key);
            EXPECT_EQ(clean.terminal.finish(), 0);
            EXPECT_EQ(clean.terminal.screen().find("Warning"), std::string::npos) << clean.terminal.screen();
        }
        AtPrompt dirty;
        const std::vector<Byte> before = dirty.programs.bytes();
        // Each step waits for the answer that its keys bring, so no key is
        // typed before the program reads it at its prompt or question.
        ASSERT_TRUE(dirty.terminal.typeThenWaitFor("label x" + std::string(kEnter), kPrompt));
        ASSERT_TRUE(dirty.terminal.typeThenWaitFor(c.key, kExitQuestion)) << dirty.terminal.screen();
        ASSERT_TRUE(dirty.terminal.typeThenWaitFor(c.key, c.atQuestion)) << dirty.terminal.screen();
        // "n" keeps the session; "y" leaves without saving.
        ASSERT_TRUE(dirty.terminal.typeThenWaitFor(c.key, kQuestion)) << dirty.terminal.screen();
        ASSERT_TRUE(dirty.terminal.typeThenWaitFor("n" + std::string(kEnter),
                                                   "Use the 'save' command to save changes\n" + kPrompt))
            << dirty.terminal.screen();
        ASSERT_TRUE(dirty.terminal.typeThenWaitFor(c.key, kQuestion)) << dirty.terminal.screen();
        dirty.terminal.type("y" + std::string(kEnter));
        EXPECT_EQ(dirty.terminal.finish(), 0);
        EXPECT_EQ(dirty.programs.bytes(), before);
    }
}

TEST(TerminalKeys, TheTerminalsSettingsComeBackOnEveryWayOut) {
    struct Way {
        const char* name;
        std::string keys;  // typed at the prompt, or
        int signal;        // sent there
        int status;
    };
    const Way ways[] = {
        {"exit", "exit\r", 0, 0},
        {"Ctrl-C", std::string(kInterrupt), 0, 0},
        {"Ctrl-D", std::string(kEnd), 0, 0},
        {"hangup", "", SIGHUP, 128 + SIGHUP},
        {"termination", "", SIGTERM, 128 + SIGTERM},
    };
    for (const Way& way : ways) {
        AtPrompt s;
        const termios& atStart = s.terminal.initialSettings();
        // The editor's own settings are in force while it waits at the prompt.
        s.terminal.type("he");
        ASSERT_TRUE(s.terminal.waitFor(kPrompt + "he")) << way.name;
        EXPECT_FALSE(sameSettings(s.terminal.settings(), atStart)) << way.name;
        if (way.signal != 0) {
            s.terminal.signal(way.signal);
        } else {
            // Ctrl-C drops the half-typed line; the keys come on an empty one.
            ASSERT_TRUE(s.terminal.typeThenWaitFor(kInterrupt, "^C\n" + kPrompt)) << way.name;
            s.terminal.type(way.keys);
        }
        EXPECT_EQ(s.terminal.finish(), way.status) << way.name;
        EXPECT_TRUE(sameSettings(s.terminal.settings(), atStart)) << way.name;
    }
}

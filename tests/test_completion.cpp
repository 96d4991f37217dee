// Tab completion: the open word of a line typed up to the cursor, the
// candidates of each place on the line, quoting, and the columns of choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>

#include "compose/CatalogBuilder.h"
#include "fixture/LoadedImage.h"
#include "fixture/TempDir.h"
#include "shell/Session.h"
#include "shell/commandLine.h"
#include "shell/commands.h"
#include "shell/completion.h"

namespace {

// Two platters: names that need quotes or can't be typed as they are on the
// first, one more name on the second.
ImageBuilder namesImage() {
    ImageBuilder image(2, 40);
    CatalogBuilder first(image, 0);
    first.header(IndexStyle::Old, 2, 20, 39);
    for (const char* name : {"GUESS", "GUARD", "MY FILE", "A>B", "CAF\xC9", "Q\"T"}) first.add({.name = name});
    CatalogBuilder(image, 1).header(IndexStyle::Old, 2, 20, 39).add({.name = "OTHER"});
    return image;
}

using Choices = std::vector<std::string>;

// A line typed up to the cursor, the line after Tab, and the choices shown.
struct CompletionCase {
    std::string text;
    std::string completed;
    Choices choices;
};

void expectCompletions(const Session& session, const ZarnDisk& disk, std::span<const CompletionCase> cases) {
    for (const CompletionCase& c : cases) {
        const Completion completion = completeWord(session, disk, c.text);
        EXPECT_EQ(c.text.substr(0, completion.replaceFrom) + completion.replacement, c.completed) << c.text;
        EXPECT_EQ(completion.choices, c.choices) << c.text;
    }
}

}  // namespace

TEST(OpenWordAt, CutsAsTheSplitterCuts) {
    struct Case {
        std::string text;
        std::optional<OpenWord> open;
    };
    const Case cases[] = {
        {"", OpenWord{{}, 0, false, ""}},
        {"li", OpenWord{{}, 0, false, "li"}},
        {"cat  -s ", OpenWord{{"cat", "-s"}, 8, false, ""}},
        {"cat > ou", OpenWord{{"cat", ">"}, 6, false, "ou"}},
        {"cat>>o", OpenWord{{"cat", ">>"}, 5, false, "o"}},
        {"a\tb", OpenWord{{"a"}, 2, false, "b"}},
        {"ab\"cd e", OpenWord{{"ab"}, 2, true, "cd e"}},
        {"x \"y z\" w", OpenWord{{"x", "y z"}, 8, false, "w"}},
        {"x \"y\"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<OpenWord> open = openWordAt(c.text);
        ASSERT_EQ(open.has_value(), c.open.has_value()) << c.text;
        if (!open) continue;
        EXPECT_EQ(open->words, c.open->words) << c.text;
        EXPECT_EQ(open->start, c.open->start) << c.text;
        EXPECT_EQ(open->quoted, c.open->quoted) << c.text;
        EXPECT_EQ(open->text, c.open->text) << c.text;
    }
}

TEST(CompleteWord, EachPlaceOnTheLine) {
    registerAllCommands();
    LoadedImage image(namesImage());
    Session session;
    TempDir host;
    std::ofstream(host / "disk one.zarn") << "";
    std::ofstream(host / "disk2.zarn") << "";
    std::ofstream(host / ".hidden") << "";
    std::filesystem::create_directory(host / "sub");
    const std::string dir = host.path().string() + "/";

    const CompletionCase cases[] = {
        // Command words and aliases, typed in any case.
        {"che", "check ", {}},
        {"LIS", "list", {}},
        {"list", "list", {"list", "listd"}},
        {"l", "l", {"label", "list", "listd", "ls"}},
        {"qu", "quit ", {}},
        {"help ch", "help check ", {}},
        {"bogus ", "bogus ", {}},
        // Catalog names of the command's platter, for the commands that take them.
        {"list G", "list GU", {}},
        {"list GU", "list GU", {"GUARD", "GUESS"}},
        {"listd GUE", "listd GUESS ", {}},
        {"dump ", "dump ", {"A>B", "CAF\xC3\x89", "GUARD", "GUESS", "MY FILE", "Q\"T"}},
        {"list GUESS ", "list GUESS ", {}},
        {"cat -s G", "cat -s GU", {}},
        {"cat GUESS G", "cat GUESS GU", {}},
        {"compare copy.zarn -v GUE", "compare copy.zarn -v GUESS ", {}},
        {"list/2 O", "list/2 OTHER ", {}},
        {"cat/all O", "cat/all OTHER ", {}},
        {"list/3 O", "list/3 O", {}},
        {"platter 2", "platter 2", {}},
        // Names that need quotes get them; characters a pattern can't hold become "?".
        {"list M", "list \"MY FILE\" ", {}},
        {"list \"MY", "list \"MY FILE\" ", {}},
        {"list A", "list \"A>B\" ", {}},
        {"list C", "list CAF? ", {}},
        {"list CAF\xC3\x89", "list CAF? ", {}},
        {"list Q", "list Q?T ", {}},
        {"list \"MY FILE\"", "list \"MY FILE\"", {}},
        // Fixed words and flags.
        {"wp o", "wp o", {"off", "on"}},
        {"wp of", "wp off ", {}},
        {"index n", "index new ", {}},
        {"index new ", "index new ", {}},
        {"scan -", "scan -", {"-all", "-bad"}},
        {"scan -all -", "scan -all -bad ", {}},
        {"cat -", "cat -", {"-r", "-s", "-u"}},
        {"cat -s -r", "cat -s -r ", {}},
        {"compare -v", "compare -v", {"-v", "-verbose"}},
        {"compare -con", "compare -context ", {}},
        // Host paths: the second image of compare, save, after ">" and ">>".
        {"compare " + dir + "disk", "compare " + dir + "disk", {"disk one.zarn", "disk2.zarn"}},
        {"compare " + dir + "disk2", "compare " + dir + "disk2.zarn ", {}},
        {"save " + dir + "s", "save " + dir + "sub/", {}},
        {"save " + dir + "disk ", "save " + dir + "disk ", {}},
        {"save \"" + dir + "disk o", "save \"" + dir + "disk one.zarn\" ", {}},
        {"save " + dir, "save " + dir, {"disk one.zarn", "disk2.zarn", "sub/"}},
        {"save " + dir + ".h", "save " + dir + ".hidden ", {}},
        {"cat >" + dir + "disk2", "cat >" + dir + "disk2.zarn ", {}},
        {"cat >> " + dir + "su", "cat >> " + dir + "sub/", {}},
        {"cat > x ", "cat > x ", {}},
        {"cat | m", "cat | more ", {}},
    };
    expectCompletions(session, image.disk(), cases);

    // Without a suffix the names come from the default platter.
    session.default_platter = 1;
    EXPECT_EQ(completeWord(session, image.disk(), "list O").replacement, "OTHER ");
}

TEST(CompleteWord, PlatterSuffixesAndTheOtherPlattersOfCompare) {
    registerAllCommands();
    LoadedImage three(ImageBuilder(3, 16));
    Session session;
    const CompletionCase cases[] = {
        // A suffix for each platter, and "all" where the command takes several.
        {"cat/", "cat/", {"cat/1", "cat/2", "cat/3", "cat/all"}},
        {"LS/A", "ls/all ", {}},
        {"check/2", "check/2 ", {}},
        {"dump/", "dump/", {"dump/1", "dump/2", "dump/3"}},
        {"compare/a", "compare/a", {}},
        // Commands that ignore the platter, names that can't take a suffix.
        {"meta/", "meta/", {}},
        {"?/", "?/", {}},
        {"bogus/", "bogus/", {}},
        // The second side of compare: the image's other platters.
        {"compare /", "compare /", {"/2", "/3"}},
        {"compare -v /", "compare -v /", {"/2", "/3"}},
        {"compare/3 /", "compare/3 /", {"/1", "/2"}},
        {"compare /3", "compare /3 ", {}},
        {"compare /1", "compare /1", {}},
    };
    expectCompletions(session, three.disk(), cases);
    session.default_platter = 2;
    EXPECT_EQ(completeWord(session, three.disk(), "compare /").choices, (Choices{"/1", "/2"}));

    // An image of one platter has no other: "/" begins a host path.
    LoadedImage one(ImageBuilder(1, 16));
    EXPECT_EQ(completeWord(session, one.disk(), "cat/").choices, (Choices{"cat/1", "cat/all"}));
    const Choices root = completeWord(Session{}, one.disk(), "compare /").choices;
    EXPECT_NE(std::find(root.begin(), root.end(), "tmp/"), root.end());
}

TEST(CompleteWord, ManyChoicesAreListedOnlyAfterAQuestion) {
    EXPECT_EQ(choicesQuestion(0), std::nullopt);
    EXPECT_EQ(choicesQuestion(100), std::nullopt);
    EXPECT_EQ(choicesQuestion(101), "Display all 101 possibilities? (y or n)");
    EXPECT_EQ(choicesQuestion(812), "Display all 812 possibilities? (y or n)");
    const std::pair<char32_t, std::optional<bool>> answers[] = {
        {'y', true}, {'Y', true}, {' ', true}, {'n', false}, {'N', false}, {0x7F, false}, {'\b', false},
        {'x', std::nullopt}, {'\r', std::nullopt}, {U'\u00FF', std::nullopt},
    };
    for (const auto& [key, answer] : answers) EXPECT_EQ(choicesAnswer(key), answer) << static_cast<int>(key);
}

TEST(CompleteWord, ADamagedCatalogOffersNothingAndPrintsNothing) {
    registerAllCommands();
    // The header claims more index sectors than the platter has.
    ImageBuilder builder(1, 32);
    CatalogBuilder(builder).header(IndexStyle::Old, 200, 4, 30);
    LoadedImage image(builder);
    testing::internal::CaptureStdout();
    const Completion completion = completeWord(Session{}, image.disk(), "list G");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(completion.unchanged("list G"));
    EXPECT_TRUE(completion.choices.empty());
}

TEST(ChoiceColumns, SortedDownEachColumn) {
    const std::vector<std::string> choices = {"a", "bb", "ccc", "d", "\xC3\x89t\xC3\xA9"};
    // Each column is as wide as the widest choice (in characters) and two blanks.
    EXPECT_EQ(choiceColumns(choices, 15), (std::vector<std::string>{"a    ccc  \xC3\x89t\xC3\xA9", "bb   d"}));
    EXPECT_EQ(choiceColumns(choices, 4), (std::vector<std::string>{"a", "bb", "ccc", "d", "\xC3\x89t\xC3\xA9"}));
}

// Programs compared as BASIC rather than as bytes: the normalized listing in
// which renumbered and re-spaced copies are equal, and the families of
// versions found by their statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "analysis/DisjointSets.h"
#include "analysis/normalizedListing.h"
#include "analysis/programFamilies.h"
#include "support/Sha256.h"

namespace {

using Lines = std::vector<std::string>;

std::string ref() { return std::string(kLineReference); }

ProgramStatements program(const std::string& path, const std::string& name, const Lines& listing) {
    return {{path, 0, name}, statementFingerprints(normalizeListing(listing).statements)};
}

// A program of `count` lines that no other program shares beyond its REM
// and END, numbered `step`, 2 `step`, ...; each line jumps back to the one
// before it.
Lines numberedProgram(const std::string& tag, int count, int step = 10) {
    Lines lines{std::to_string(step) + " REM"};
    for (int i = 2; i < count; ++i) {
        lines.push_back(std::to_string(i * step) + " LET " + tag + "=" + std::to_string(i) + ":IF " + tag + ">" +
                        std::to_string(i * 7) + " THEN " + std::to_string(i * step - step));
    }
    lines.push_back(std::to_string(count * step) + " END ");
    return lines;
}

// The fingerprints of the statements "S<from>" up to "S<to - 1>": programs
// made of them have a share of them in common.
std::vector<std::uint64_t> statements(int from, int to) {
    Lines lines;
    for (int i = from; i < to; ++i) lines.push_back("S" + std::to_string(i));
    return statementFingerprints(lines);
}

struct Member {
    std::string name;
    std::size_t statements;
    double similarity;
    bool operator==(const Member&) const = default;
};

std::vector<std::vector<Member>> summary(const std::vector<ProgramFamily>& families) {
    std::vector<std::vector<Member>> result;
    for (const ProgramFamily& family : families) {
        std::vector<Member>& members = result.emplace_back();
        for (const FamilyMember& m : family.members) members.push_back({m.place.name, m.statements, m.similarity});
    }
    return result;
}

}  // namespace

TEST(NormalizedListing, RenumbersLinesAndTheirReferencesAndRemovesBlanks) {
    const Lines listing = {
        "100 REM  A DEMO : PRINT \"A  B\"",
        "105 IF A > 0 THEN 130 ELSE 100",
        "110 ON X GOTO 100, 105,130:GOSUB 200",
        "130 GOSUB '12:RESTORE 105:GOTO 9999",
        "200 PRINTUSING 210, A:PRINTUSING TO A$(1,2), 210, B",
        "210 %  ##.## : \"X\"",
        "# 7 doesn't look like a program record",
        "220 A=1:: B = 2 :",
    };
    const NormalizedListing normalized = normalizeListing(listing);
    EXPECT_EQ(normalized.lines, (Lines{
                                    "10 REMADEMO:PRINT\"A  B\"",
                                    "20 IFA>0THEN40ELSE10",
                                    "30 ONXGOTO10,20,40:GOSUB50",
                                    "40 GOSUB'12:RESTORE105:GOTO9999",
                                    "50 PRINTUSING60,A:PRINTUSINGTOA$(1,2),60,B",
                                    "60 %  ##.## : \"X\"",
                                    "# 7 doesn't look like a program record",
                                    "70 A=1::B=2:",
                                }));
    EXPECT_EQ(normalized.statements, (Lines{
                                         "REMADEMO",
                                         "PRINT\"A  B\"",
                                         "IFA>0THEN" + ref() + "ELSE" + ref(),
                                         "ONXGOTO" + ref() + "," + ref() + "," + ref(),
                                         "GOSUB" + ref(),
                                         "GOSUB'12",
                                         "RESTORE105",
                                         "GOTO" + ref(),
                                         "PRINTUSING" + ref() + ",A",
                                         "PRINTUSINGTOA$(1,2)," + ref() + ",B",
                                         "%  ##.## : \"X\"",
                                         "A=1",
                                         "B=2",
                                     }));
}

TEST(NormalizedListing, StringsRemarksAndImagesKeepToTheListersStates) {
    struct Case {
        std::string line;
        std::string normalized;
        Lines statements;
    };
    const Case cases[] = {
        // A colon in a string splits nothing, nor a GOTO in it refers.
        {"10 PRINT \"A:GOTO 10\":X=1", "10 PRINT\"A:GOTO 10\":X=1", {"PRINT\"A:GOTO 10\"", "X=1"}},
        // A string without its closing quote runs to the end of the line.
        {"10 PRINT \"A: B", "10 PRINT\"A: B", {"PRINT\"A: B"}},
        // A remark ends at a colon; a quote in it opens no string.
        {"10 REM IT'S \"A : GOTO 10", "10 REMIT'S\"A:GOTO10", {"REMIT'S\"A", "GOTO" + ref()}},
        // The lister shows no blank after the number when none was stored.
        {"10REM X", "10 REMX", {"REMX"}},
        {" 10 END ", "10 END", {"END"}},
        // A line number alone.
        {"10", "10", {}},
    };
    for (const Case& c : cases) {
        const NormalizedListing normalized = normalizeListing(Lines{c.line});
        EXPECT_EQ(normalized.lines, Lines{c.normalized}) << c.line;
        EXPECT_EQ(normalized.statements, c.statements) << c.line;
    }
}

TEST(NormalizedListing, RenumberedAndRespacedCopiesAreEqual) {
    const Lines original = {"10 FOR I=1 TO 10", "20 IF I=5 THEN 40", "30 PRINT \"I = \";I", "40 NEXT I",
                            "50 ON J GOTO 10,20"};
    const Lines renumbered = {"100 FOR I=1 TO 10", "110 IF I=5 THEN 200", "120 PRINT \"I = \";I",
                              "200 NEXT I", "210 ON J GOTO 100,110"};
    const Lines respaced = {"10 FOR I = 1 TO 10", "20 IF I = 5 THEN 40", "30 PRINT \"I = \"; I", "40 NEXT I",
                            "50 ON J GOTO 10, 20"};
    // Blanks inside a string are what the program prints.
    const Lines otherOutput = {"10 FOR I=1 TO 10", "20 IF I=5 THEN 40", "30 PRINT \"I= \";I", "40 NEXT I",
                               "50 ON J GOTO 10,20"};
    const Lines expected = normalizeListing(original).lines;
    EXPECT_EQ(normalizeListing(renumbered).lines, expected);
    EXPECT_EQ(normalizeListing(respaced).lines, expected);
    EXPECT_NE(normalizeListing(otherOutput).lines, expected);

    // What a collection keeps is the digest of those lines and the
    // fingerprints of the statements, a line repeated or damaged included.
    const Lines damaged = {"10 PRINT 1:GOTO 30", "10 REM AGAIN", "(a damaged record)", "30 IF A THEN 10 ELSE 99"};
    for (const Lines& listing : {original, renumbered, damaged}) {
        const NormalizedListing normalized = normalizeListing(listing);
        const NormalizedDigests digests = normalizedDigests(listing);
        EXPECT_EQ(digests.linesSha256, sha256HexOfLines(normalized.lines)) << listing.front();
        EXPECT_EQ(digests.statements, statementFingerprints(normalized.statements)) << listing.front();
    }
    EXPECT_EQ(normalizeListing(damaged).lines,
              (Lines{"10 PRINT1:GOTO30", "20 REMAGAIN", "(a damaged record)", "30 IFATHEN10ELSE99"}));
}

TEST(NormalizedListing, FingerprintsAreEqualExactlyForEqualStatements) {
    const Lines statements = {"PRINT\"A\"", "PRINT\"B\"", "PRINT\"A\"", "", "GOTO" + ref(), "GOTO"};
    const std::vector<std::uint64_t> fingerprints = statementFingerprints(statements);
    ASSERT_EQ(fingerprints.size(), statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        for (std::size_t j = 0; j < statements.size(); ++j) {
            EXPECT_EQ(fingerprints[i] == fingerprints[j], statements[i] == statements[j]) << i << " " << j;
        }
    }
}

TEST(ProgramFamilies, VersionsJoinOneFamilyWithTheirSimilarities) {
    const Lines base = numberedProgram("A", 20);  // 10 REM, 18 lines of 2 statements, END: 38 statements
    Lines extended = base;
    extended.insert(extended.end() - 1, {"191 PRINT \"MORE\"", "192 PRINT \"AND MORE\"", "193 STOP"});
    Lines fixed = base;
    fixed[5] = "60 LET A=6:IF A>43 THEN 50";  // was 42
    const Lines renumbered = numberedProgram("A", 20, 100);
    // Shares only its REM and END with the others.
    const Lines unrelated = numberedProgram("B", 12);

    const std::vector<ProgramStatements> programs = {
        program("d1.zarn", "BASE", base),          program("d2.zarn", "BIGGER", extended),
        program("d3.zarn", "FIXED", fixed),        program("d4.zarn", "RENUM", renumbered),
        program("d5.zarn", "OTHER", unrelated),
    };
    const std::vector<ProgramFamily> families = programFamilies(programs);
    EXPECT_EQ(summary(families), (std::vector<std::vector<Member>>{{
                                     {"BIGGER", 41, 1.0},
                                     {"BASE", 38, 38.0 / 41},
                                     {"FIXED", 38, 37.0 / 41},
                                     {"RENUM", 38, 38.0 / 41},
                                 }}));
    EXPECT_EQ(families.at(0).members.at(0).place, (FilePlace{"d2.zarn", 0, "BIGGER"}));
}

// Of members with equally many statements, the one at the first place leads
// the family, wherever it came among the programs, on one thread or several.
TEST(ProgramFamilies, OfEquallyLargeMembersTheFirstPlaceLeads) {
    const std::vector<ProgramStatements> programs = {
        {{"d3", 0, "C"}, statements(0, 20)},
        {{"d2", 0, "B"}, statements(1, 20)},
        {{"d1", 1, "A"}, statements(1, 21)},
        {{"d1", 0, "Z"}, statements(0, 19)},
    };
    for (const std::size_t jobs : {1, 2, 3}) {
        EXPECT_EQ(summary(programFamilies(programs, kDefaultSimilarity, nullptr, jobs)),
                  (std::vector<std::vector<Member>>{{
                      {"A", 20, 1.0},
                      {"Z", 19, 18.0 / 20},
                      {"B", 19, 19.0 / 20},
                      {"C", 20, 19.0 / 20},
                  }}))
            << jobs << " jobs";
    }
}

TEST(ProgramFamilies, ThresholdAndContainmentDecide) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> a, b;
        double threshold;
        bool joined;
    };
    const Case cases[] = {
        {"8 of 10 at 0.8", statements(0, 10), statements(2, 12), 0.8, true},
        {"7 of 10 at 0.8", statements(0, 10), statements(3, 13), 0.8, false},
        {"7 of 10 at 0.7", statements(0, 10), statements(3, 13), 0.7, true},
        {"all 10 at 1.0", statements(0, 10), statements(0, 10), 1.0, true},
        {"9 of 10 at 1.0", statements(0, 10), statements(1, 11), 1.0, false},
        // Nearly all (0.9 at T = 0.8) of the smaller in a much larger one.
        {"10 of 10 in 40", statements(0, 10), statements(0, 40), 0.8, true},
        {"9 of 10 in 40", statements(0, 10), statements(1, 41), 0.8, true},
        {"8 of 10 in 40", statements(0, 10), statements(2, 42), 0.8, false},
        // Too few statements to count as contained.
        {"4 of 4 in 40", statements(0, 4), statements(0, 40), 0.8, false},
        {"5 of 5 in 40", statements(0, 5), statements(0, 40), 0.8, true},
        // Repeats count: one RETURN is not two.
        {"repeats", statements(0, 4), statementFingerprints(Lines{"S0", "S0", "S1", "S1", "S2", "S2", "S3", "S3"}),
         0.8, false},
        {"fewer repeats", statementFingerprints(Lines(5, "RETURN")), statementFingerprints(Lines(20, "RETURN")),
         0.8, true},
        {"too few repeats", statementFingerprints(Lines(4, "RETURN")),
         statementFingerprints(Lines(20, "RETURN")), 0.8, false},
    };
    for (const Case& c : cases) {
        const std::vector<ProgramStatements> programs = {{{"a", 0, "A"}, c.a}, {{"b", 0, "B"}, c.b}};
        EXPECT_EQ(programFamilies(programs, c.threshold).size(), c.joined ? 1U : 0U) << c.what;
    }
}

TEST(ProgramFamilies, VersionsOfVersionsAreOneFamily) {
    // A ~ B and B ~ C, but A and C share only 6 of 10.
    const std::vector<ProgramStatements> programs = {
        {{"a", 0, "A"}, statements(0, 10)}, {{"b", 0, "B"}, statements(2, 12)}, {{"c", 1, "C"}, statements(4, 14)},
        {{"c", 0, "EMPTY"}, {}}, {{"c", 0, "EMPTY2"}, {}},  // nothing to compare: no family
    };
    EXPECT_EQ(summary(programFamilies(programs)),
              (std::vector<std::vector<Member>>{{{"A", 10, 1.0}, {"B", 10, 0.8}, {"C", 10, 0.6}}}));
}

namespace {

// The families by the rule's definition, every pair compared: each family's
// places sorted, the families sorted.
std::vector<std::vector<FilePlace>> familiesOfEveryPair(const std::vector<ProgramStatements>& programs,
                                                        double threshold) {
    DisjointSets expected(programs.size());
    std::vector<std::vector<std::uint64_t>> sorted;
    for (const ProgramStatements& program : programs) {
        std::vector<std::uint64_t>& statements = sorted.emplace_back(program.statements);
        std::ranges::sort(statements);
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        for (std::size_t j = i + 1; j < programs.size(); ++j) {
            const std::vector<std::uint64_t>* a = &sorted[i];
            const std::vector<std::uint64_t>* b = &sorted[j];
            if (a->empty() || b->empty()) continue;
            if (a->size() > b->size()) std::swap(a, b);
            // The statements in common, repeats counted.
            std::vector<std::uint64_t> both;
            std::ranges::set_intersection(*a, *b, std::back_inserter(both));
            const auto common = static_cast<double>(both.size());
            const bool similar = common + 1e-6 >= threshold * static_cast<double>(b->size());
            const bool contained = a->size() >= kMinContainedStatements &&
                                   common + 1e-6 >= (1 + threshold) / 2 * static_cast<double>(a->size());
            if (similar || contained) expected.join(i, j);
        }
    }
    std::vector<std::vector<FilePlace>> families(programs.size());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (!programs[i].statements.empty()) families[expected.find(i)].push_back(programs[i].place);
    }
    std::erase_if(families, [](const auto& family) { return family.size() < 2; });
    for (std::vector<FilePlace>& family : families) std::ranges::sort(family);
    std::ranges::sort(families);
    return families;
}

std::vector<std::vector<FilePlace>> familiesFound(const std::vector<ProgramStatements>& programs, double threshold) {
    std::vector<std::vector<FilePlace>> found;
    for (const ProgramFamily& family : programFamilies(programs, threshold)) {
        std::vector<FilePlace>& places = found.emplace_back();
        for (const FamilyMember& member : family.members) places.push_back(member.place);
        std::ranges::sort(places);
    }
    std::ranges::sort(found);
    return found;
}

}  // namespace

// Against every pair compared the slow way, on collections where shares lie
// all around the threshold; in any input order, the same families.
TEST(ProgramFamilies, FindsWhatComparingEveryPairFinds) {
    std::mt19937 random(24);
    for (int round = 0; round < 20; ++round) {
        const double threshold = std::uniform_real_distribution<double>(0.5, 1.0)(random);
        std::vector<ProgramStatements> programs;
        // A few ancestors, each copied with some statements changed, dropped or added.
        for (int family = 0; family < 6; ++family) {
            std::vector<std::uint64_t> ancestor;
            const int size = std::uniform_int_distribution<int>(1, 30)(random);
            for (int i = 0; i < size; ++i) ancestor.push_back(std::uniform_int_distribution<std::uint64_t>(0, 60)(random));
            for (int copy = 0; copy < 5; ++copy) {
                std::vector<std::uint64_t> statements = ancestor;
                const int changes = std::uniform_int_distribution<int>(0, 6)(random);
                for (int k = 0; k < changes && !statements.empty(); ++k) {
                    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, statements.size() - 1)(random);
                    switch (random() % 3) {
                        case 0: statements[at] = random() % 200; break;
                        case 1: statements.erase(statements.begin() + static_cast<std::ptrdiff_t>(at)); break;
                        default: statements.push_back(random() % 200);
                    }
                }
                programs.push_back({{"d" + std::to_string(family), copy, "P"}, statements});
            }
        }
        const std::vector<std::vector<FilePlace>> expectedFamilies = familiesOfEveryPair(programs, threshold);

        std::ranges::shuffle(programs, random);
        EXPECT_EQ(familiesFound(programs, threshold), expectedFamilies)
            << "round " << round << ", threshold " << threshold;

        const auto before = summary(programFamilies(programs, threshold));
        std::ranges::shuffle(programs, random);
        EXPECT_EQ(summary(programFamilies(programs, threshold)), before);
        // Lists that come sorted are read as they stand, the others through
        // sorted copies: the same families either way.
        for (ProgramStatements& program : programs) {
            if (random() % 2 == 0) std::ranges::sort(program.statements);
        }
        EXPECT_EQ(summary(programFamilies(programs, threshold)), before);
    }
}

// Two lists whose fingerprints the search hashes alike, each copied: a copy
// is told apart from a list that only shares its hash. The search hashes a
// sorted list as h = rotl(h, 17) ^ (fingerprint * K), so [c, d] hashes as
// [a, b] when d * K = rotl(a * K, 17) ^ (b * K) ^ rotl(c * K, 17).
TEST(ProgramFamilies, ListsThatOnlyShareTheirHashAreToldApart) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t inverse = kMultiplier;  // Newton's steps, mod 2^64
    for (int step = 0; step < 6; ++step) inverse *= 2 - kMultiplier * inverse;
    ASSERT_EQ(inverse * kMultiplier, 1U);
    const std::uint64_t a = 11;
    const std::uint64_t b = 12;
    std::uint64_t c = 13;
    std::uint64_t d = 0;
    for (;; ++c) {
        d = (std::rotl(a * kMultiplier, 17) ^ (b * kMultiplier) ^ std::rotl(c * kMultiplier, 17)) * inverse;
        if (d > c) break;
    }
    std::vector<ProgramStatements> programs;
    for (const char* disk : {"d1", "d2"}) {
        programs.push_back({{disk, 0, "AB"}, {a, b}});
        programs.push_back({{disk, 0, "CD"}, {c, d}});
    }
    EXPECT_EQ(familiesFound(programs, kDefaultSimilarity), familiesOfEveryPair(programs, kDefaultSimilarity));
    FamilySearchCost cost;
    programFamilies(programs, kDefaultSimilarity, &cost);
    EXPECT_EQ(cost.distinct, 2U);
}

// Short programs inside programs several times their size, of statements
// that most programs share many times over and of rare ones: the larger
// program's first common statement lies anywhere in it, and a statement's
// tenth repeat is as rare as the long programs that hold it.
TEST(ProgramFamilies, FindsContainedProgramsAsComparingEveryPairDoes) {
    std::mt19937 random(20);
    const auto statement = [&] {
        // One in four of a few common ones, with repeats.
        return random() % 4 == 0 ? random() % 8 : 100 + random() % 400;
    };
    for (int round = 0; round < 12; ++round) {
        const double threshold = std::uniform_real_distribution<double>(0.5, 1.0)(random);
        std::vector<ProgramStatements> programs;
        for (int large = 0; large < 12; ++large) {
            std::vector<std::uint64_t> whole;
            for (int i = std::uniform_int_distribution<int>(20, 80)(random); i > 0; --i) whole.push_back(statement());
            programs.push_back({{"l" + std::to_string(large), 0, "P"}, whole});
            // Parts of it, some with a statement or two of their own.
            for (int part = 0; part < 4; ++part) {
                std::vector<std::uint64_t> some = whole;
                std::ranges::shuffle(some, random);
                some.resize(std::uniform_int_distribution<std::size_t>(3, whole.size() / 2)(random));
                for (int k = static_cast<int>(random() % 3); k > 0; --k) some[random() % some.size()] = statement();
                programs.push_back({{"l" + std::to_string(large), part + 1, "P"}, some});
            }
        }
        EXPECT_EQ(familiesFound(programs, threshold), familiesOfEveryPair(programs, threshold))
            << "round " << round << ", threshold " << threshold;
    }
}

// Thousands of unrelated programs with their REMs and ENDs in common, and a
// few families among them: the pairs tried stay near the number of programs.
TEST(ProgramFamilies, TriesFewPairsInALargeCollection) {
    std::vector<ProgramStatements> programs;
    for (int i = 0; i < 3000; ++i) {
        programs.push_back(program("p" + std::to_string(i), "P", numberedProgram(std::to_string(i), 15)));
    }
    // Ten families of four versions each: a changed line, two lines more.
    for (int family = 0; family < 10; ++family) {
        const Lines base = numberedProgram("F" + std::to_string(family), 25);
        for (int version = 0; version < 4; ++version) {
            Lines lines = base;
            if (version == 1) lines[3] = "40 PRINT";
            if (version >= 2) lines.insert(lines.begin() + 5, {"51 X=1", "52 X=2"});
            if (version == 3) lines[10] = "100 END";
            programs.push_back(program("f" + std::to_string(family), "V" + std::to_string(version), lines));
        }
    }
    FamilySearchCost cost;
    const std::vector<ProgramFamily> families = programFamilies(programs, kDefaultSimilarity, &cost);
    ASSERT_EQ(families.size(), 10U);
    for (const ProgramFamily& family : families) EXPECT_EQ(family.members.size(), 4U);
    EXPECT_EQ(cost.programs, programs.size());
    EXPECT_EQ(cost.distinct, programs.size());
    // Each version joins its family once (3 per family), and nothing else is
    // counted: the other pairs of a family are in it already when they meet.
    EXPECT_EQ(cost.candidatePairs, 30U);
    EXPECT_EQ(cost.joinedPairs, 30U);
}

// A program and one larger by any number of statements that holds all but a
// few of it, at thresholds whose shares fall on and beside whole counts:
// around the size from which containing it no longer makes the larger a
// version of about the same size, the pair is joined exactly when the rule
// says so; whether the small program's statements are rare, or common
// enough that the larger is looked up through pairs of them.
TEST(ProgramFamilies, JoinsAProgramAndALargerOneExactlyAroundWhereContainingItTakesOver) {
    // A hundred and fifty programs that each hold half of a pool of two
    // hundred statements, so that each of those is held by about seventy,
    // and twenty statements of their own: none is a version of another.
    std::mt19937 random(7);
    std::vector<std::uint64_t> pool(200);
    std::iota(pool.begin(), pool.end(), 1);
    std::vector<ProgramStatements> background;
    for (std::uint64_t b = 0; b < 150; ++b) {
        std::ranges::shuffle(pool, random);
        std::vector<std::uint64_t> statements(pool.begin(), pool.begin() + 100);
        for (std::uint64_t k = 0; k < 20; ++k) statements.push_back(1'000'000 + 100 * b + k);
        background.push_back({{"b" + std::to_string(b), 0, "P"}, statements});
    }
    struct Case {
        bool common;
        double threshold;
        std::uint64_t n, lacked;
    };
    std::vector<Case> cases;
    for (const double threshold : {0.5, 0.75, 0.8, 0.9}) {
        for (const std::uint64_t n : {5, 10, 20}) {
            for (const std::uint64_t lacked : {0, 1, 2}) cases.push_back({false, threshold, n, lacked});
        }
    }
    for (const double threshold : {0.75, 0.9}) {
        for (const std::uint64_t n : {10, 20}) {
            for (const std::uint64_t lacked : {0, 1}) cases.push_back({true, threshold, n, lacked});
        }
    }
    for (const Case& c : cases) {
        std::vector<ProgramStatements> programs = c.common ? background : std::vector<ProgramStatements>{};
        for (std::uint64_t m = c.n; m <= 3 * c.n; ++m) {
            // The small one: n statements of the pool, or of its own. The
            // larger: all but `lacked` of them, then statements of its own.
            std::vector<std::uint64_t> small(c.n);
            if (c.common) {
                std::ranges::shuffle(pool, random);
                std::copy_n(pool.begin(), c.n, small.begin());
            } else {
                std::iota(small.begin(), small.end(), 2'000'000 + 1000 * m);
            }
            std::vector<std::uint64_t> large(small.begin() + static_cast<std::ptrdiff_t>(c.lacked), small.end());
            while (large.size() < m) large.push_back(3'000'000 + 1000 * m + large.size());
            programs.push_back({{"s" + std::to_string(m), 0, "P"}, small});
            programs.push_back({{"l" + std::to_string(m), 0, "P"}, large});
        }
        EXPECT_EQ(familiesFound(programs, c.threshold), familiesOfEveryPair(programs, c.threshold))
            << (c.common ? "common" : "rare") << " statements, threshold " << c.threshold << ", " << c.n
            << " statements, " << c.lacked << " lacked";
    }
}

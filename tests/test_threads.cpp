// The library on several threads at once: two images read, listed, checked,
// scanned, compared and hashed on two threads give the very results they give
// one after the other, and a search for versions built on several threads
// finds what it finds on one. The ThreadSanitizer build runs these tests too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <random>
#include <tuple>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/check.h"
#include "analysis/compare.h"
#include "analysis/programFamilies.h"
#include "analysis/scan.h"
#include "compose/CatalogBuilder.h"
#include "compose/DataCsv.h"
#include "compose/EditText.h"
#include "compose/basicTokenizer.h"
#include "disk/CatalogFile.h"
#include "disk/ZarnDisk.h"
#include "disk/catalogChanges.h"
#include "fixture/TempDir.h"
#include "handlers/handlerChoice.h"
#include "handlers/handlerList.h"
#include "support/Sha256.h"
#include "support/parallelParts.h"

#ifndef ZARN_DEMO_SOURCES
#error "ZARN_DEMO_SOURCES must name the demo image's sources"
#endif

namespace {

std::string demoSource(const std::string& file) {
    std::ifstream in(std::string(ZARN_DEMO_SOURCES) + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two platters of the demo's files, laid out by the library's own put; the
// second image has a damaged file and a broken index entry, so that its
// check and listings have things to say.
void writeImage(const std::filesystem::path& path, bool damaged) {
    ImageBuilder builder(2, 400);
    for (int platter = 0; platter < 2; ++platter) {
        CatalogBuilder(builder, platter).header(platter == 0 ? IndexStyle::Old : IndexStyle::New, 4, 3, 399);
    }
    ZarnDisk image;
    NoMessages unread;
    image.adopt(path.string(), builder.image(), unread);
    const auto put = [&](int platter, const std::string& name, FileType type, std::vector<Sector> content) {
        putFile(image, platter, {.name = name, .type = type, .content = std::move(content), .freeSectors = 1});
    };
    for (const char* program : {"guess", "primes", "temptab", "phonlist"}) {
        std::string name = program;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        put(0, name, FileType::Program, tokenizeProgram(name, demoSource(std::string(program) + ".bas")));
    }
    put(0, "PHONES", FileType::Data, dataFileFromCsv(demoSource("phones.csv")));
    put(0, "NOTES", FileType::Data, editFileFromText("NOTES", demoSource("notes.txt")));
    put(1, "GUESS", FileType::Program, tokenizeProgram("GUESS", demoSource(damaged ? "guess.bas" : "guess2.bas")));
    put(1, "MULTTAB", FileType::Program, tokenizeProgram("MULTTAB", demoSource("multtab.bas")));
    if (damaged) {
        const ZarnIndex primes = *image.catalog[0].getIndexEntryByName(ZarnFilename::fromBytes("PRIMES"));
        Sector body;
        std::ranges::copy(image.getRawSector(0, primes.getFileStart() + 1), body.begin());
        body[7] = 0xFC;  // a byte no keyword has, inside a line
        image.setRawSector(0, primes.getFileStart() + 1, body);
        image.catalog[1].setIndexEntry(15, IndexRecord{.start = 5, .end = 2, .name = "BROKEN"}.encode(IndexStyle::New));
    }
    image.write(path.string());
}

// Everything the library tells of an image, as text.
std::string survey(const std::string& path) {
    std::ostringstream text;
    CollectedMessages said;
    ZarnDisk image;
    image.read(path, said);
    HandlerList handlers;
    for (int platter = 0; platter < image.numPlatters(); ++platter) {
        const Catalog& catalog = image.catalog[platter];
        FileVerdicts verdicts(image, platter, handlers);
        for (const ZarnFilename& name : catalog.expandWildcards({"*"}, said)) {
            const std::optional<CatalogFile> file = catalog.getFile(name);
            if (!file) continue;
            const FileVerdict verdict = verdicts.of(name);
            text << name.asStr() << ' ' << file->getStatus() << ' ' << file->getStart() << ' ' << verdict.first << ' '
                 << verdict.second << '\n';
            const std::optional<SectorList> sectors = file->getSectors(said);
            if (!sectors) continue;
            Sha256 digest;
            for (SectorView sector : *sectors) digest.update(sector);
            text << digest.hexDigest() << '\n';
            for (bool pretty : {false, true}) {
                Options opts;
                opts.sector = file->getStart();
                opts.prettyprint = pretty;
                opts.messages = &said;
                const std::string type = file->getType();
                const FitTest test = type == "P " ? FitTest::none : FitTest::noErrors;
                if (const auto fit = fittingHandler(*sectors, opts, test, type, handlers)) {
                    for (const std::string& line : fit->handler->listBlocks(*sectors, opts)) text << line << '\n';
                }
            }
        }
        CollectedMessages findings;
        text << "check " << checkPlatter(image, platter, handlers, findings) << '\n';
        for (const std::string& line : findings.lines()) text << line << '\n';
    }
    const int platters[] = {0, 1};
    reportScan(image, platters, ScanShow::all, said);
    compareFiles(image, 0, image, 1, CompareDetail::diff, {}, said);
    for (const std::string& line : said.lines()) text << line << '\n';
    return text.str();
}

// Each family's members in turn: where each is, its statements and its similarity.
std::vector<std::tuple<FilePlace, std::size_t, double>> familyMembers(const std::vector<ProgramFamily>& families) {
    std::vector<std::tuple<FilePlace, std::size_t, double>> members;
    for (const ProgramFamily& family : families) {
        for (const FamilyMember& member : family.members) {
            members.emplace_back(member.place, member.statements, member.similarity);
        }
    }
    return members;
}

}  // namespace

TEST(Threads, TwoImagesOnTwoThreadsGiveWhatTheyGiveOneAfterTheOther) {
    TempDir dir;
    const std::string first = (dir / "first.zarn").string();
    const std::string second = (dir / "second.zarn").string();
    writeImage(first, false);
    writeImage(second, true);

    const std::string alone[2] = {survey(first), survey(second)};
    ASSERT_NE(alone[0], alone[1]);
    // The damaged image's check and listings did have something to say.
    EXPECT_NE(alone[1].find("check 1"), std::string::npos);
    EXPECT_NE(alone[1].find("BROKEN ends (2) before it starts (5)"), std::string::npos);

    for (int round = 0; round < 3; ++round) {
        std::string together[2];
        std::thread one([&] { together[0] = survey(first); });
        std::thread two([&] { together[1] = survey(second); });
        one.join();
        two.join();
        EXPECT_EQ(together[0], alone[0]) << "round " << round;
        EXPECT_EQ(together[1], alone[1]) << "round " << round;
    }
}

TEST(Threads, OneImageReadByTwoThreadsAtOnce) {
    TempDir dir;
    const std::string path = (dir / "one.zarn").string();
    writeImage(path, true);
    const std::string alone = survey(path);
    std::string together[2];
    std::thread one([&] { together[0] = survey(path); });
    std::thread two([&] { together[1] = survey(path); });
    one.join();
    two.join();
    EXPECT_EQ(together[0], alone);
    EXPECT_EQ(together[1], alone);
}

// Versions among programs of rare and of common statements, with repeats and
// short programs inside long ones, so that every way of finding pairs is
// taken; the search in parts on threads of their own must give the same
// families as one thread. (Each part skips only the pairs it knows to be in
// one family, so the pairs counted may differ.)
TEST(Threads, VersionSearchOnSeveralThreadsFindsWhatOneFinds) {
    std::mt19937 random(31);
    const auto statement = [&]() -> std::uint64_t { return random() % 3 == 0 ? random() % 12 : 100 + random() % 5000; };
    std::vector<ProgramStatements> programs;
    for (int ancestor = 0; ancestor < 400; ++ancestor) {
        std::vector<std::uint64_t> whole;
        for (int i = std::uniform_int_distribution<int>(1, 60)(random); i > 0; --i) whole.push_back(statement());
        for (int version = 0; version < 4; ++version) {
            std::vector<std::uint64_t> statements = whole;
            if (version == 3) statements.resize((statements.size() + 1) / 2);
            for (int k = version; k > 0 && !statements.empty(); --k) {
                statements[random() % statements.size()] = statement();
            }
            programs.push_back({{"d" + std::to_string(ancestor), version, "P"}, statements});
        }
    }
    const auto found = [&](std::size_t jobs) {
        FamilySearchCost cost;
        const auto members = familyMembers(programFamilies(programs, kDefaultSimilarity, &cost, jobs));
        return std::tuple(members, cost.programs, cost.distinct);
    };
    const auto alone = found(1);
    ASSERT_GT(std::get<0>(alone).size(), 400U);  // versions were found
    EXPECT_EQ(found(2), alone);
    EXPECT_EQ(found(3), alone);
}

// Statements numbered on several threads at once, while the programs are
// added in order on another as their numbers come, give the families that
// adding them one by one gives. The statements are many, so that the table
// of statements grows while the threads number.
TEST(Threads, StatementsNumberedOnSeveralThreadsGiveTheFamiliesOfOne) {
    std::mt19937 random(47);
    const auto statement = [&]() -> std::uint64_t { return random() % 4 == 0 ? random() % 20 : random(); };
    std::vector<ProgramStatements> programs;
    for (int ancestor = 0; ancestor < 3000; ++ancestor) {
        std::vector<std::uint64_t> whole;
        for (int i = std::uniform_int_distribution<int>(1, 40)(random); i > 0; --i) whole.push_back(statement());
        for (int version = 0; version < 3; ++version) {
            std::vector<std::uint64_t> statements = whole;
            if (version == 2 && !statements.empty()) statements[random() % statements.size()] = statement();
            programs.push_back({{"d" + std::to_string(ancestor), version, "P"}, statements});
        }
    }
    FamilySearchCost oneCost;
    const auto alone = familyMembers(programFamilies(programs, kDefaultSimilarity, &oneCost));
    ASSERT_GT(alone.size(), 3000U);  // versions were found

    VersionSearch search;
    std::vector<NumberedStatements> numbered(programs.size());
    std::vector<std::atomic<bool>> ready(programs.size());
    constexpr std::size_t kThreads = 3;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < programs.size(); i += kThreads) {
                const std::size_t count = programs[i].statements.size();
                numbered[i] = search.number(programs[i].statements, std::span(&count, 1));
                ready[i].store(true);
                ready[i].notify_one();
            }
        });
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        ready[i].wait(false);
        search.add(programs[i].place, numbered[i], 0);
    }
    for (std::thread& thread : threads) thread.join();
    FamilySearchCost cost;
    EXPECT_EQ(familyMembers(search.families(kDefaultSimilarity, &cost, 2)), alone);
    EXPECT_EQ(cost.programs, oneCost.programs);
    EXPECT_EQ(cost.distinct, oneCost.distinct);
}

// Work cut into parts: every item is worked on exactly once, whether the
// parts are cut beforehand by weight or take runs as they go, however many
// parts there are against items; a part's failure reaches the caller once
// all parts are done.
TEST(Threads, PartsWorkOnEveryItemOnceAndPassOnAFailure) {
    for (const std::size_t count : {0, 1, 7, 1000}) {
        for (const std::size_t parts : {1, 2, 3, 16}) {
            // Weighted by the square of the position: later items weigh more.
            const std::vector<std::size_t> bounds =
                balancedBounds(count, parts, [](std::size_t item) { return item * item; });
            ASSERT_EQ(bounds.front(), 0U);
            ASSERT_EQ(bounds.back(), count);
            ASSERT_TRUE(std::ranges::is_sorted(bounds));
            EXPECT_LE(bounds.size() - 1, std::max<std::size_t>(1, std::min(parts, count)));
            for (const bool inRuns : {false, true}) {
                std::vector<std::atomic<int>> times(count);
                const auto work = [&](std::size_t, std::size_t begin, std::size_t end) {
                    for (std::size_t item = begin; item < end; ++item) ++times[item];
                };
                inRuns ? runChunks(count, parts, 5, work) : runParts(bounds, work);
                for (std::size_t item = 0; item < count; ++item) {
                    EXPECT_EQ(times[item], 1) << count << " items, " << parts << " parts, item " << item;
                }
            }
        }
    }
    std::atomic<int> done = 0;
    const auto failing = [&](std::size_t part, std::size_t, std::size_t) {
        if (part == 1) throw std::runtime_error("part 1 failed");
        ++done;
    };
    EXPECT_THROW(runParts({0, 10, 20, 30}, failing), std::runtime_error);
    EXPECT_EQ(done, 2);
}

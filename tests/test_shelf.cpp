// zarnshelf's parts in process: the stored form of records, the JSON and CSV
// writers, the line search against a plain per-line search, the BASIC line
// numbers of a listing, and the LISTD layout of a stored listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "disk/zarnlib.h"
#include "fixture/Handlers.h"
#include "handlers/fileListing.h"
#include "handlers/zarnHandler_basic.h"
#include "shelf/lineSearch.h"
#include "shelf/recordCodec.h"
#include "shelf/recordFields.h"
#include "support/textutil.h"

#include <re2/re2.h>

using json = nlohmann::json;

namespace {

// The record exercises the codec's and writers' edge cases. The label holds a line break and a
// two-byte UTF-8 letter. The name starts with a control byte and holds a quote. It has negative
// values (currentEnd -1, free -2) and an end of 70000, which exceeds 65535. Optional fields are
// left empty, and the fingerprints are extreme 64-bit values.
ImageRecord sampleRecord() {
    ImageRecord record;
    // Designated initializers must follow the member order of the struct's declaration.
    record.image = {.bytes = 262400, .sha256 = std::string(64, 'a'), .error = std::nullopt, .platters = 2,
                    .sectorsPerPlatter = 1024, .media = "8\" floppy", .label = "LINE 1\nLINE \xC3\x89", .writeProtected = true};
    PlatterFacts platter;
    platter.platter = 0;
    platter.catalog = true;
    platter.index = "new";
    platter.indexSectors = 24;
    platter.currentEnd = -1;
    platter.endOfArea = 1023;
    platter.files = 1;
    platter.freeSectors = std::nullopt;
    platter.problems = true;
    // The empty middle message must survive storage, and CSV writes the three as "first\n\nthird".
    platter.messages = {"first", "", "third"};
    // The second platter sets only its number. The CSV output shows it one-based as 2, with
    // catalog false and every other field empty.
    record.platters = {platter, PlatterFacts{.platter = 1}};
    FileFacts file;
    // The literal is split because "\x01A" would take A as a further hex digit.
    file.name = "\x01" "A\"B";
    // The name's eight bytes are padded with blanks, and the writers show them as name_hex
    // 0141224220202020.
    file.nameBytes = {0x01, 'A', '"', 'B', ' ', ' ', ' ', ' '};
    file.type = "P";
    file.state = "scratched";
    file.format = "program";
    file.start = 30;
    file.end = 70000;
    file.used = 3;
    file.free = -2;
    file.sha256 = std::string(64, 'b');
    file.lines = 0;
    file.normalizedSha256 = std::string(64, 'c');
    file.statements = {0, 0xFFFFFFFFFFFFFFFFULL, 0x0123456789ABCDEFULL};
    record.files = {file};
    return record;
}

}  // namespace

TEST(ShelfRecords, StoredFormComesBackWholeAndRefusesDamage) {
    const ImageRecord record = sampleRecord();
    // Re-encoding the decoded record must give the same bytes, so every stored field comes back
    // unchanged.
    const std::string bytes = encodeRecord(record);
    const std::optional<ImageRecord> back = decodeRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(encodeRecord(*back), bytes);
    EXPECT_EQ(back->files.at(0).name, record.files[0].name);
    EXPECT_EQ(back->files.at(0).end, 70000);
    EXPECT_EQ(back->platters.at(0).currentEnd, -1);
    EXPECT_FALSE(back->platters.at(0).freeSectors);
    // textSha256 was never set, and it must stay absent rather than becoming empty.
    EXPECT_FALSE(back->files.at(0).textSha256);
    EXPECT_EQ(back->files.at(0).normalizedSha256, record.files[0].normalizedSha256);
    // The fingerprints are stored on their own, and go back only to a record
    // of as many files.
    EXPECT_TRUE(back->files.at(0).statements.empty());
    const std::string statements = encodeStatements(record);
    ImageRecord other = *back;
    other.files.push_back(other.files[0]);
    EXPECT_FALSE(decodeStatements(statements, other));
    EXPECT_TRUE(other.files.at(0).statements.empty());
    ImageRecord whole = *back;
    ASSERT_TRUE(decodeStatements(statements, whole));
    EXPECT_EQ(whole.files.at(0).statements, record.files[0].statements);
    // Bytes of another kind are refused, and so is the statements text one byte short.
    EXPECT_FALSE(decodeStatements(bytes, whole));
    EXPECT_FALSE(decodeStatements(statements.substr(0, statements.size() - 1), whole));

    // Every single flipped bit, every cut, and a foreign magic are refused.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
        EXPECT_FALSE(decodeRecord(damaged)) << i;
        EXPECT_FALSE(decodeRecord(std::string_view(bytes).substr(0, i))) << i;
    }
    // One listing holds an empty line and the second is absent. Both must come back as stored.
    const FileListings listings = {std::vector<std::string>{"10 PRINT", "", "20 END"}, std::nullopt};
    const std::string stored = encodeListings(listings);
    EXPECT_EQ(decodeListings(stored), listings);
    EXPECT_FALSE(decodeListings(bytes));
    EXPECT_FALSE(decodeRecord(stored));

    // A subcommand's text of an image, with what the walk needs of its record.
    for (const StoredRendering& rendering : {StoredRendering{"{\"path\":\xFF}\n", true, "too short"},
                                             StoredRendering{"", false, std::nullopt}}) {
        const std::string kept = encodeRendering(rendering);
        const std::optional<StoredRendering> again = decodeRendering(kept);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->text, rendering.text);
        EXPECT_EQ(again->problems, rendering.problems);
        EXPECT_EQ(again->error, rendering.error);
        EXPECT_FALSE(decodeRendering(kept.substr(0, kept.size() - 1)));
        EXPECT_FALSE(decodeRecord(kept));
    }
    EXPECT_FALSE(decodeRendering(bytes));

    // An image's programs as the search for versions keeps them: any name
    // byte and fingerprint, and a program list of none.
    const ImagePrograms programs = {{{7, 2, "GUESS\xC9/?", 3}, {0, 0, "", 1}}, {0, 5, 5, UINT64_MAX}};
    // Both the programs above and an empty ImagePrograms must round-trip and refuse a cut.
    for (const ImagePrograms& some : {programs, ImagePrograms{}}) {
        const std::string kept = encodePrograms(some);
        EXPECT_EQ(decodePrograms(kept), some);
        EXPECT_FALSE(decodePrograms(kept.substr(0, kept.size() - 1)));
        EXPECT_FALSE(decodeRendering(kept));
    }
    EXPECT_FALSE(decodePrograms(bytes));
    ImagePrograms miscounted = programs;
    miscounted.programs[1].statements = 2;
    // encodePrograms writes the changed statement count as given, but decodePrograms must refuse
    // the result.
    EXPECT_FALSE(decodePrograms(encodePrograms(miscounted)));
}

TEST(ShelfRecords, JsonStringsAreValidAndEscaped) {
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"PLAIN 1", "\"PLAIN 1\""},
        {"A\"B\\C", "\"A\\\"B\\\\C\""},
        {std::string("\x01\x1F\x7F\t\n\r", 6), "\"\\u0001\\u001f\\u007f\\t\\n\\r\""},
        {latin1ToUtf8(std::string_view("\xC9T\xE9\xA0", 4)), "\"\xC3\x89T\xC3\xA9\xC2\xA0\""},
        {std::string("\xFF" "A\xC3", 3), "\"\xEF\xBF\xBD" "A\xEF\xBF\xBD\""},  // not UTF-8: replaced
        {std::string("\0X", 2), "\"\\u0000X\""},
    };
    for (const Case& c : cases) {
        std::string out;
        appendJsonString(out, c.text);
        EXPECT_EQ(out, c.json);
        // The output is valid UTF-8 even when the input is not.
        EXPECT_TRUE(isValidUtf8(out));
        // Only valid input can parse back to itself, because replaced bytes do not round-trip.
        if (isValidUtf8(c.text)) {
            EXPECT_EQ(json::parse(out).get<std::string>(), c.text);
        }
    }
}

// Long runs are looked at eight bytes at a time: a byte that needs an escape
// is escaped as it is alone, wherever it stands in a run.
TEST(ShelfRecords, JsonStringsEscapeEveryByteWhereverItStands) {
    // 24 plain letters, which is three blocks of eight bytes.
    const std::string plain = "ABCDEFGHIJKLMNOPQRSTUVWX";
    for (int byte = 0; byte < 256; ++byte) {
        std::string alone;
        appendJsonString(alone, std::string(1, static_cast<char>(byte)));
        // The byte's escape when alone, without the surrounding quotes. Bytes of 0x80 and above
        // come out as U+FFFD, and they stay invalid among ASCII neighbours too.
        const std::string escaped = alone.substr(1, alone.size() - 2);
        for (std::size_t at = 0; at < plain.size(); ++at) {
            std::string text = plain;
            // Each of the 24 positions is tried in turn, so the byte lands at every offset of
            // every eight-byte block.
            text[at] = static_cast<char>(byte);
            std::string out;
            appendJsonString(out, text);
            EXPECT_EQ(out, "\"" + plain.substr(0, at) + escaped + plain.substr(at + 1) + "\"") << byte << " at " << at;
        }
    }
}

TEST(ShelfRecords, RecordsWriteAsJsonObjectsAndCsvRows) {
    const ImageRecord record = sampleRecord();
    Fields fields;
    std::string scratch;
    std::string line;
    // fileFields may keep text in scratch that fields refers to, so scratch outlives each use of
    // fields here.
    fileFields(record.files[0], scratch, fields);
    appendJsonLine(line, fields);
    // The path holds a comma, which JSON must take as it is.
    line = placePath(line, "dir/a,b.zarn", RecordFormat::jsonl);
    ASSERT_TRUE(line.ends_with("}\n"));
    // ordered_json keeps the written key order, so this can check that "kind" comes first.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(line);
    EXPECT_EQ(parsed.begin().key(), "kind");
    EXPECT_EQ(parsed["path"], "dir/a,b.zarn");
    EXPECT_EQ(parsed["name"], "\x01" "A\"B");
    EXPECT_EQ(parsed["name_hex"], "0141224220202020");
    // The file's platter is written one-based.
    EXPECT_EQ(parsed["platter"], 1);
    EXPECT_EQ(parsed["text_sha256"], nullptr);
    EXPECT_EQ(parsed["messages"], json::array());

    std::string rows;
    platterFields(record.platters[0], fields);
    // The true argument writes the header row first. The next call writes the same fields as a row
    // only.
    appendCsvRow(rows, fields, true);
    appendCsvRow(rows, fields);
    platterFields(record.platters[1], fields);
    appendCsvRow(rows, fields);
    // The absent freeSectors becomes an empty field. The messages join with line breaks inside a
    // quoted field, and every row ends in CR LF.
    EXPECT_EQ(placePath(rows, "p", RecordFormat::csv),
              "kind,path,platter,catalog,index,index_sectors,current_end,end_of_area,files,free_sectors,check,messages\r\n"
              "platter,p,1,true,new,24,-1,1023,1,,problems,\"first\n\nthird\"\r\n"
              "platter,p,2,false,,,,,,,,\r\n");
    rows.clear();
    fileFields(record.files[0], scratch, fields);
    appendCsvRow(rows, fields);
    EXPECT_EQ(placePath(rows, "dir/a,b.zarn", RecordFormat::csv),
              "file,\"dir/a,b.zarn\",1,\"\x01" "A\"\"B\",0141224220202020,P,scratched,program,30,70000,3,-2,ok,,"
              "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb,,0\r\n");
}

// Records are written once with a slot for the image's path, and the path
// put in afterwards: whatever the path holds (the slot's own byte among
// them), it stands as the writer writes any text, and nothing else changes.
TEST(ShelfRecords, ThePathIsPutInAsTheWriterWritesText) {
    ImageRecord record = sampleRecord();
    record.image.label = "LABEL \xC3\xBF";  // a character whose UTF-8 ends in 0xBF, next to 0xFF
    // The paths hold a comma and quotes, two bytes that are not UTF-8, line breaks, UTF-8 with a
    // control byte, and nothing at all.
    const std::vector<std::string> paths = {
        "a.zarn", "dir/a,b \"c\".zarn", std::string("\xFF\xFF.zarn"), "line\nbreak\r.zarn", "caf\xC3\xA9/\x01.zarn", ""};
    for (const RecordFormat format : {RecordFormat::jsonl, RecordFormat::csv}) {
        const auto write = [&](const Fields& fields, std::string& out) {
            format == RecordFormat::jsonl ? appendJsonLine(out, fields) : appendCsvRow(out, fields);
        };
        Fields fields;
        std::string scratch;
        std::string text;
        imageFields(record.image, fields);
        write(fields, text);
        platterFields(record.platters[0], fields);
        write(fields, text);
        fileFields(record.files[0], scratch, fields);
        write(fields, text);
        // One slot per record written: image, platter and file.
        EXPECT_EQ(std::ranges::count(text, kPathSlot), 3);
        for (const std::string& path : paths) {
            std::string written;
            // The expected path text is whatever the writer makes of that text alone: a JSON
            // string, or a one-field CSV row.
            format == RecordFormat::jsonl ? appendJsonString(written, path) : appendCsvRow(written, {{"path", std::string_view(path)}});
            if (format == RecordFormat::csv) written.resize(written.size() - 2);  // the row's CR LF
            std::string expected;
            // Every slot character is replaced by that text, and every other byte is kept.
            for (const char c : text) c == kPathSlot ? expected += written : expected += c;
            const std::string placed = placePath(text, path, format);
            EXPECT_EQ(placed, expected) << path;
            EXPECT_TRUE(isValidUtf8(placed)) << path;
            // JSON output can only parse back to the same path when the path is valid UTF-8.
            if (format == RecordFormat::jsonl && isValidUtf8(path)) {
                std::istringstream objects(placed);
                for (std::string object; std::getline(objects, object);) EXPECT_EQ(json::parse(object)["path"], path);
            }
        }
    }
}

TEST(ShelfSearch, FindsTheLinesThatAPerLineSearchFinds) {
    // A fixed seed makes every round repeat the same lines.
    std::mt19937 random(20);
    // The alphabet holds a newline, so one list element may span lines. Anchors, \s and (?s) then
    // have to treat each element as the plain per-element PartialMatch does.
    const std::string alphabet = "AB :\n^$\"10";
    const std::vector<std::string> patterns = {"A",     "^A",    "B$",   "A\\sB", "^$",     "A.*B",  "(?s)A.B",
                                               "\\bAB", "[^A]",  "^10 ", ":$",    "\"A\"", "AA|BB", "^"};
    for (int round = 0; round < 200; ++round) {
        // Each round has 0 to 7 lines of 0 to 6 characters.
        std::vector<std::string> lines(random() % 8);
        for (std::string& line : lines) {
            const std::size_t length = random() % 7;
            for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
        }
        for (const std::string& pattern : patterns) {
            for (bool ignoreCase : {false, true}) {
                RE2::Options options;
                options.set_case_sensitive(!ignoreCase);
                const RE2 plain(pattern, options);
                std::vector<std::size_t> expected;
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    if (RE2::PartialMatch(lines[i], plain)) expected.push_back(i);
                }
                EXPECT_EQ(LineSearch(pattern, ignoreCase).matchingLines(lines), expected)
                    << pattern << " in round " << round;
            }
        }
    }
    // A malformed pattern is reported as std::invalid_argument.
    EXPECT_THROW(LineSearch("(", false), std::invalid_argument);
    // With ignoreCase set, "print" finds "10 PRINT".
    EXPECT_EQ(LineSearch("print", true).matchingLines({"10 PRINT", "20 END"}), std::vector<std::size_t>{0});
}

TEST(ShelfSearch, BasicLineNumbersCarryOverUnnumberedLines) {
    // The header line gets 0. A line starting with blanks, such as the continued NEXT line or the
    // wrapped text, keeps the last number, 10. Numbers above 9999 are taken as they stand.
    EXPECT_EQ(basicLineNumbers({"# Sector 2, program filename = 'A'", "10 PRINT", "   : NEXT I", "     WRAPPED",
                                "9999 END", "20000 X"}),
              (std::vector<int>{0, 10, 10, 10, 9999, 20000}));
}

TEST(ShelfSearch, PrettyListingOfAStoredListingIsListd) {
    NoMessages unread;
    ZarnDisk demo;
    // The demo image is read with its messages discarded.
    demo.read(ZARN_DEMO_PATH, unread);
    int programs = 0;
    for (int platter = 0; platter < demo.numPlatters(); ++platter) {
        const Catalog& catalog = demo.catalog.at(platter);
        for (const ZarnFilename& name : catalog.allFilenames()) {
            const std::optional<CatalogFile> file = catalog.getFile(name);
            // Only files of type "P " are kept, with the type padded to two characters.
            if (!file || file->getType() != "P ") continue;
            const auto plain = listCatalogedFile(*file, false, handlers(), unread);
            const auto listd = listCatalogedFile(*file, true, handlers(), unread);
            ASSERT_TRUE(plain && listd);
            // Pretty-printing the plain listing must give exactly the listing made with the flag
            // set to true.
            EXPECT_EQ(prettyListing(*plain), *listd) << name.asStr();
            ++programs;
        }
    }
    // More than three programs must be compared, so the loop cannot pass without checking
    // anything.
    EXPECT_GT(programs, 3);
}

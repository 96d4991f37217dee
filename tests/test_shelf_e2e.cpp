// End-to-end: zarnshelf run as a child process on small collections composed
// inline. Every field of its records is held against what zarnutil shows of
// the same image (meta, cat, index, check, list); find against grep -n on the
// exported listings; the cache, the folder walk, the exit statuses and the
// progress line on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "compose/basicTokenizer.h"
#include "fixture/TempDir.h"
#include "fixture/TerminalProcess.h"
#include "fixture/ZarnProcess.h"
#include "fixture/ZipArchive.h"
#include "shelf/ImageRecord.h"
#include "support/Sha256.h"
#include "support/textutil.h"

#ifndef ZARNSHELF_PATH
#error "ZARNSHELF_PATH must name the built zarnshelf"
#endif

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char* const kHello = "10 PRINT \"HELLO, WORLD\"\n20 GOTO 10\n";
const char* const kPrimes =
    "10 REM PRIMES\n20 FOR I=2 TO 50\n30 FOR J=2 TO I-1\n40 IF I/J=INT(I/J) THEN 70\n50 NEXT J\n"
    "60 PRINT I;\"IS PRIME\":X=I:NEXT I\n80 END\n";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

// Every line must be one JSON object: the parser refuses text that is not
// valid UTF-8 or not correctly escaped.
std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> records;
    for (const std::string& line : linesOf(text)) {
        records.push_back(json::parse(line));
        EXPECT_TRUE(records.back().is_object()) << line;
    }
    return records;
}

std::vector<json> ofKind(const std::vector<json>& records, const std::string& kind) {
    std::vector<json> chosen;
    std::ranges::copy_if(records, std::back_inserter(chosen), [&](const json& r) { return r["kind"] == kind; });
    return chosen;
}

// RFC 4180: fields separated by commas, rows by CR LF; a quoted field may hold
// commas, line breaks and doubled quotes.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "an open quote at the end";
    EXPECT_TRUE(rows.back().empty() && field.empty()) << "the last row is not ended by CR LF";
    rows.pop_back();
    return rows;
}

// A folder of images and other files, and the programs run in it.
struct Collection {
    TempDir dir;

    fs::path image(const std::string& name, const ImageBuilder& builder) const {
        fs::create_directories((dir / name).parent_path());
        builder.writeTo(dir / name);
        return dir / name;
    }
    void file(const std::string& name, const std::string& bytes) const {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    RunResult shelf(const std::vector<std::string>& args) const { return runZarnshelf(args, dir.path()); }
    RunResult zarnutil(const std::vector<std::string>& args) const { return runZarnutil(args, {}, {dir.path(), {}}); }
    // zarnutil's output without its start-up report of platters that have no catalog.
    std::string zarnutilOut(const std::vector<std::string>& args) const {
        std::string text = zarnutil(args).out;
        if (text.starts_with("These platters have no catalog")) {
            const std::string second = "Some commands will not be useful for those platters.\n";
            text.erase(0, text.find(second) + second.size());
        }
        return text;
    }
};

// One platter of 256 sectors, new-style index: a program, a data file and an
// EDIT file, all sound; a two-line label.
ImageBuilder cleanDisk(const std::string& programName = "HELLO", const char* source = kHello) {
    ImageBuilder image(1, 256);
    image.mediaType(1).label("SHELF TEST   \nSECOND LINE");
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 100, 255);
    FileLayout files(cat);
    files.program(programName, source, 2, 1);
    files.file("PHONES", FileType::Data,
               DataFileBuilder().string("ADA").number("101").endRecord().string("GRACE").number("-2.5").endRecord()
                   .endOfData().sectors(),
               20);
    files.file("NOTES", FileType::Data,
               EditFileBuilder::type1("NOTES").line("FIRST LINE").line("PRINT THIS, HELLO").sectors(), 40);
    return image;
}

// Two platters. The first holds a file that is no program under a program's
// type, an entry whose control record makes no sense, a scratched file, an
// entry that lookup can't reach (behind an empty slot), and names with a
// blank, a quote, a comma, a Latin-1 letter and a control byte; the second
// has no catalog.
ImageBuilder damagedDisk() {
    ImageBuilder image(2, 128);
    image.mediaType(1).writeProtect(1);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 100, 127);
    FileLayout files(cat);
    files.file("BAD", FileType::Program, DataFileBuilder().string("NOT A PROGRAM").endOfData().sectors(), 2);
    cat.add({.start = 10, .end = 12, .name = "NOCTRL"});
    placeSectors(image, 0, 14, tokenizeProgram("OLD", kHello));
    cat.add({.state = IndexRecord::kScratched, .start = 14, .end = 17, .name = "OLD"});
    cat.controlRecord(17, FileType::Program, 4);
    files.program("A B", kHello, 20);
    files.program("Q\"T", kHello, 26);
    files.program("C,D", kPrimes, 32);
    files.file("\xC9T\xC9", FileType::Program, tokenizeProgram("\xC3\x89T\xC3\x89", kHello), 40);
    files.program("\x01" "CTL", kHello, 46);
    // Its home bucket's first slots stay empty: lookup stops before it.
    const int home = cat.homeBucket("HIDDEN");
    cat.placeAt(home, 15, {.start = 60, .end = 63, .name = "HIDDEN"});
    cat.controlRecord(63, FileType::Program, 4);
    image.bytes(1, 0, 0, {0x05});  // no catalog on platter 2
    return image;
}

// A catalog header that claims more index sectors than the platter has.
ImageBuilder bigIndexDisk() {
    ImageBuilder image(1, 64);
    CatalogBuilder(image).header(IndexStyle::New, 80, 10, 63);
    return image;
}

std::string fileDigest(const fs::path& path) {
    const std::vector<Byte> bytes = readFileBytes(path);
    return sha256Hex(bytes);
}

// The lines a record's messages should equal: zarnutil's `check` of the
// platter without its verdict line.
std::vector<std::string> checkFindings(const Collection& shelf, const std::string& image, int platter,
                                       bool& failed) {
    const std::string check = shelf.zarnutilOut({image, "check/" + std::to_string(platter)});
    std::vector<std::string> lines = linesOf(check);
    EXPECT_FALSE(lines.empty());
    failed = lines.back() == "Failed sanity check";
    EXPECT_TRUE(failed || lines.back() == "Looks OK") << check;
    lines.pop_back();
    return lines;
}

std::vector<std::string> stringsOf(const json& array) {
    std::vector<std::string> strings;
    for (const json& item : array) strings.push_back(item.get<std::string>());
    return strings;
}

// Holds every record of `image` against zarnutil's view of it.
void expectAgreement(const Collection& shelf, const std::string& image) {
    SCOPED_TRACE(image);
    const RunResult run = shelf.shelf({"catalog", image});
    const std::vector<json> records = jsonLines(run.out);
    ASSERT_FALSE(records.empty()) << run.err;

    // The image: meta's report.
    const json& head = records.front();
    ASSERT_EQ(head["kind"], "image");
    EXPECT_EQ(head["path"], image);
    EXPECT_EQ(head["error"], nullptr);
    EXPECT_EQ(head["bytes"], fs::file_size(shelf.dir / image));
    EXPECT_EQ(head["sha256"], fileDigest(shelf.dir / image));
    const std::vector<std::string> meta = linesOf(shelf.zarnutilOut({image, "meta"}));
    ASSERT_GE(meta.size(), 6u);
    EXPECT_EQ(meta[1], std::string("write protect:   ") + (head["write_protected"].get<bool>() ? "yes" : "no"));
    EXPECT_EQ(meta[2], "platters:        " + std::to_string(head["platters"].get<int>()));
    EXPECT_EQ(meta[3], "sectors/platter: " + std::to_string(head["sectors_per_platter"].get<int>()));
    EXPECT_EQ(meta[4], "media type:      " + head["media"].get<std::string>());
    std::string label;
    for (std::size_t i = 6; i < meta.size(); ++i) label += (i == 6 ? "" : "\n") + meta[i].substr(5);
    EXPECT_EQ(head["label"], label);

    const std::vector<json> platters = ofKind(records, "platter");
    ASSERT_EQ(platters.size(), head["platters"].get<std::size_t>());
    for (const json& platter : platters) {
        const int number = platter["platter"];
        SCOPED_TRACE("platter " + std::to_string(number));
        const std::string suffix = "/" + std::to_string(number);
        if (!platter["catalog"].get<bool>()) {
            for (const char* field : {"index", "index_sectors", "files", "check", "messages"}) {
                EXPECT_EQ(platter[field], nullptr) << field;
            }
            continue;
        }
        // index: its style.
        const std::string style = linesOf(shelf.zarnutilOut({image, "index" + suffix})).at(0);
        const std::map<std::string, std::string> words = {
            {"old", "is the old style"}, {"new", "is the new style"}, {"tribyte", "is tri-byte"}};
        EXPECT_NE(style.find(words.at(platter["index"])), std::string::npos) << style;
        // check: its lines and verdict.
        bool failed = false;
        EXPECT_EQ(stringsOf(platter["messages"]), checkFindings(shelf, image, number, failed));
        EXPECT_EQ(platter["check"], failed ? "problems" : "ok");
        // cat: the header and one line per file, in cat's order.
        const std::vector<std::string> cat = linesOf(shelf.zarnutilOut({image, "cat" + suffix}));
        if (platter["files"] == nullptr) continue;  // an index that can't be read lists nothing
        ASSERT_GE(cat.size(), 5u);
        const std::map<std::string, std::string> marks = {{"old", " "}, {"new", "'"}, {"tribyte", "&"}};
        EXPECT_EQ(cat[0], sfmt("INDEX SECTORS = %05d%s", platter["index_sectors"].get<int>(),
                               marks.at(platter["index"])));
        EXPECT_EQ(cat[1], sfmt("END CAT. AREA = %05d", platter["end_of_area"].get<int>()));
        EXPECT_EQ(cat[2], sfmt("CURRENT END   = %05d", platter["current_end"].get<int>()));
        std::vector<std::string> shown;
        for (const json& file : ofKind(records, "file")) {
            if (file["platter"] != number) continue;
            const std::string status = (file["state"] == "scratched" ? "S" : " ") +
                                       padRight(file["type"].get<std::string>(), 2);
            std::string annotation = file["check"] == "problems"
                                         ? "   [non-standard or bad format]"
                                         : (file["format"] == "edit" ? "   [edit]" : "");
            shown.push_back(sfmt("%s  %s  %05d  %05d  %05d  %05d%s", padRight(file["name"].get<std::string>(), 8),
                                 status, file["start"].get<int>(), file["end"].get<int>(), file["used"].get<int>(),
                                 file["free"].get<int>(), annotation));
            // The name's bytes, as the disk holds them.
            EXPECT_EQ(file["name_hex"].get<std::string>().size(), 16u);
            // Each file's check lines are among the platter's (when its index passed).
            if (!failed || file["check"] == "ok") {
                for (const json& line : file["messages"]) {
                    EXPECT_NE(std::ranges::find(platter["messages"], line), platter["messages"].end()) << line;
                }
            }
            // list: the text digest and line count, from zarnutil's listing
            // without its header line.
            const std::string name = file["name"];
            if (name.find_first_of(" \"\x01") != std::string::npos || !isValidUtf8(name) ||
                name.find('\xC3') != std::string::npos) {
                continue;  // a name that zarnutil's command line can't take as it is
            }
            const RunResult list{shelf.zarnutilOut({image, "list" + suffix, name}), "", 0};
            if (file["text_sha256"] == nullptr) {
                EXPECT_EQ(file["lines"], nullptr);
                // Why there is no listing goes to standard error.
                const bool listed = !list.out.empty();
                EXPECT_FALSE(listed && file["state"] == "valid") << name << ": zarnutil lists it:\n" << list.out;
                continue;
            }
            std::vector<std::string> listing = linesOf(list.out);
            const bool header = !listing.empty() && (listing[0].starts_with("# Sector ") ||
                                                     listing[0].starts_with("* FILE = "));
            if (header) listing.erase(listing.begin());
            std::string text;
            for (const std::string& line : listing) text += line + "\n";
            EXPECT_EQ(file["text_sha256"], sha256Hex(text)) << name << "\n" << list.out;
            EXPECT_EQ(file["lines"], listing.size()) << name;
        }
        EXPECT_EQ(platter["files"], shown.size());
        EXPECT_EQ(std::vector<std::string>(cat.begin() + 5, cat.end()), shown);
    }
}

}  // namespace

TEST(ShelfCatalog, EveryFieldAgreesWithZarnutil) {
    Collection shelf;
    shelf.image("clean.zarn", cleanDisk());
    shelf.image("damaged.zarn", damagedDisk());
    shelf.image("bigindex.zarn", bigIndexDisk());
    fs::copy_file(ZARN_DEMO_PATH, shelf.dir / "demo.zarn");
    for (const char* image : {"clean.zarn", "damaged.zarn", "bigindex.zarn", "demo.zarn"}) {
        expectAgreement(shelf, image);
    }
}

TEST(ShelfCatalog, DamagedImagesSayWhatIsWrong) {
    Collection shelf;
    shelf.image("damaged.zarn", damagedDisk());
    shelf.image("bigindex.zarn", bigIndexDisk());
    const RunResult run = shelf.shelf({"catalog", "."});
    EXPECT_EQ(run.status, 2) << run.err;
    const std::vector<json> records = jsonLines(run.out);
    std::map<std::string, json> files;
    for (const json& file : ofKind(records, "file")) files[file["name"]] = file;
    // Not a program under a program's type: listed, but no handler accepts it.
    EXPECT_EQ(files.at("BAD")["format"], "unknown");
    EXPECT_EQ(files.at("BAD")["check"], "problems");
    EXPECT_NE(files.at("BAD")["sha256"], nullptr);
    EXPECT_EQ(files.at("NOCTRL")["messages"], json::array({"NOCTRL doesn't have a plausible file control record"}));
    EXPECT_EQ(files.at("NOCTRL")["sha256"], nullptr);
    EXPECT_EQ(files.at("NOCTRL")["text_sha256"], nullptr);
    EXPECT_EQ(files.at("OLD")["state"], "scratched");
    EXPECT_EQ(files.at("OLD")["text_sha256"], nullptr);  // zarnutil lists no scratched file
    EXPECT_FALSE(files.contains("HIDDEN"));                // lookup doesn't reach it, nor does cat
    const std::vector<json> platters = ofKind(records, "platter");
    ASSERT_EQ(platters.size(), 3u);
    EXPECT_EQ(platters[0]["path"], "./bigindex.zarn");
    EXPECT_EQ(platters[0]["files"], nullptr);
    EXPECT_EQ(platters[0]["check"], "problems");
    EXPECT_EQ(platters[0]["messages"], json::array({"The disk reports an index that larger than the disk"}));
    EXPECT_EQ(platters[2]["path"], "./damaged.zarn");
    EXPECT_EQ(platters[2]["catalog"], false);
}

TEST(ShelfCatalog, ARenamedCopyHashesTheSame) {
    Collection shelf;
    shelf.image("a.zarn", cleanDisk("HELLO"));
    shelf.image("b.zarn", cleanDisk("GREETING"));
    shelf.image("c.zarn", cleanDisk("HELLO", kPrimes));
    const std::vector<json> files = ofKind(jsonLines(shelf.shelf({"catalog", ".", "--level", "file"}).out), "file");
    std::map<std::string, json> programs;
    for (const json& file : files) {
        if (file["format"] == "program") programs[file["path"]] = file;
    }
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs["./a.zarn"]["sha256"], programs["./b.zarn"]["sha256"]);
    EXPECT_EQ(programs["./a.zarn"]["text_sha256"], programs["./b.zarn"]["text_sha256"]);
    EXPECT_NE(programs["./a.zarn"]["sha256"], programs["./c.zarn"]["sha256"]);
    EXPECT_NE(programs["./a.zarn"]["text_sha256"], programs["./c.zarn"]["text_sha256"]);
    // The images themselves differ.
    EXPECT_NE(fileDigest(shelf.dir / "a.zarn"), fileDigest(shelf.dir / "b.zarn"));
}

TEST(ShelfCatalog, UnreadableArchivedAndForeignFiles) {
    Collection shelf;
    const fs::path clean = shelf.image("disks/clean.zarn", cleanDisk());
    const std::vector<Byte> bytes = readFileBytes(clean);
    fs::remove(clean);
    // Named by their first bytes, not their names.
    writeZip(shelf.dir / "disks/packed", {{"clean.zarn", bytes}, {"other.txt", {'x'}}});
    writeZip(shelf.dir / "disks/docs.zip", {{"readme.txt", {'h', 'i'}}});
    shelf.file("disks/broken.zip", std::string("PK\x03\x04", 4) + std::string(100, 'z'));
    shelf.file("disks/short.img", std::string(reinterpret_cast<const char*>(bytes.data()), 256 + 512));
    const std::vector<Byte> shortImage(bytes.begin(), bytes.begin() + 256 + 512);
    writeZip(shelf.dir / "disks/short.zip", {{"short.zarn", shortImage}});
    shelf.file("disks/notes.zarn", "not an image at all");
    shelf.image("disks/plain.zip", cleanDisk());  // an image, whatever its name says
    shelf.file("disks/empty", "");

    const RunResult run = shelf.shelf({"catalog", "disks", "--level", "image"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<json> images = jsonLines(run.out);
    ASSERT_EQ(images.size(), 5u) << run.out;
    EXPECT_EQ(images[0]["path"], "disks/broken.zip");
    EXPECT_EQ(images[0]["error"], "Something went wrong opening zip file");
    EXPECT_EQ(images[0]["platters"], nullptr);
    EXPECT_EQ(images[1]["path"], "disks/packed");
    EXPECT_EQ(images[1]["error"], nullptr);
    EXPECT_EQ(images[1]["bytes"], bytes.size());
    EXPECT_EQ(images[1]["sha256"], sha256Hex(bytes));
    EXPECT_EQ(images[2]["path"], "disks/plain.zip");
    EXPECT_EQ(images[2]["error"], nullptr);
    EXPECT_EQ(images[2]["sha256"], sha256Hex(bytes));
    EXPECT_EQ(images[3]["path"], "disks/short.img");
    // zarnutil says the same of it (on standard error: it can't open the image).
    const RunResult told = shelf.zarnutil({"disks/short.img", "meta"});
    EXPECT_NE(told.err.find(images[3]["error"].get<std::string>()), std::string::npos) << told.err;
    EXPECT_TRUE(images[3]["error"].get<std::string>().starts_with("File is too short"));
    // An archive of an image that can't be read is known by its member.
    EXPECT_EQ(images[4]["path"], "disks/short.zip");
    EXPECT_TRUE(images[4]["error"].get<std::string>().starts_with("File is too short")) << images[4];
    EXPECT_EQ(images[4]["bytes"], shortImage.size());
    EXPECT_EQ(images[4]["sha256"], sha256Hex(shortImage));
}

TEST(ShelfCatalog, ExitStatuses) {
    Collection shelf;
    shelf.image("clean.zarn", cleanDisk());
    shelf.image("damaged.zarn", damagedDisk());
    // A header that declares 1024 sectors, and 300 bytes after it.
    shelf.file("short.zarn", std::string("WANG\0\0\0\0\0\x04", 10) + std::string(246 + 300, '\0'));
    shelf.file("text.txt", "hello");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"catalog", "clean.zarn"}, 0, ""},
        {{"catalog", "clean.zarn", "damaged.zarn"}, 2, ""},
        {{"catalog", "clean.zarn", "short.zarn"}, 2, ""},
        {{"catalog", "clean.zarn", "missing"}, 2, "zarnshelf: missing: No such file or directory\n"},
        {{"catalog", "short.zarn"}, 1, "zarnshelf: no image could be read\n"},
        {{"catalog", "text.txt"}, 1, "zarnshelf: no image found\n"},
        {{"catalog"}, 1, "usage: zarnshelf catalog"},
        {{"catalog", ".", "--format", "xml"}, 1, "--format takes jsonl or csv, not \"xml\""},
        {{"catalog", ".", "-j", "0"}, 1, "-j takes a number from 1 to 256"},
        {{"catalog", ".", "-j0"}, 1, "-j takes a number from 1 to 256, not \"0\""},
        {{"catalog", "-j1", "clean.zarn"}, 0, ""},
        {{"catalog", ".", "--colour"}, 1, "unknown option --colour"},
        {{"find", ".", "--grep", "("}, 2, "--grep: missing )"},
        {{"find", ".", "--type", "basic"}, 2, "--type takes program, data or edit"},
        {{"frobnicate"}, 1, "no command \"frobnicate\""},
    };
    for (const Case& c : cases) {
        const RunResult run = shelf.shelf(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args.back() << "\n" << run.err;
    }
}

TEST(ShelfCatalog, NamesAreValidUtf8AndEscapedInJsonAndCsv) {
    Collection shelf;
    shelf.image("odd names/disk \"1\".zarn", damagedDisk());
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        // name as UTF-8, name_hex
        {"A B", {"A B", "4120422020202020"}},
        {"Q\"T", {"Q\"T", "5122542020202020"}},
        {"C,D", {"C,D", "432c442020202020"}},
        {"\xC3\x89T\xC3\x89", {"\xC3\x89T\xC3\x89", "c954c92020202020"}},
        {"\x01" "CTL", {"\x01" "CTL", "0143544c20202020"}},
    };
    const RunResult jsonRun = shelf.shelf({"catalog", "odd names", "--level", "file"});
    std::map<std::string, json> files;
    for (const json& file : jsonLines(jsonRun.out)) {
        EXPECT_EQ(file["path"], "odd names/disk \"1\".zarn");
        files[file["name"]] = file;
    }
    for (const auto& [name, fields] : expected) {
        ASSERT_TRUE(files.contains(name)) << name;
        EXPECT_EQ(files[name]["name_hex"], fields.second) << name;
    }
    // Control bytes are escaped, never raw.
    EXPECT_EQ(jsonRun.out.find('\x01'), std::string::npos);
    EXPECT_NE(jsonRun.out.find("\\u0001CTL"), std::string::npos);

    const RunResult csvRun = shelf.shelf({"catalog", "odd names", "--format", "csv"});
    EXPECT_TRUE(isValidUtf8(csvRun.out));
    const std::vector<std::vector<std::string>> rows = csvRows(csvRun.out);
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string>& header = rows.front();
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::ranges::find(header, name) - header.begin());
    };
    ASSERT_LT(column("name_hex"), header.size());
    std::size_t seen = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), header.size()) << r;
        EXPECT_EQ(rows[r][column("path")], "odd names/disk \"1\".zarn");
        const std::string& name = rows[r][column("name")];
        // Every field agrees with the JSON record of the same file.
        const json& record = files.at(name);
        for (std::size_t c = 0; c < header.size(); ++c) {
            const json& value = record[header[c]];
            std::string text;
            if (value.is_null()) {
                text = "";
            } else if (value.is_string()) {
                text = value.get<std::string>();
            } else if (value.is_array()) {
                for (std::size_t i = 0; i < value.size(); ++i) text += (i ? "\n" : "") + value[i].get<std::string>();
            } else {
                text = value.dump();
            }
            EXPECT_EQ(rows[r][c], text) << name << " " << header[c];
        }
        seen += expected.contains(name);
    }
    EXPECT_EQ(seen, expected.size());
}

TEST(ShelfCatalog, FoldersAreWalkedOnceInPathOrderPastALoop) {
    Collection shelf;
    shelf.image("b/one.zarn", cleanDisk());
    shelf.image("a/two.zarn", cleanDisk("OTHER"));
    shelf.image("a/deeper/three.zarn", damagedDisk());
    fs::create_directory_symlink("..", shelf.dir / "a/deeper/up");      // a loop
    fs::create_symlink("../b/one.zarn", shelf.dir / "a/link.zarn");     // a link to an image is read
    const RunResult run = shelf.shelf({"catalog", "a", "b/", "--level", "image"});
    std::vector<std::string> paths;
    for (const json& image : jsonLines(run.out)) paths.push_back(image["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"a/deeper/three.zarn", "a/link.zarn", "a/two.zarn", "b/one.zarn"}));
}

TEST(ShelfCatalog, TheSameOutputWhateverTheWorkers) {
    Collection shelf;
    for (int i = 0; i < 12; ++i) {
        shelf.image(sfmt("set%d/disk%02d.zarn", i % 3, i), i % 4 == 0 ? damagedDisk() : cleanDisk(sfmt("P%d", i)));
    }
    shelf.file("set1/short.zarn", std::string("WANG\0", 5));
    for (const char* format : {"jsonl", "csv"}) {
        const RunResult one = shelf.shelf({"catalog", ".", "-j", "1", "--format", format});
        const RunResult four = shelf.shelf({"catalog", ".", "-j", "4", "--format", format});
        EXPECT_EQ(one.status, 2);
        EXPECT_EQ(four.status, one.status);
        EXPECT_GT(linesOf(one.out).size(), 40u);
        EXPECT_EQ(four.out, one.out) << format;
    }
    const RunResult one = shelf.shelf({"find", ".", "--grep", "HELLO|PRIME", "-j", "1"});
    const RunResult four = shelf.shelf({"find", ".", "--grep", "HELLO|PRIME", "-j", "4"});
    EXPECT_FALSE(one.out.empty());
    EXPECT_EQ(four.out, one.out);
}

// --- the cache ---------------------------------------------------------------

namespace {

std::size_t filesUnder(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file();
    return count;
}

// Puts the old modification time back, so that a change keeps the identity.
void keepTimes(const fs::path& path, const struct stat& before) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(ShelfCache, AnUnchangedImageIsNotReadAgain) {
    Collection shelf;
    const fs::path image = shelf.image("imgs/a.zarn", cleanDisk());
    shelf.image("imgs/b.zarn", damagedDisk());
    const RunResult first = shelf.shelf({"catalog", "imgs", "--cache", "cache"});
    ASSERT_EQ(first.status, 2) << first.err;
    const std::size_t entries = filesUnder(shelf.dir / "cache");
    EXPECT_EQ(entries, 9u);  // the identities, and a record, fingerprints, listings and the catalog's text per image

    // The same bytes' length of something else, with the old times: the file
    // keeps its identity, and the record of what it was comes back unread.
    struct stat before {};
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    shelf.file("imgs/a.zarn", std::string(fs::file_size(image), 'x'));
    keepTimes(image, before);
    const RunResult cached = shelf.shelf({"catalog", "imgs", "--cache", "cache"});
    EXPECT_EQ(cached.out, first.out);
    EXPECT_EQ(shelf.shelf({"find", "imgs/a.zarn", "--grep", "HELLO,", "--cache", "cache"}).out,
              "imgs/a.zarn/1:HELLO:10: 10 PRINT \"HELLO, WORLD\"\n");
    // Without the cache the file is read as it is now: no image.
    EXPECT_EQ(shelf.shelf({"catalog", "imgs/a.zarn"}).status, 1);
}

TEST(ShelfCache, AChangedImageIsReadAgainAndACopyIsKnownByItsContent) {
    Collection shelf;
    const fs::path image = shelf.image("imgs/a.zarn", cleanDisk());
    ASSERT_EQ(shelf.shelf({"catalog", "imgs", "--cache", "cache"}).status, 0);
    const std::size_t entries = filesUnder(shelf.dir / "cache");

    // Changed in place, under the same name (and a later time).
    struct stat before {};
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    shelf.image("imgs/a.zarn", cleanDisk("CHANGED"));
    struct stat after = before;
    after.st_mtim.tv_sec += 10;
    keepTimes(image, after);
    const RunResult changed = shelf.shelf({"catalog", "imgs", "--cache", "cache", "--level", "file"});
    EXPECT_NE(changed.out.find("\"CHANGED\""), std::string::npos) << changed.out;
    EXPECT_EQ(filesUnder(shelf.dir / "cache"), entries + 4);  // its record, fingerprints, listings and text

    // A copy under another path: read (to know its digest), not analysed again.
    fs::copy_file(image, shelf.dir / "imgs/copy.zarn");
    const RunResult copied = shelf.shelf({"catalog", "imgs", "--cache", "cache", "--level", "file"});
    EXPECT_EQ(filesUnder(shelf.dir / "cache"), entries + 4);
    const std::vector<json> files = jsonLines(copied.out);
    ASSERT_EQ(files.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        json a = files[i];
        json b = files[i + 3];
        EXPECT_EQ(a["path"], "imgs/a.zarn");
        EXPECT_EQ(b["path"], "imgs/copy.zarn");
        a.erase("path");
        b.erase("path");
        EXPECT_EQ(a, b);
    }
}

TEST(ShelfCache, ADamagedEntryIsIgnoredAndWrittenAgain) {
    Collection shelf;
    shelf.image("a.zarn", cleanDisk());
    const RunResult first = shelf.shelf({"catalog", "a.zarn", "--cache", "cache"});
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(shelf.dir / "cache")) {
        if (entry.is_regular_file() && entry.path().filename() != "identities") entries.push_back(entry.path());
    }
    ASSERT_EQ(entries.size(), 4u);  // the record, the fingerprints, the listings and the catalog's text
    std::vector<std::vector<Byte>> whole;
    for (const fs::path& entry : entries) {
        std::vector<Byte> bytes = readFileBytes(entry);
        whole.push_back(bytes);
        bytes[bytes.size() / 2] ^= 0x40;
        std::ofstream(entry, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(shelf.dir / "cache" / sfmt("zarnshelf-v%d", kAnalysisVersion) / "identities", std::ios::app)
        << "torn line without a dig";
    const RunResult again = shelf.shelf({"find", "a.zarn", "--grep", "HELLO", "--cache", "cache"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(shelf.shelf({"catalog", "a.zarn", "--cache", "cache"}).out, first.out);
    // The damaged entries were written again, whole.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(readFileBytes(entries[i]), whole[i]) << entries[i];
}

// catalog keeps each image's text in the cache, one kind per format and
// level, with the path left out: the next run writes what a run without the
// cache writes, whatever the path, without decoding the records again.
TEST(ShelfCache, TheCatalogsTextOfAnImageComesBackAsWritten) {
    Collection shelf;
    const fs::path clean = shelf.image("imgs/clean.zarn", cleanDisk());
    shelf.image("imgs/odd, \"named\".zarn", damagedDisk());
    const std::vector<Byte> bytes = readFileBytes(clean);
    shelf.file("imgs/short.zarn", std::string(reinterpret_cast<const char*>(bytes.data()), 256 + 512));
    writeZip(shelf.dir / "imgs/packed.zip", {{"clean.zarn", bytes}});
    const fs::path kinds = shelf.dir / "cache" / sfmt("zarnshelf-v%d", kAnalysisVersion) / "renderings";
    for (const auto& [format, level] : std::vector<std::pair<std::string, std::string>>{
             {"jsonl", ""}, {"jsonl", "image"}, {"jsonl", "platter"}, {"csv", "file"}, {"csv", "image"}}) {
        std::vector<std::string> args = {"catalog", "imgs", "--format", format};
        if (!level.empty()) args.insert(args.end(), {"--level", level});
        const RunResult plain = shelf.shelf(args);
        EXPECT_EQ(plain.status, 2) << plain.err;
        args.insert(args.end(), {"--cache", "cache"});
        const RunResult first = shelf.shelf(args);
        // The records are gone: only the kept texts can answer.
        fs::remove_all(kinds.parent_path() / "records");
        const RunResult again = shelf.shelf(args);
        for (const RunResult* run : {&first, &again}) {
            EXPECT_EQ(run->out, plain.out) << format << " " << level;
            EXPECT_EQ(run->err, plain.err) << format << " " << level;
            EXPECT_EQ(run->status, plain.status) << format << " " << level;
        }
        EXPECT_FALSE(fs::exists(kinds.parent_path() / "records"));
        // One text per image's content: the archived copy shares the clean one's.
        const fs::path kind = kinds / ("catalog-" + format + "-" + (level.empty() ? "all" : level));
        EXPECT_EQ(filesUnder(kind), 3u) << kind;
    }
    // A copy under another path is written with its own path.
    fs::copy_file(clean, shelf.dir / "imgs/copy.zarn");
    const std::vector<json> images = jsonLines(shelf.shelf({"catalog", "imgs", "--level", "image", "--cache", "cache"}).out);
    ASSERT_EQ(images.size(), 5u);
    EXPECT_EQ(images[1]["path"], "imgs/copy.zarn");
    EXPECT_EQ(images[1]["sha256"], images[0]["sha256"]);
}

TEST(ShelfCache, WithoutTheOptionNothingIsWritten) {
    Collection shelf;
    shelf.image("a.zarn", cleanDisk());
    fs::create_directory(shelf.dir / "home");
    ZarnProcess process(ZARNSHELF_PATH, {"catalog", "a.zarn"},
                        {.workingDirectory = shelf.dir.path(), .environment = {"HOME=" + (shelf.dir / "home").string(),
                                                                               "XDG_CACHE_HOME=" + (shelf.dir / "home").string()}});
    EXPECT_EQ(process.finish().status, 0);
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(shelf.dir.path())) {
        left.insert(entry.path().lexically_relative(shelf.dir.path()).string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"a.zarn", "home"}));
}

// --- find ----------------------------------------------------------------------

namespace {

// Each listed file's listing as zarnutil writes it, one text file each.
struct ExportedListings {
    std::vector<json> files;            // the catalog records of the files listed
    std::vector<std::string> textFiles;  // their listings, in the same order

    ExportedListings(const Collection& shelf, const std::vector<json>& records) {
        const fs::path folder = shelf.dir / "exported";
        fs::create_directories(folder);
        for (const json& file : records) {
            if (file["text_sha256"] == nullptr) continue;
            const std::string suffix = "/" + std::to_string(file["platter"].get<int>());
            const fs::path text = folder / std::to_string(files.size());
            std::ofstream(text) << shelf.zarnutil({file["path"], "list" + suffix, file["name"]}).out;
            files.push_back(file);
            textFiles.push_back(text.string());
        }
    }

    // What grep -n finds, as find would say it: PATH/PLATTER:NAME:LINE: text,
    // where a program's line is known by its BASIC number.
    std::vector<std::string> grep(const std::string& pattern, bool ignoreCase) const {
        std::vector<std::string> args = {"-n", "-H", "-E"};
        if (ignoreCase) args.push_back("-i");
        args.insert(args.end(), {"-e", pattern});
        args.insert(args.end(), textFiles.begin(), textFiles.end());
        ZarnProcess process("/bin/grep", args, {});
        std::vector<std::string> found;
        for (const std::string& line : linesOf(process.finish().out)) {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            const auto which = std::ranges::find(textFiles, line.substr(0, first)) - textFiles.begin();
            const json& file = files.at(static_cast<std::size_t>(which));
            const std::string matched = line.substr(second + 1);
            int number = std::stoi(line.substr(first + 1, second - first - 1));
            if (file["type"] == "P") {
                const std::size_t digits = matched.find_first_not_of("0123456789");
                number = digits == 0 ? 0 : std::stoi(matched.substr(0, digits));
            }
            found.push_back(sfmt("%s/%d:%s:%d: %s", file["path"].get<std::string>(), file["platter"].get<int>(),
                                 file["name"].get<std::string>(), number, matched));
        }
        return found;
    }
};

}  // namespace

TEST(ShelfFind, MatchesWhatGrepFindsInTheExportedListings) {
    Collection shelf;
    shelf.image("x/clean.zarn", cleanDisk());
    shelf.image("x/primes.zarn", cleanDisk("PRIMES", kPrimes));
    fs::copy_file(ZARN_DEMO_PATH, shelf.dir / "x/demo.zarn");
    const ExportedListings exported(shelf, ofKind(jsonLines(shelf.shelf({"catalog", "x"}).out), "file"));
    ASSERT_GT(exported.files.size(), 10u);
    struct Case {
        std::string pattern;
        bool ignoreCase;
    };
    for (const Case& c : std::vector<Case>{{"PRINT", false}, {"print", true}, {"^[0-9]+ (FOR|NEXT)", false},
                                          {"\"[A-Z]+\"$", false}, {"LINE|ADA", false}, {"ZZZZ", false}}) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> args = {"find", "x", "--grep", c.pattern};
        if (c.ignoreCase) args.push_back("-i");
        const RunResult run = shelf.shelf(args);
        const std::vector<std::string> expected = exported.grep(c.pattern, c.ignoreCase);
        EXPECT_EQ(linesOf(run.out), expected);
        EXPECT_EQ(run.status, expected.empty() ? 1 : 0) << run.err;
    }
}

TEST(ShelfFind, NamesKindsAndPrettyListings) {
    Collection shelf;
    shelf.image("clean.zarn", cleanDisk());
    shelf.image("damaged.zarn", damagedDisk());
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"--name", "PH*"}, "clean.zarn/1:PHONES\n"},
        {{"--name", "NOTES", "--name", "?,?"}, "clean.zarn/1:NOTES\ndamaged.zarn/1:C,D\n"},
        {{"--type", "edit"}, "clean.zarn/1:NOTES\n"},
        {{"--type", "data", "--name", "*"}, "clean.zarn/1:PHONES\n"},
        {{"--name", "A?B"}, "damaged.zarn/1:A B\n"},
        {{"--grep", "GRACE"}, "clean.zarn/1:PHONES:5: \"GRACE\"\n"},
        {{"--grep", "^ +: NEXT", "--pretty"}, "damaged.zarn/1:C,D:60:    : NEXT I\n"},
        {{"--grep", "IS PRIME", "--format", "jsonl"},
         "{\"path\":\"damaged.zarn\",\"platter\":1,\"name\":\"C,D\",\"line\":60,\"text\":\"60 PRINT I;\\\"IS PRIME\\\":X=I:NEXT I\"}\n"},
        {{"--name", "C*", "--format", "jsonl"}, "{\"path\":\"damaged.zarn\",\"platter\":1,\"name\":\"C,D\"}\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"find", "clean.zarn", "damaged.zarn"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = shelf.shelf(args);
        EXPECT_EQ(run.out, c.out) << c.options.front() << " " << c.options.back();
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // Nothing matched: 1; an unreadable image: 2, and said.
    EXPECT_EQ(shelf.shelf({"find", "clean.zarn", "--name", "NONE"}).status, 1);
    shelf.file("short.zarn", std::string("WANG\0", 5));
    const RunResult withError = shelf.shelf({"find", "clean.zarn", "short.zarn", "--name", "PHONES"});
    EXPECT_EQ(withError.status, 2);
    EXPECT_EQ(withError.out, "clean.zarn/1:PHONES\n");
    EXPECT_NE(withError.err.find("zarnshelf: short.zarn: File is too short"), std::string::npos) << withError.err;
}

// --- progress -------------------------------------------------------------------

TEST(ShelfProgress, ShownOnATerminalAndClearedAtTheEnd) {
    Collection shelf;
    for (int i = 0; i < 3; ++i) shelf.image(sfmt("d%d.zarn", i), cleanDisk());
    {
        TerminalProcess terminal(ZARNSHELF_PATH, {"catalog", ".", "--level", "image", "-j", "1"}, shelf.dir.path());
        EXPECT_EQ(terminal.finish(), 0);
        const std::string& raw = terminal.raw();
        ASSERT_NE(raw.find("zarnshelf: 1/3 files, "), std::string::npos) << raw;
        // Each time it is cleared before the records show, and at the end.
        const std::size_t last = raw.rfind("zarnshelf: ");
        EXPECT_NE(raw.find("\r\033[K", last), std::string::npos) << raw;
        EXPECT_EQ(std::ranges::count(terminal.screen(), '{'), 3);
    }
    {
        TerminalProcess terminal(ZARNSHELF_PATH, {"catalog", ".", "-q"}, shelf.dir.path());
        EXPECT_EQ(terminal.finish(), 0);
        EXPECT_EQ(terminal.raw().find("files, "), std::string::npos);
    }
    {
        // Standard output to a file: a line about an unreadable image still
        // starts a line of its own, not the end of the progress line.
        const std::vector<Byte> whole = cleanDisk().image();
        shelf.file("a-bad.zarn", std::string(whole.begin(), whole.begin() + 256 + 512));
        TerminalProcess terminal("/bin/sh", {"-c", "exec \"$0\" find . --name HELLO -j 1 > found.txt", ZARNSHELF_PATH},
                                 shelf.dir.path());
        EXPECT_EQ(terminal.finish(), 2);
        // The progress line is cleared right before the line is told.
        EXPECT_NE(terminal.raw().find("\r\033[Kzarnshelf: ./a-bad.zarn: File is too short"), std::string::npos)
            << terminal.raw();
        fs::remove(shelf.dir / "a-bad.zarn");
    }
    // Standard error elsewhere than a terminal: no progress.
    const RunResult piped = shelf.shelf({"catalog", "."});
    EXPECT_EQ(piped.err, "");
}

// End-to-end: zarnfs run as a child process on images composed inline or made
// by its own `new`; every change is checked by zarnutil, and the written
// images are compared with images that the catalog builder lays out by its
// own probe walk.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/DataCsv.h"
#include "compose/EditText.h"
#include "compose/FileLayout.h"
#include "compose/ProgramRecords.h"
#include "compose/basicTokenizer.h"
#include "disk/zarnlib.h"
#include "fixture/RandomProgram.h"
#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"
#include "fixture/ZipArchive.h"
#include "compose/hostFiles.h"
#include "handlers/zarnHandler_basic.h"

namespace fs = std::filesystem;

namespace {

// Messages of the library that these tests do not read.
NoMessages unread;

const char* const kHello = "10 PRINT \"HI\"\n20 END \n";
const char* const kProgram = "10 REM A PROGRAM\n20 FOR I=1 TO 3:PRINT I:NEXT I\n30 END \n";
const char* const kCsv = "\"ADA\",101\n\"GRACE\",-2.5\n";
const char* const kText = "NOTES\n\tINDENTED\n";

// A folder with one image and the host files of a test.
struct Workspace {
    TempDir dir;

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    void image(const ImageBuilder& builder, const std::string& name = "d.zarn") const {
        builder.writeTo(dir / name);
    }
    RunResult zarnfs(const std::vector<std::string>& args) const { return runZarnfs(args, dir.path()); }
    RunResult zarnfs(const std::vector<std::string>& args, ZarnProcess::Settings settings) const {
        settings.workingDirectory = dir.path();
        return runZarnfs(args, settings);
    }
    RunResult zarnutil(const std::vector<std::string>& args) const {
        return runZarnutil(args, {}, {dir.path(), {}});
    }
    std::vector<Byte> bytes(const std::string& name = "d.zarn") const { return readFileBytes(dir / name); }
    std::string text(const std::string& name) const { return readFileText(dir / name); }
    bool has(const std::string& name) const { return fs::exists(dir / name); }
};

// One platter of 64 sectors, new-style index of 2 sectors: the program HELLO
// at sectors 2 to 4, the scratched program OLD at 6 to 9 (one spare sector),
// the current end at 9.
ImageBuilder helloDisk() {
    ImageBuilder image(1, 64);
    image.mediaType(1);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 9, 63);
    FileLayout(cat).program("HELLO", kHello, 2);
    placeSectors(image, 0, 6, tokenizeProgram("OLD", kHello));
    cat.add({.state = IndexRecord::kScratched, .start = 6, .end = 9, .name = "OLD"});
    cat.controlRecord(9, FileType::Program, 3);
    return image;
}

// The listing body of a program: what `list` shows after the header line.
std::string listedBody(const RunResult& listed) {
    const std::size_t end = listed.out.find('\n');
    return end == std::string::npos ? "" : listed.out.substr(end + 1);
}

// A put of random source that stored the file: its only words are warnings
// of references to lines that the program does not have.
void expectStoredWithReferenceWarnings(const RunResult& put) {
    EXPECT_EQ(put.status, 0) << put.err;
    static const std::regex warning(R"([A-Z0-9]+\.bas:[0-9]+: warning: line [0-9]+, referred to here, is not in the program)");
    std::istringstream lines(put.err);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, warning)) << line;
}

// The content sectors of the file `name` on a platter of an image file: its
// used sectors without the control record.
std::vector<std::vector<Byte>> contentOf(const fs::path& image, const std::string& name, int platter = 0) {
    ZarnDisk disk;
    disk.read(image.string(), unread);
    std::vector<std::vector<Byte>> sectors;
    const std::optional<CatalogFile> file = disk.catalog.at(static_cast<std::size_t>(platter)).getFile(ZarnFilename::fromBytes(name));
    const std::optional<SectorList> views = file ? file->getSectors(unread) : std::nullopt;
    for (SectorView view : views.value_or(SectorList{})) sectors.emplace_back(view.begin(), view.end());
    return sectors;
}

void expectLooksOk(const Workspace& work, const std::string& image = "d.zarn") {
    const RunResult checked = work.zarnutil({image, "check/all"});
    EXPECT_EQ(checked.out, "Looks OK\n") << checked.err;
}

}  // namespace

TEST(Zarnfs, HelpVersionAndUnknownCommands) {
    Workspace work;
    const RunResult help = work.zarnfs({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out,
              "usage: zarnfs COMMAND IMAGE[/P] ...\n"
              "Creates Zarn disk images and moves files between host and disk.\n"
              "\n"
              "  new     create a blank image\n"
              "  put     add a host file to a platter's catalog\n"
              "  get     copy files out to the host\n"
              "  rm      scratch files\n"
              "  mv      rename a file\n"
              "  compact gather the valid files, as the machine's MOVE does\n"
              "  df      show the space of each platter's catalog\n"
              "\n"
              "P is a platter number, from 1 (the default). \"zarnfs COMMAND --help\" tells more.\n");
    const RunResult putHelp = work.zarnfs({"put", "--help"});
    EXPECT_EQ(putHelp.status, 0);
    EXPECT_TRUE(putHelp.out.starts_with("usage: zarnfs put IMAGE[/P] HOSTFILE [NAME] [--type program|data|edit|raw]"))
        << putHelp.out;
    EXPECT_EQ(work.zarnfs({"--version"}).out, "zarnfs 1.0\n");
    const RunResult unknown = work.zarnfs({"format", "d.zarn"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "zarnfs: no command \"format\" (see zarnfs --help)\n");
    EXPECT_EQ(work.zarnfs({}).status, 1);
}

// Each refusal: one line on standard error, exit status 1, and the image file
// byte for byte as it was.
TEST(Zarnfs, RefusalsLeaveTheImageAsItWas) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::function<ImageBuilder()> disk = helloDisk;
    };
    const std::string longLine = "10 REM " + std::string(247, 'A');  // 255 bytes stored
    const auto writeProtected = [] { return helloDisk().writeProtect(1); };
    const auto noControlRecord = [] { return helloDisk().fill(0, 4, 0x00); };  // HELLO ends at sector 4
    const auto twoPlatters = [] {
        ImageBuilder image(2, 64);
        CatalogBuilder(image).header(IndexStyle::Old, 2, 1, 63);
        image.fill(1, 0, 0xFF);
        return image;
    };
    const auto fullIndex = [] {
        ImageBuilder image(1, 64);
        CatalogBuilder(image).header(IndexStyle::Old, 1, 0, 63).fillBucket(0);
        return image;
    };
    const auto unsorted = [] {
        // Lines out of order: put stores them in line-number order.
        ImageBuilder image = helloDisk();
        CatalogBuilder cat(image);
        cat.header(IndexStyle::New, 2, 13, 63);
        FileLayout(cat).file("UNSORTED", FileType::Program,
                             {programHeaderRecord("UNSORTED"),
                              programBodyRecord({programLine(20, " X"), programLine(10, " Y")}),
                              programTrailerRecord({})},
                             10);
        return image;
    };
    const auto fullArea = [] {
        ImageBuilder image = helloDisk();
        CatalogBuilder(image).header(IndexStyle::New, 2, 63, 63);
        return image;
    };
    const std::string hugeLine = "10 REM " + std::string(993, 'A');
    const auto nbspName = [] {
        ImageBuilder image = helloDisk();
        CatalogBuilder cat(image);
        cat.header(IndexStyle::New, 2, 9, 63);
        cat.header(IndexStyle::New, 2, FileLayout(cat).file("COMMON\xA0", FileType::Data, dataFileFromCsv(kCsv), 10), 63);
        return image;
    };
    const Case cases[] = {
        {{"put", "d.zarn", "p.bas", "*"}, "the name * holds a wildcard character (* or ?)"},
        {{"mv", "d.zarn", "HELLO", "H?"}, "the name H? holds a wildcard character (* or ?)"},
        {{"put", "d.zarn", "p.bas", "COMMON"}, "d.zarn: COMMON: the file is already in the catalog; --replace replaces it",
         nbspName},
        {{"put", "d.zarn", "p.bas", "--free", "1", "--free", "2"}, "put: --free is given twice"},
        {{"get", "d.zarn", "HELLO", "--force", "--force"}, "get: --force is given twice"},
        {{"put", "d.zarn", "p.bas"},
         "d.zarn: P needs 3 sectors, but none is free: the catalog's current end is sector 63 and its area ends at "
         "sector 63",
         fullArea},
        {{"put", "d.zarn", "badtype.raw"},
         "badtype.raw: its catalog entry names no file type the catalog knows (0x3F); give --as program or data"},
        {{"get", "d.zarn", "--all", ""}, "the folder of --all can't be empty"},
        {{"get", "d.zarn", "HELLO", ""}, "a host file name can't be empty"},
        {{"put", "d.zarn", "", "X", "--type", "program"}, "a host file name can't be empty"},
        {{"put", "", "p.bas"}, "an image path can't be empty"},
        {{"put", "d.zarn", ".", "X", "--type", "program"}, ".: " + std::string(std::strerror(EISDIR))},
        {{"put", "d.zarn", "/dev/zero", "X", "--type", "raw"},
         "/dev/zero: larger than 64 MiB, four times what the largest platter holds"},
        {{"put", "d.zarn", "huge.bas"},
         "huge.bas:1: the line takes 1001 bytes, more than the 254 of one record: " + hugeLine.substr(0, 300) +
             " ... (1000 characters)"},
        {{"new", "x.zarn", "--label", "A\x1B[2J"}, "the label A\\1B[2J holds a control character (\"|\" breaks a line)"},
        {{"put", "d.zarn", "notes.dat"},
         "notes.dat: the kind of file is not known from its name; give --type program, data, edit or raw"},
        {{"put", "d.zarn", "p.bas", "TOOLONGNAME"}, "the name TOOLONGNAME is longer than 8 characters"},
        {{"put", "d.zarn", "p.bas", "\xE2\x82\xACURO"}, "the name \xE2\x82\xACURO holds a character outside Latin-1"},
        {{"put", "d.zarn", "hello.bas"}, "d.zarn: HELLO: the file is already in the catalog; --replace replaces it"},
        {{"put", "d.zarn", "p.bas", "OLD"},
         "d.zarn: OLD: a scratched file of this name is in the catalog; --replace files the new one in its place"},
        {{"put", "d.zarn", "dup.bas"}, "dup.bas:3: line number 10 is given twice (first on source line 1)"},
        {{"put", "d.zarn", "big.bas"}, "big.bas:2: a line number has at most four digits: 10000 X"},
        {{"put", "d.zarn", "euro.bas"}, "euro.bas:1: a character outside Latin-1 cannot be stored: 10 X$=\"\xE2\x82\xAC\""},
        // Host text and typed names are quoted with their control characters
        // and the bytes that are not UTF-8 in the escape form.
        {{"put", "d.zarn", "ctl.bas"}, "ctl.bas:2: a line must begin with its line number: \\1B[2J\\00 Y\\0D"},
        {{"put", "d.zarn", "latin1.bas"}, "latin1.bas: not UTF-8: byte 0xE9 at line 1; --latin1 reads the file as Latin-1"},
        {{"put", "d.zarn", "c1.bas"},
         "c1.bas:1: the character \\85 can stand only in a string, a remark or an image statement: 10 X\\85"},
        {{"put", "d.zarn", "p.bas", "A\x1B[2J"}, "the name A\\1B[2J holds a control character"},
        {{"put", "d.zarn", "long.bas"},
         "long.bas:1: the line takes 255 bytes, more than the 254 of one record: " + longLine},
        {{"put", "d.zarn", "digits.csv"}, "digits.csv:2: column 2: 12345678901234: more than 13 significant digits"},
        {{"put", "d.zarn", "exp.csv"}, "exp.csv:1: column 1: 1E100: the exponent lies outside the format's -99 to 99"},
        {{"put", "d.zarn", "p.bas", "--free", "100"},
         "d.zarn: P needs 103 sectors, but only 54 are free after the catalog's current end (sectors 10 to 63)"},
        {{"put", "d.zarn", "p.bas"}, "d.zarn: the catalog index is full: its 1 index sectors hold no free slot for P",
         fullIndex},
        {{"put", "d.zarn", "p.bas"}, "d.zarn: the image is write-protected (\"zarnutil d.zarn -save wp off\" clears that)",
         writeProtected},
        {{"rm", "d.zarn", "HELLO"}, "d.zarn: the image is write-protected (\"zarnutil d.zarn -save wp off\" clears that)",
         writeProtected},
        {{"put", "d.zarn/2", "p.bas"}, "d.zarn/2: the platter has no catalog", twoPlatters},
        {{"put", "d.zarn/3", "p.bas"}, "d.zarn: no platter 3; the image has 1"},
        {{"put", "d.zarn", "short.raw"},
         "short.raw: a raw file is whole 256-byte sectors, at least two (content and control record), and the 16 "
         "bytes of its catalog entry"},
        {{"put", "d.zarn", "p.bas", "--frobnicate"}, "put: unknown option --frobnicate (see zarnfs put --help)"},
        {{"rm", "d.zarn", "HELLO", "NOPE"}, "d.zarn: NOPE: no such file"},
        {{"rm", "d.zarn", "OLD"}, "d.zarn: OLD: the file is scratched"},
        {{"mv", "d.zarn", "HELLO", "OLD"}, "d.zarn: OLD: a scratched file of this name is in the catalog"},
        {{"mv", "d.zarn", "NOPE", "NEW"}, "d.zarn: NOPE: no such file"},
        {{"new", "d.zarn"}, "d.zarn: exists; --force replaces it"},
        {{"get", "d.zarn", "UNSORTED"},
         "UNSORTED: its program text would not give back the same bytes in sector 11; --raw copies it exactly",
         unsorted},
        {{"get", "d.zarn", "HELLO", "p.bas"}, "p.bas: exists; --force replaces it"},
        {{"get", "d.zarn", "HELLO"}, "HELLO: the file has no plausible control record", noControlRecord},
        {{"get", "d.zarn", "OLD"}, "d.zarn: OLD: the file is scratched"},
        {{"put", "d.zarn", "p.bas", "--type", "text"}, "--type takes program, data, edit or raw, not \"text\""},
        {{"put", "d.zarn", "p.bas", "--as", "program"}, "--as goes with --type raw"},
        {{"put", "d.zarn", "short.raw", "--as", "basic"}, "--as takes program or data, not \"basic\""},
        {{"put", "d.zarn", "toolongname.bas"},
         "toolongname.bas: its name does not make a catalog name of 1 to 8 Latin-1 characters; give NAME"},
        {{"put", "d.zarn", "missing.bas"}, "missing.bas: " + std::string(std::strerror(ENOENT))},
        {{"put", "d.zarn/0", "p.bas"}, "d.zarn/0: platters are numbered from 1"},
        {{"new"},
         "usage: zarnfs new IMAGE [--media 5.25|8|2260|2280|5.25dd|5.25hd] [--platters N] [--sectors N] "
         "[--index-sectors N] [--index old|new] [--no-catalog] [--label TEXT] [--force] (see zarnfs new --help)"},
        {{"put", "d.zarn"},
         "usage: zarnfs put IMAGE[/P] HOSTFILE [NAME] [--type program|data|edit|raw] [--as program|data] [--free N] "
         "[--replace] [--strict] [--latin1] (see zarnfs put --help)"},
        {{"get", "d.zarn"},
         "usage: zarnfs get IMAGE[/P] NAME [HOSTFILE|-] [--raw] [--force]  or  get IMAGE[/P] --all DIR [--raw] "
         "[--force] (see zarnfs get --help)"},
        {{"rm", "d.zarn"}, "usage: zarnfs rm IMAGE[/P] NAME... (see zarnfs rm --help)"},
        {{"mv", "d.zarn", "HELLO"}, "usage: zarnfs mv IMAGE[/P] OLD NEW (see zarnfs mv --help)"},
        {{"mv", "d.zarn", "HELLO", " "}, "a file name needs at least one character"},
        {{"mv", "d.zarn", "HELLO", "HELLO"}, "d.zarn: HELLO: the name is already in the catalog"},
        {{"mv", "d.zarn", "F1", "NEW"}, "d.zarn: the catalog index is full: its 1 index sectors hold no free slot for NEW",
         fullIndex},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        Workspace work;
        work.image(c.disk());
        work.write("hello.bas", kHello);
        work.write("p.bas", "10 END\n");
        work.write("notes.dat", "");
        work.write("dup.bas", "10 X\n20 Y\n10 Z\n");
        work.write("big.bas", "10 X\n10000 X\n");
        work.write("euro.bas", "10 X$=\"\xE2\x82\xAC\"\n");
        work.write("long.bas", longLine + "\n");
        work.write("ctl.bas", std::string("10 X\n\x1B[2J") + '\0' + " Y\r\r\n");
        work.write("latin1.bas", "10 X$=\"\xE9t\xE9\"\n");
        work.write("c1.bas", "10 X\xC2\x85\n");
        work.write("digits.csv", "1\n\"A\",12345678901234\n");
        work.write("exp.csv", "1E100\n");
        work.write("short.raw", std::string(300, '\0'));
        work.write("badtype.raw", std::string(512, '\0') + std::string("\x10\x3F\0\0\0\0\0\0BAD     ", 16));
        work.write("huge.bas", hugeLine + "\n");
        work.write("toolongname.bas", "10 END\n");
        const std::vector<Byte> before = work.bytes();
        const RunResult result = work.zarnfs(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "zarnfs: " + c.message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(work.bytes(), before);
        EXPECT_FALSE(work.has("UNSORTED.bas"));
        EXPECT_FALSE(work.has("x.zarn"));
    }
}

// Changes are saved by the same save as zarnutil's, with its refusals: a file
// without write permission is not replaced, not even by --force.
// Output that cannot be written is told on standard error, and fails.
TEST(Zarnfs, StandardOutputThatCannotBeWrittenFails) {
    Workspace work;
    work.image(helloDisk());
    const std::string told = "zarnfs: cannot write to standard output: " + std::string(std::strerror(ENOSPC)) + "\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"get", "d.zarn", "HELLO", "-"}}) {
        const RunResult result = work.zarnfs(args, {.standardOutput = "/dev/full"});
        EXPECT_EQ(result.err, told) << args.front();
        EXPECT_EQ(result.status, 1) << args.front();
    }
}

// get --force replaces a host file only with a whole copy: a copy that can't
// be written (here past a file-size limit) leaves the old file as it was.
// Past the limit, a write fails with its reason; the program goes on to tell it.
TEST(Zarnfs, GetForceKeepsTheOldFileWhenTheCopyCannotBeWritten) {
    Workspace work;
    work.image(helloDisk());
    work.write("hello.bas", "kept");
    work.write("p.bas", "10 END\n");
    const std::vector<Byte> image = work.bytes();
    const RunResult result =
        work.zarnfs({"get", "d.zarn", "HELLO", "hello.bas", "--force"}, {.runner = {"prlimit", "--fsize=8"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zarnfs: hello.bas: " + std::string(std::strerror(EFBIG)) + "\n");
    EXPECT_EQ(work.text("hello.bas"), "kept");
    const RunResult put = work.zarnfs({"put", "d.zarn", "p.bas"}, {.runner = {"prlimit", "--fsize=1000"}});
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, "zarnfs: Couldn't save the image to d.zarn: " + std::string(std::strerror(EFBIG)) + "\n");
    EXPECT_EQ(work.bytes(), image);
    EXPECT_EQ(work.zarnfs({"get", "d.zarn", "HELLO", "hello.bas", "--force"}).err, "");
    EXPECT_EQ(work.text("hello.bas"), kHello);
}

// A host file that is the image itself, by its name, another hard link or a
// symbolic link, or the zip archive the image came from, is refused, also
// with --force: the copy would destroy the image.
TEST(Zarnfs, GetRefusesToWriteOverTheImage) {
    Workspace work;
    work.image(helloDisk());
    writeZip(work.dir / "d.zip", {{"d.zarn", work.bytes()}});
    fs::create_hard_link(work.dir / "d.zarn", work.dir / "hard.zarn");
    fs::create_symlink("d.zarn", work.dir / "soft.zarn");
    fs::create_directory(work.dir / "out");
    fs::create_hard_link(work.dir / "d.zarn", work.dir / "out" / "HELLO.bas");
    const std::vector<Byte> image = work.bytes();
    const std::vector<Byte> archive = work.bytes("d.zip");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"get", "d.zarn", "HELLO", "d.zarn", "--force"}, "d.zarn"},
        {{"get", "d.zarn", "HELLO", "hard.zarn", "--force"}, "hard.zarn"},
        {{"get", "d.zarn", "HELLO", "soft.zarn", "--force"}, "soft.zarn"},
        {{"get", "d.zarn", "HELLO", "./d.zarn"}, "./d.zarn"},
        {{"get", "d.zip", "HELLO", "d.zip", "--force"}, "d.zip"},
        {{"get", "d.zarn", "--all", "out", "--force"}, "out/HELLO.bas"},
    };
    for (const auto& [args, target] : cases) {
        SCOPED_TRACE(args[3]);
        const RunResult result = work.zarnfs(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "zarnfs: " + target + ": is the image being read; give another host file\n");
        EXPECT_EQ(work.bytes(), image);
        EXPECT_EQ(work.bytes("d.zip"), archive);
    }
}

// get --all never follows a link in its folder: without --force a link is a
// name taken, like a file; with --force the link itself is replaced. A
// dangling link makes no file outside the folder either.
TEST(Zarnfs, GetAllNeverFollowsALinkInTheFolder) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        Workspace work;
        work.image(helloDisk());
        work.write("victim", "kept");
        fs::create_directory(work.dir / "out");
        fs::create_symlink("../victim", work.dir / "out" / "HELLO.bas");
        std::vector<std::string> args = {"get", "d.zarn", "--all", "out"};
        if (force) args.push_back("--force");
        const RunResult result = work.zarnfs(args);
        EXPECT_EQ(work.text("victim"), "kept");
        if (force) {
            EXPECT_EQ(result.err, "");
            EXPECT_FALSE(fs::is_symlink(work.dir / "out" / "HELLO.bas"));
            EXPECT_EQ(work.text("out/HELLO.bas"), kHello);
        } else {
            EXPECT_EQ(result.err, "zarnfs: out/HELLO.bas: exists; --force replaces it\n");
            EXPECT_TRUE(fs::is_symlink(work.dir / "out" / "HELLO.bas"));
        }
        fs::remove(work.dir / "victim");
        fs::remove(work.dir / "out" / "HELLO.bas");
        fs::create_symlink("../victim", work.dir / "out" / "HELLO.bas");
        work.zarnfs(args);
        EXPECT_FALSE(work.has("victim"));
    }
}

// A link planted in the folder while get --all runs (as soon as the folder
// appears, between the look for existing files and the writing) is never
// followed: either the copy was there first, or it is refused.
TEST(Zarnfs, GetAllIsNotRacedIntoFollowingALink) {
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        Workspace work;
        work.image(helloDisk());
        const fs::path folder = work.dir / "out";
        std::atomic<bool> done = false;
        std::thread planter([&] {
            // Plants the link the moment the folder appears.
            while (!done) {
                std::error_code none;
                fs::create_symlink("../victim", folder / "HELLO.bas", none);
                if (!none || none != std::errc::no_such_file_or_directory) return;
                std::this_thread::yield();
            }
        });
        const RunResult result = work.zarnfs({"get", "d.zarn", "--all", "out"});
        done = true;
        planter.join();
        EXPECT_FALSE(work.has("victim"));
        if (result.status == 0) {
            EXPECT_EQ(work.text("out/HELLO.bas"), kHello);
        } else {
            EXPECT_EQ(result.err, "zarnfs: out/HELLO.bas: exists; --force replaces it\n");
        }
    }
}

TEST(Zarnfs, ChangesRefuseAReadOnlyImageFile) {
    const std::vector<std::string> changes[] = {
        {"put", "d.zarn", "p.bas"}, {"rm", "d.zarn", "HELLO"}, {"mv", "d.zarn", "HELLO", "HI"},
        {"new", "d.zarn", "--force"}};
    for (const std::vector<std::string>& args : changes) {
        SCOPED_TRACE(args.front());
        Workspace work;
        work.image(helloDisk());
        work.write("p.bas", "10 END\n");
        fs::permissions(work.dir / "d.zarn", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::vector<Byte> before = work.bytes();
        const RunResult result = work.zarnfs(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "zarnfs: Not saved: d.zarn is read-only\n");
        EXPECT_EQ(work.bytes(), before);
    }
}

TEST(Zarnfs, NewRefusesWhatTheHeaderCannotHold) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--sectors", "70000"}, "--sectors takes a number from 1 to 65535, not \"70000\""},
        {{"--platters", "0"}, "--platters takes a number from 1 to 256, not \"0\""},
        {{"--index-sectors", "256"}, "--index-sectors takes a number from 1 to 255, not \"256\""},
        {{"--sectors", "3", "--index-sectors", "2"}, "a platter of 3 sectors has no room for files after 2 index sectors"},
        {{"--media", "3.5"}, "--media takes 5.25, 8, 2260, 2280, 5.25dd or 5.25hd, not \"3.5\""},
        {{"--index", "tri"}, "--index takes old or new, not \"tri\""},
        {{"--no-catalog", "--index", "old"}, "--no-catalog leaves out the catalog; --index and --index-sectors describe one"},
        {{"--sectors", "32769", "--index", "old"},
         "the old index style goes with platters of at most 32768 sectors (the machines that need it address no "
         "more), not 32769; --index new suits them"},
        {{"--label", std::string(241, 'L')}, "the label holds at most 240 characters, not 241"},
    };
    for (const auto& [options, message] : cases) {
        Workspace work;
        std::vector<std::string> args = {"new", "x.zarn"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult result = work.zarnfs(args);
        EXPECT_EQ(result.status, 1) << message;
        EXPECT_EQ(result.err, "zarnfs: " + message + "\n");
        EXPECT_FALSE(work.has("x.zarn")) << message;
    }
}

// What new writes, byte for byte: the header of the medium and an empty
// catalog on every platter, in the old index style that every machine reads
// where the platter allows it.
TEST(Zarnfs, NewWritesTheHeaderAndEmptyCatalogs) {
    Workspace work;
    ASSERT_EQ(work.zarnfs({"new", "d.zarn"}).status, 0);
    ImageBuilder eight(1, 1024);
    eight.mediaType(1);
    CatalogBuilder(eight).header(IndexStyle::Old, 24, 23, 1023);
    EXPECT_EQ(work.bytes(), eight.image());
    expectLooksOk(work);
    ASSERT_EQ(work.zarnfs({"new", "d.zarn", "--force", "--index", "new"}).status, 0);
    CatalogBuilder(eight).header(IndexStyle::New, 24, 23, 1023);
    EXPECT_EQ(work.bytes(), eight.image());

    ASSERT_EQ(work.zarnfs({"new", "d.zarn", "--force", "--media", "5.25", "--platters", "2", "--sectors", "20",
                           "--index", "old", "--label", "DEMO|DISK"})
                  .status,
              0);
    ImageBuilder small(2, 20);
    small.mediaType(0).label("DEMO\nDISK");
    for (int platter = 0; platter < 2; ++platter) CatalogBuilder(small, platter).header(IndexStyle::Old, 10, 9, 19);
    EXPECT_EQ(work.bytes(), small.image());
    expectLooksOk(work);

    // One platter of 32768 sectors masks sector numbers to 15 bits; a larger
    // one gets the new style.
    ASSERT_EQ(work.zarnfs({"new", "big.zarn", "--media", "2280", "--sectors", "32768"}).status, 0);
    EXPECT_TRUE(work.zarnutil({"big.zarn", "cat"})
                    .out.starts_with("INDEX SECTORS = 00024 \nEND CAT. AREA = 32766\nCURRENT END   = 00023\n"));
    ASSERT_EQ(work.zarnfs({"new", "bigger.zarn", "--sectors", "32769"}).status, 0);
    EXPECT_TRUE(work.zarnutil({"bigger.zarn", "cat"})
                    .out.starts_with("INDEX SECTORS = 00024'\nEND CAT. AREA = 32768\nCURRENT END   = 00023\n"));

    // A platter made without a catalog reads as one without: its first byte
    // names no index style.
    ASSERT_EQ(work.zarnfs({"new", "blank.zarn", "--no-catalog", "--sectors", "8", "--platters", "2"}).status, 0);
    EXPECT_EQ(work.bytes("blank.zarn"), ImageBuilder(2, 8).mediaType(1).bytes(0, 0, 0, {0xFF}).bytes(1, 0, 0, {0xFF}).image());
    const RunResult cat = work.zarnutil({"blank.zarn", "cat/all"});
    EXPECT_EQ(cat.status, 1);
    EXPECT_EQ(cat.out, "This disk doesn't have any catalog structure.\nSome commands will not be useful for this disk.\n");
    EXPECT_EQ(cat.err, "At least one platter must have a catalog for this command\n");
}

// put lays files out as the catalog builder does by its own probe walk: the
// whole image comes out the same, in each index style and on platter 2.
TEST(Zarnfs, PutLaysFilesOutLikeTheCatalogBuilder) {
    for (const IndexStyle style : {IndexStyle::Old, IndexStyle::New, IndexStyle::TriByte}) {
        SCOPED_TRACE(static_cast<int>(style));
        Workspace work;
        ImageBuilder before(2, 100);
        CatalogBuilder(before, 0).header(style, 2, 1, 99);
        CatalogBuilder(before, 1).header(style, 2, 1, 99);
        work.image(before);
        work.write("prog.bas", kProgram);
        work.write("phones.csv", kCsv);
        work.write("notes.txt", kText);
        ASSERT_EQ(work.zarnfs({"put", "d.zarn/2", "prog.bas"}).err, "");
        ASSERT_EQ(work.zarnfs({"put", "d.zarn/2", "phones.csv", "--free", "3"}).err, "");
        ASSERT_EQ(work.zarnfs({"put", "d.zarn/2", "notes.txt", "TEXT"}).err, "");

        ImageBuilder expected(2, 100);
        CatalogBuilder(expected, 0).header(style, 2, 1, 99);
        CatalogBuilder cat(expected, 1);
        cat.header(style, 2, 1, 99);
        FileLayout files(cat);
        int end = files.program("PROG", kProgram, 2);
        end = files.file("PHONES", FileType::Data, dataFileFromCsv(kCsv), end + 1, 3);
        end = files.file("TEXT", FileType::Data, editFileFromText("TEXT", kText), end + 1);
        cat.header(style, 2, end, 99);
        EXPECT_EQ(work.bytes(), expected.image());
        expectLooksOk(work);
        EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list/2", "PROG"})), kProgram);
        EXPECT_EQ(work.zarnutil({"d.zarn", "list/2", "TEXT"}).out, "* FILE = TEXT           \n" + std::string(kText));
        EXPECT_EQ(work.zarnutil({"d.zarn", "list/2", "PHONES"}).out,
                  "### Logical Record 0\n\"ADA\"\n 1.010000000000+02\n### Logical Record 1\n\"GRACE\"\n"
                  "-2.500000000000+00\n");
    }
}

// A name whose home bucket is full goes to the next bucket of its probe
// order: backwards in the old style, forwards in the new.
TEST(Zarnfs, PutFollowsTheProbeOrderPastAFullBucket) {
    for (const IndexStyle style : {IndexStyle::Old, IndexStyle::New}) {
        SCOPED_TRACE(static_cast<int>(style));
        const auto layout = [&](ImageBuilder& image) {
            CatalogBuilder cat(image);
            cat.header(style, 4, 3, 199);
            cat.fillBucket(cat.homeBucket("BOWLING"), IndexRecord::kScratched);
            return cat;
        };
        Workspace work;
        ImageBuilder before(1, 200);
        layout(before);
        work.image(before);
        work.write("bowling.bas", kHello);
        ASSERT_EQ(work.zarnfs({"put", "d.zarn", "bowling.bas"}).err, "");

        ImageBuilder expected(1, 200);
        CatalogBuilder cat = layout(expected);
        const int end = FileLayout(cat).program("BOWLING", kHello, 4);
        cat.header(style, 4, end, 199);
        EXPECT_EQ(work.bytes(), expected.image());
        EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list", "BOWLING"})), kHello);
    }
}

TEST(Zarnfs, ReplaceRmAndMvKeepTheCatalogSound) {
    Workspace work;
    work.image(helloDisk());
    work.write("hello.bas", kProgram);
    ASSERT_EQ(work.zarnfs({"put", "d.zarn", "hello.bas", "--replace"}).err, "");
    ASSERT_EQ(work.zarnfs({"put", "d.zarn", "hello.bas", "OLD", "--replace"}).err, "");
    expectLooksOk(work);
    EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list", "HELLO"})), kProgram);
    EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list", "OLD"})), kProgram);

    ASSERT_EQ(work.zarnfs({"rm", "d.zarn", "OLD"}).err, "");
    expectLooksOk(work);
    EXPECT_NE(work.zarnutil({"d.zarn", "cat", "OLD"}).out.find("\nOLD       SP   00013  00015  00003  00000\n"),
              std::string::npos);

    ASSERT_EQ(work.zarnfs({"mv", "d.zarn", "HELLO", "GREETING"}).err, "");
    expectLooksOk(work);
    const RunResult listed = work.zarnutil({"d.zarn", "list", "GREETING"});
    EXPECT_EQ(listed.out, "# Sector 10, program filename = 'GREETING'\n" + std::string(kProgram));
    EXPECT_EQ(work.zarnfs({"get", "d.zarn", "HELLO", "-"}).err, "zarnfs: d.zarn: HELLO: no such file\n");
}

// Renaming leaves the old slot empty only where no search passes over it;
// elsewhere it stays occupied as an invalid entry, so that the entries filed
// after it are still found.
TEST(Zarnfs, MvKeepsEveryOtherEntryReachable) {
    Workspace work;
    ImageBuilder image(1, 200);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 3, 2, 199);
    FileLayout files(cat);
    // 17 names of home bucket 0: bucket 0 is full, two overflow into bucket 1.
    const auto namesOfBucket = [&](int bucket, std::size_t count) {
        std::vector<std::string> names;
        for (int i = 0; names.size() < count; ++i) {
            const std::string name = "N" + std::to_string(i);
            if (cat.homeBucket(name) == bucket) names.push_back(name);
        }
        return names;
    };
    const std::vector<std::string> names = namesOfBucket(0, 17);
    const std::vector<std::string> targets = namesOfBucket(2, 2);
    int end = 2;
    for (const std::string& name : names) end = files.program(name, kHello, end + 1);
    cat.header(IndexStyle::New, 3, end, 199);
    work.image(image);
    // Entry 16 is followed by an empty slot: it becomes empty. Entry 0 lies
    // in the full bucket that searches pass through: it becomes invalid.
    ASSERT_EQ(work.zarnfs({"mv", "d.zarn", names[16], targets[0]}).err, "");
    ASSERT_EQ(work.zarnfs({"mv", "d.zarn", names[0], targets[1]}).err, "");
    const std::vector<Byte> bytes = work.bytes();
    const auto stateOf = [&](int entry) { return bytes[256 + 256 * Catalog::entrySector(entry) + 16 * Catalog::entrySlot(entry)]; };
    EXPECT_EQ(stateOf(16), IndexRecord::kEmpty);
    EXPECT_EQ(stateOf(0), IndexRecord::kInvalid);
    expectLooksOk(work);
    for (std::size_t i = 1; i < 16; ++i) EXPECT_EQ(work.zarnfs({"get", "d.zarn", names[i], "-"}).out, kHello) << names[i];
    for (const std::string& target : targets) EXPECT_EQ(work.zarnfs({"get", "d.zarn", target, "-"}).out, kHello);
}

TEST(Zarnfs, ImagesReadFromZipArchivesAreReadOnly) {
    Workspace work;
    work.image(helloDisk());
    writeZip(work.dir / "d.zip", {{"d.zarn", work.bytes()}});
    const std::vector<Byte> archive = work.bytes("d.zip");
    EXPECT_EQ(work.zarnfs({"get", "d.zip", "HELLO", "-"}).out, kHello);
    const RunResult refused = work.zarnfs({"rm", "d.zip", "HELLO"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zarnfs: d.zip: the image was read from a zip archive; zarnfs changes plain image files only\n");
    EXPECT_EQ(work.bytes("d.zip"), archive);
}

// A data file whose one record is four strings of 62 characters, the first
// starting like an EDIT file's first line, passes the EDIT check. Where its
// EDIT text would not give back its sectors, or would leave out a byte that
// an EDIT file does not use (the 0 in the second string), get copies it out
// as CSV, which gives back every byte.
TEST(Zarnfs, DataThatLooksLikeAnEditFileComesBackAsCsv) {
    const struct {
        const char* endOfFirstLine;
        std::string secondString;
    } cases[] = {
        {"TEXT\x03", std::string(62, ' ')},
        {"TEXT\x1E\x03", std::string(16, ' ') + "0" + std::string(45, ' ')},
    };
    for (const auto& c : cases) {
        Workspace work;
        std::string first = std::string("\x02\x01\x16" "FILE = LOOKALIK      \x1E") + c.endOfFirstLine;
        first.resize(62, ' ');
        std::string csv = "\"" + first + "\",\"" + c.secondString + "\"";
        for (int i = 0; i < 2; ++i) csv += ",\"" + std::string(62, ' ') + "\"";
        csv += "\n";
        work.write("lookalik.csv", csv);
        ASSERT_EQ(work.zarnfs({"new", "d.zarn", "--sectors", "64"}).err, "");
        ASSERT_EQ(work.zarnfs({"put", "d.zarn", "lookalik.csv"}).err, "");
        const RunResult got = work.zarnfs({"get", "d.zarn", "LOOKALIK", "-"});
        EXPECT_EQ(got.err, "") << c.endOfFirstLine;
        EXPECT_EQ(got.out, csv);
        expectLooksOk(work);
    }
}

// get --all writes every valid file with a safe host name, raw where its
// text would not give the same sectors back; put of each copy then gives
// the same sectors again.
TEST(Zarnfs, GetAllAndPutBackGiveTheSameSectors) {
    Workspace work;
    ImageBuilder image(1, 200);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 4, 3, 199);
    FileLayout files(cat);
    int end = files.program("A/B", kProgram, 4);
    end = files.file("DATA", FileType::Data, dataFileFromCsv(kCsv), end + 1, 2);
    end = files.file("NOTES", FileType::Data, editFileFromText("NOTES", kText), end + 1);
    std::vector<Sector> protectedProgram = tokenizeProgram("SECRET", kHello);
    for (Sector& record : protectedProgram) record[0] |= 0x10;
    end = files.file("SECRET", FileType::Program, protectedProgram, end + 1);
    end = files.file("PRIME", FileType::Program2, tokenizeProgram("PRIME", kHello), end + 1);
    cat.header(IndexStyle::Old, 4, end, 199);
    work.image(image);

    const RunResult all = work.zarnfs({"get", "d.zarn", "--all", "out"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, "A/B -> out/A%2FB.bas\nDATA -> out/DATA.csv\nNOTES -> out/NOTES.txt\nPRIME -> out/PRIME.raw\n"
                       "SECRET -> out/SECRET.raw\n");
    EXPECT_EQ(all.err,
              "zarnfs: PRIME: a file of type 0x40 has no text form; written raw instead\n"
              "zarnfs: SECRET: its program text would not give back the same bytes in sector 16; written raw instead\n");
    EXPECT_EQ(work.text("out/A%2FB.bas"), kProgram);
    EXPECT_EQ(work.text("out/DATA.csv"), kCsv);
    EXPECT_EQ(work.text("out/NOTES.txt"), "* FILE = NOTES          \n" + std::string(kText));
    EXPECT_EQ(work.zarnfs({"get", "d.zarn", "--all", "out"}).err, "zarnfs: out/A%2FB.bas: exists; --force replaces it\n");

    ASSERT_EQ(work.zarnfs({"new", "copy.zarn", "--sectors", "200", "--index-sectors", "4", "--index", "old"}).err, "");
    for (const std::string copy : {"A%2FB.bas", "DATA.csv", "NOTES.txt"}) {
        const std::string name = copy == "A%2FB.bas" ? "A/B" : copy.substr(0, copy.find('.'));
        ASSERT_EQ(work.zarnfs({"put", "copy.zarn", "out/" + copy, name}).err, "") << copy;
    }
    // A raw copy carries its catalog type and name.
    for (const std::string copy : {"PRIME.raw", "SECRET.raw"}) {
        ASSERT_EQ(work.zarnfs({"put", "copy.zarn", "out/" + copy}).err, "") << copy;
    }
    // No handler claims a file of type "P'": both images fail the check alike.
    EXPECT_EQ(work.zarnutil({"copy.zarn", "check"}).out, work.zarnutil({"d.zarn", "check"}).out);
    for (const std::string name : {"A/B", "DATA", "NOTES", "PRIME", "SECRET"}) {
        EXPECT_EQ(contentOf(work.dir / "copy.zarn", name), contentOf(work.dir / "d.zarn", name)) << name;
    }
    EXPECT_NE(work.zarnutil({"copy.zarn", "cat", "PRIME"}).out.find("\nPRIME      P' "), std::string::npos);
}

// What zarnutil's list and listd print of the demo's programs, put back
// under the name of the listing's first line, gives their very sectors.
TEST(Zarnfs, ListAndListdOfTheDemoProgramsPutBackTheSameSectors) {
    const std::pair<std::string, std::string> programs[] = {
        {"1", "GUESS"}, {"1", "PRIMES"}, {"1", "TEMPTAB"}, {"1", "PHONLIST"}, {"2", "GUESS"}, {"2", "MULTTAB"}};
    Workspace work;
    fs::copy_file(ZARN_DEMO_PATH, work.dir / "demo.zarn");
    for (const std::string command : {"list", "listd"}) {
        SCOPED_TRACE(command);
        const std::string image = command + ".zarn";
        ASSERT_EQ(work.zarnfs({"new", image, "--platters", "2", "--sectors", "200"}).err, "");
        for (const auto& [platter, name] : programs) {
            const RunResult listed = work.zarnutil({"demo.zarn", command + "/" + platter, name});
            ASSERT_EQ(listed.status, 0) << name;
            const std::string host = name + platter + ".txt";
            work.write(host, listed.out);
            const RunResult put = work.zarnfs({"put", image + "/" + platter, host, "--type", "program", "--strict"});
            ASSERT_EQ(put.err, "") << listed.out;
            EXPECT_EQ(contentOf(work.dir / image, name, std::stoi(platter) - 1),
                      contentOf(work.dir / "demo.zarn", name, std::stoi(platter) - 1))
                << name << " on platter " << platter;
        }
    }
}

// get --all names each copy on a line with the catalog name in the escape
// form of its control characters, and gives a name that starts with "." a
// visible host name.
TEST(Zarnfs, GetAllShowsNamesSafely) {
    Workspace work;
    ImageBuilder image(1, 64);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 1, 63);
    FileLayout files(cat);
    const int end = files.program(".HIDDEN", kHello, files.program("\x1B[2JX", kHello, 2) + 1);
    cat.header(IndexStyle::New, 2, end, 63);
    work.image(image);
    const RunResult all = work.zarnfs({"get", "d.zarn", "--all", "out"});
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.out, "\\1B[2JX -> out/%1B[2JX.bas\n.HIDDEN -> out/%2EHIDDEN.bas\n");
    EXPECT_EQ(work.text("out/%2EHIDDEN.bas"), kHello);
    EXPECT_EQ(work.text("out/%1B[2JX.bas"), kHello);
}

// Every file of the demo image, made by zarnfs itself, comes out as text that
// gives back its very sectors.
TEST(Zarnfs, DemoFilesComeBackExactly) {
    ZarnDisk demo;
    demo.read(ZARN_DEMO_PATH, unread);
    int files = 0;
    for (int platter = 0; platter < demo.numPlatters(); ++platter) {
        for (const ZarnFilename& name : demo.catalog[platter].allFilenames()) {
            SCOPED_TRACE(name.asStr());
            const ZarnIndex entry = *demo.catalog[platter].getIndexEntryByName(name);
            const Export text = exportFile(demo, platter, entry, false);
            EXPECT_FALSE(text.unusedBytesDropped);
            EXPECT_NE(text.kind, FileKind::raw);
            const std::vector<Sector> again = contentFromText(text.kind, name.latin1(), text.bytes, "demo");
            const SectorList stored = demo.catalog[platter].getFile(name)->getSectors(unread).value();
            ASSERT_EQ(again.size(), stored.size());
            for (std::size_t i = 0; i < stored.size(); ++i) {
                EXPECT_TRUE(std::equal(again[i].begin(), again[i].end(), stored[i].begin())) << i;
            }
            ++files;
        }
    }
    EXPECT_EQ(files, 8);
}

// Random programs of every keyword, strings, remarks, data, image statements
// and escapes: put, listed by zarnutil as their source, got back as the same
// text, and that text put again gives the same sectors.
TEST(Zarnfs, RandomProgramsRoundTrip) {
    std::mt19937 random(2200);
    std::vector<std::string> pieces = {" ", ":", "\"", "%", "\\A0", "\\FC", "A", "1", "$", "#", "(", ")", ",",
                                       "REM ", "DATA ", "X", "\\", "\t", "=", "'", ";"};
    for (int code = 0x80; code <= 0xFB; ++code) pieces.emplace_back(token[code]);
    Workspace work;
    ASSERT_EQ(work.zarnfs({"new", "d.zarn", "--sectors", "2000"}).err, "");
    for (int program = 0; program < 12; ++program) {
        // The lister's own form of random lines, in line-number order.
        std::string typed;
        for (int line = 0; line < 40; ++line) {
            typed += std::to_string(10 * (line + 1)) + " ";
            for (int i = static_cast<int>(random() % 12); i > 0; --i) typed += pieces[random() % pieces.size()];
            typed += "\n";
        }
        std::string source;
        const std::vector<Sector> records = tokenizeProgram("R", typed);
        for (std::size_t i = 1; i < records.size(); ++i) {
            for (const std::string& line : listProgramRecord(records[i], 0)) source += line + "\n";
        }
        const std::string name = "R" + std::to_string(program);
        work.write(name + ".bas", source);
        expectStoredWithReferenceWarnings(work.zarnfs({"put", "d.zarn", name + ".bas"}));
        EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list", name})), source);
        const RunResult got = work.zarnfs({"get", "d.zarn", name, "-"});
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, source);
    }
    expectLooksOk(work);
}

// Random stored programs (every token code where a statement begins, letters
// that spell keywords, tokens inside HEX(, backslashes, control bytes,
// line-number references): put from source that escapes every byte, got back
// as text, and that text put into a second image gives the same image.
TEST(Zarnfs, RandomStoredProgramsComeBackThroughGet) {
    std::mt19937 random(1977);
    Workspace work;
    for (const std::string image : {"a.zarn", "b.zarn"}) {
        ASSERT_EQ(work.zarnfs({"new", image, "--sectors", "2000"}).err, "");
    }
    for (int program = 0; program < 8; ++program) {
        const std::string name = "S" + std::to_string(program);
        work.write(name + ".bas", escapedSource(randomStoredLines(random, 40)));
        ASSERT_EQ(work.zarnfs({"put", "a.zarn", name + ".bas"}).err, "");
        const RunResult got = work.zarnfs({"get", "a.zarn", name, "-"});
        ASSERT_EQ(got.err, "");
        work.write(name + ".bas", got.out);
        expectStoredWithReferenceWarnings(work.zarnfs({"put", "b.zarn", name + ".bas"}));
    }
    EXPECT_EQ(work.bytes("b.zarn"), work.bytes("a.zarn"));
    expectLooksOk(work, "b.zarn");
}

// Where the listing of a line would read back as other bytes, get writes the
// bytes that need it in the escape form; the rest of the text is the listing.
// A line-number reference comes out as its number, and digits stored as
// characters where a statement names a line (as an earlier put stored them)
// come out escaped.
TEST(Zarnfs, GetEscapesOnlyWhatTheListingWouldLose) {
    Workspace work;
    ImageBuilder image = helloDisk();
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 12, 63);
    FileLayout(cat).file("ESC", FileType::Program,
                         programFile("ESC", {programLine(10, " \"\\A0\""), programLine(20, Bytes{0x20, 0xB6, 0xA0, 'X'}),
                                             programLine(30, Bytes{0x20, 0x9C, 0xFF, 0x00, 0x10}),
                                             programLine(40, Bytes{0x20, 0x9C, '3', '0'})}),
                         10);
    work.image(image);
    EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list", "ESC"})),
              "10 \"\\A0\"\n20 R PRINT X\n30 GOTO 10\n40 GOTO 30\n");
    const RunResult got = work.zarnfs({"get", "d.zarn", "ESC", "-"});
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, "10 \"\\5CA0\"\n20 \\B6PRINT X\n30 GOTO 10\n40 GOTO \\330\n");
    work.write("esc.bas", got.out);
    ASSERT_EQ(work.zarnfs({"put", "d.zarn", "esc.bas", "AGAIN"}).err, "");
    ZarnDisk disk;
    disk.read((work.dir / "d.zarn").string(), unread);
    const SectorList original = disk.catalog[0].getFile(ZarnFilename::fromBytes("ESC"))->getSectors(unread).value();
    const SectorList again = disk.catalog[0].getFile(ZarnFilename::fromBytes("AGAIN"))->getSectors(unread).value();
    ASSERT_EQ(again.size(), original.size());
    for (std::size_t i = 1; i < original.size(); ++i) {
        EXPECT_TRUE(std::ranges::equal(again[i], original[i])) << i;
    }
}

// Names from host file names, raw files without a known flag, stale bytes
// after a record's end, and an EDIT file's first line under a new name.
TEST(Zarnfs, NamesRawFilesAndStaleBytes) {
    Workspace work;
    ImageBuilder image = helloDisk();
    image.bytes(0, 3, 200, {0xDE, 0xAD});  // after the body record's terminator
    work.image(image);
    work.write("caf\xC3\xA9.bas", kHello);
    work.write("notes.txt", kText);
    ASSERT_EQ(work.zarnfs({"put", "d.zarn", "caf\xC3\xA9.bas"}).err, "");
    EXPECT_EQ(work.zarnfs({"get", "d.zarn", "CAF\xC3\x89", "-"}).out, kHello);

    const RunResult stale = work.zarnfs({"get", "d.zarn", "HELLO", "-"});
    EXPECT_EQ(stale.status, 0);
    EXPECT_EQ(stale.out, kHello);
    EXPECT_EQ(stale.err, "zarnfs: HELLO: the text leaves out bytes that the format does not use; --raw keeps them\n");

    ASSERT_EQ(work.zarnfs({"get", "d.zarn", "HELLO", "hello.raw", "--raw"}).status, 0);
    std::vector<Byte> raw = work.bytes("hello.raw");
    // The used sectors, then the catalog entry: its state, type and name.
    ASSERT_EQ(raw.size(), 3 * kSectorSize + 16);
    EXPECT_EQ(raw[2 * kSectorSize + 2], 3);  // the used count
    EXPECT_EQ(std::vector<Byte>(raw.end() - 16, raw.end()),
              (std::vector<Byte>{0x10, 0x80, 0, 0, 0, 0, 0, 0, 'H', 'E', 'L', 'L', 'O', ' ', ' ', ' '}));
    // Whole sectors alone, whose control record has no flag.
    raw.resize(3 * kSectorSize);
    raw[2 * kSectorSize] = 0x00;
    work.write("noflag.raw", std::string(raw.begin(), raw.end()));
    const std::vector<Byte> before = work.bytes();
    EXPECT_EQ(work.zarnfs({"put", "d.zarn", "noflag.raw"}).err,
              "zarnfs: noflag.raw: its control record names no file type; give --as program or data\n");
    EXPECT_EQ(work.bytes(), before);
    ASSERT_EQ(work.zarnfs({"put", "d.zarn", "noflag.raw", "--as", "program"}).err, "");
    EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list", "NOFLAG"})), kHello);

    ASSERT_EQ(work.zarnfs({"put", "d.zarn", "notes.txt"}).err, "");
    ASSERT_EQ(work.zarnfs({"mv", "d.zarn", "NOTES", "MEMO"}).err, "");
    EXPECT_EQ(work.zarnutil({"d.zarn", "list", "MEMO"}).out, "* FILE = MEMO           \n" + std::string(kText));
    // A Latin-1 name is sound, though the check points at it.
    EXPECT_EQ(work.zarnutil({"d.zarn", "check"}).out, "(warning) suspect filename 'CAF\xC3\x89'\nLooks OK\n");
}

// put stores a program that the machine would not have taken as it stands
// with a warning for each thing, in the form editors and scripts read;
// --strict refuses it with the same lines, the image unchanged.
TEST(Zarnfs, PutWarnsAndStrictRefuses) {
    Workspace work;
    work.image(helloDisk());
    work.write("warn.bas", "10 for i=1 to 5\n20 GOTO 99\n  30 END\n");
    const auto warnings = [](const std::string& kind) {
        return "warn.bas:1: " + kind + ": keywords in lower case are kept as letters: for, to\n" +
               "warn.bas:2: " + kind + ": line 99, referred to here, is not in the program\n" +
               "warn.bas:3: " + kind + ": blanks before the line number are dropped\n";
    };
    const std::vector<Byte> before = work.bytes();
    const RunResult strict = work.zarnfs({"put", "d.zarn", "warn.bas", "--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, warnings("error") +
                              "zarnfs: warn.bas: not stored: --strict refuses it for 3 warnings\n");
    EXPECT_EQ(work.bytes(), before);

    const RunResult put = work.zarnfs({"put", "d.zarn", "warn.bas"});
    EXPECT_EQ(put.status, 0);
    EXPECT_EQ(put.err, warnings("warning"));
    EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list", "WARN"})), "10 for i=1 to 5\n20 GOTO 99\n30 END \n");
    expectLooksOk(work);
}

// Host text: extensions in either case, a byte-order mark in every kind of
// text, and Latin-1 text read as such with --latin1.
TEST(Zarnfs, HostTextInEitherCaseWithAByteOrderMarkOrInLatin1) {
    Workspace work;
    ASSERT_EQ(work.zarnfs({"new", "d.zarn", "--sectors", "64"}).err, "");
    const std::string bom = "\xEF\xBB\xBF";
    work.write("PROG.BAS", bom + kHello);
    work.write("Notes.Txt", bom + kText);
    work.write("ROWS.CSV", bom + kCsv);
    work.write("old.bas", "10 PRINT \"CAF\xC9\"\n");
    for (const std::string host : {"PROG.BAS", "Notes.Txt", "ROWS.CSV"}) {
        EXPECT_EQ(work.zarnfs({"put", "d.zarn", host}).err, "") << host;
    }
    EXPECT_EQ(work.zarnfs({"put", "d.zarn", "old.bas", "--latin1"}).err, "");
    EXPECT_EQ(work.zarnfs({"get", "d.zarn", "PROG", "-"}).out, kHello);
    EXPECT_EQ(work.zarnfs({"get", "d.zarn", "NOTES", "-"}).out, "* FILE = NOTES          \n" + std::string(kText));
    EXPECT_EQ(work.zarnfs({"get", "d.zarn", "ROWS", "-"}).out, kCsv);
    EXPECT_EQ(work.zarnfs({"get", "d.zarn", "OLD", "-"}).out, "10 PRINT \"CAF\\C9\"\n");
    const RunResult raw = work.zarnfs({"put", "d.zarn", "old.bas", "--type", "raw", "--latin1"});
    EXPECT_EQ(raw.err, "zarnfs: --latin1 goes with text files, not raw ones\n");
    expectLooksOk(work);
}

// put --replace leaves the old sectors unused and rm leaves the scratched
// file's, until the platter is full; compact gathers the valid files and the
// space is there again. df tells the figures, for people and as JSON.
TEST(Zarnfs, CompactGivesBackWhatReplacedAndScratchedFilesHeld) {
    Workspace work;
    ASSERT_EQ(work.zarnfs({"new", "d.zarn", "--sectors", "40", "--index-sectors", "2"}).err, "");
    work.write("p.bas", kProgram);  // two content sectors and the control record
    int puts = 0;
    while (work.zarnfs({"put", "d.zarn", "p.bas", "--replace"}).status == 0) ++puts;
    EXPECT_EQ(puts, 12);
    const std::string columns = "PLATTER   AREA   USED   FREE  SCRATCHED      SLOTS\n";
    EXPECT_EQ(work.zarnfs({"df", "d.zarn"}).out, columns + "      1     38      3      2          0       1/31\n");
    EXPECT_EQ(work.zarnfs({"compact", "d.zarn"}).out,
              "d.zarn: 1 file moved, 0 entries left the index; the current end is 4, was 37\n");
    expectLooksOk(work);

    ASSERT_EQ(work.zarnfs({"put", "d.zarn", "p.bas", "Q"}).err, "");
    ASSERT_EQ(work.zarnfs({"rm", "d.zarn", "Q"}).err, "");
    EXPECT_EQ(work.zarnfs({"df", "d.zarn", "--json"}).out,
              "[\n  {\"platter\": 1, \"catalog\": true, \"area\": 38, \"used\": 3, \"free\": 32, \"scratched\": 3, "
              "\"slots_used\": 2, \"slots\": 31}\n]\n");
    EXPECT_EQ(work.zarnfs({"compact", "d.zarn"}).out,
              "d.zarn: 0 files moved, 1 entry left the index; the current end is 4, was 7\n");
    const std::vector<Byte> compacted = work.bytes();
    EXPECT_EQ(work.zarnfs({"compact", "d.zarn"}).out, "d.zarn: nothing to compact\n");
    EXPECT_EQ(work.bytes(), compacted);
    EXPECT_EQ(listedBody(work.zarnutil({"d.zarn", "list", "P"})), kProgram);
    expectLooksOk(work);

    // Every platter, or the one named; one without a catalog says so.
    ImageBuilder two(2, 64);
    CatalogBuilder(two).header(IndexStyle::New, 2, 1, 63);
    two.fill(1, 0, 0xFF);
    work.image(two, "two.zarn");
    EXPECT_EQ(work.zarnfs({"df", "two.zarn"}).out,
              columns + "      1     62      0     62          0       0/31\n      2   the platter has no catalog\n");
    EXPECT_EQ(work.zarnfs({"df", "two.zarn", "--json"}).out,
              "[\n  {\"platter\": 1, \"catalog\": true, \"area\": 62, \"used\": 0, \"free\": 62, \"scratched\": 0, "
              "\"slots_used\": 0, \"slots\": 31},\n  {\"platter\": 2, \"catalog\": false, \"problem\": \"the platter "
              "has no catalog\"}\n]\n");
    EXPECT_EQ(work.zarnfs({"df", "two.zarn/2"}).err, "zarnfs: two.zarn/2: the platter has no catalog\n");
    EXPECT_EQ(work.zarnfs({"compact", "two.zarn/2"}).err, "zarnfs: two.zarn/2: the platter has no catalog\n");
    EXPECT_EQ(work.zarnfs({"df"}).err, "zarnfs: usage: zarnfs df IMAGE[/P] [--json] (see zarnfs df --help)\n");
}

// Writes the seed corpus of the fuzz targets, composed with the image, catalog
// and file builders and from the demo image's host files, so that no binary
// input is kept in the source tree:
//   mkseeds <folder> <demo sources>
// makes <folder>/image, <folder>/command_line, <folder>/sector and
// <folder>/host_file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/ProgramRecords.h"
#include "compose/basicTokenizer.h"
#include "disk/ZarnIndex.h"
#include "support/textutil.h"
#include "fixture/RandomProgram.h"
#include "fuzz/FuzzImage.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/HostFileInput.h"
#include "fuzz/SampleImages.h"

namespace fs = std::filesystem;

namespace {

// Each entry becomes one seed file of the command_line target, holding the line's characters with
// no closing zero. The list mixes plain commands with platter suffixes, quoted and unclosed names,
// pipes, redirections, a tab and an oversized number, so the fuzzer starts from both accepted and
// refused forms.
const char* const kCommandLines[] = {
    "cat",
    "cat -s -r G* P?ONES",
    "catalog/all -u",
    "ls/2 \"GU*\" ONLY?",
    "check/all",
    "scan -all",
    "scan/2 -bad",
    "index new",
    "index/all old",
    "list GUESS",
    "listd/1 PRIMES > primes.txt",
    "list 2 9",
    "dump 5",
    "dump/2 0 3 | more",
    "list NOTES",
    "list \"PHONES\" \"BOOK\"",
    "compare /2 -v",
    "compare/2 /1 -c G*",
    "compare other.zarn -c",
    "compare sample.zarn/2 -verbose PRIMES",
    "meta",
    "label \"NEW LABEL|SECOND\"",
    "label",
    "wp on",
    "platter 2",
    "help compare",
    "? list",
    "exit now",
    "cat/0",
    "cat/3",
    "cat/x",
    "dump 99999999999999 -1",
    "\"cat\">>\"x y\"|more",
    "  list\t\"GU ESS\" \"unclosed",
};

// Writes the encoded images, after making sure that they decode to exactly
// the composed images: a seed that lost bytes would start the fuzzer elsewhere.
void imageSeed(const fs::path& file, const ImageBuilder& first, const FuzzSettings& settings,
               const ImageBuilder* second = nullptr) {
    // When no second image is passed, the round trip below expects the decoded second image to
    // equal the first one.
    const std::vector<std::uint8_t> input = encodeFuzzImage(first, settings, second);
    const FuzzImage decoded = FuzzImage::decode(input);
    // Only the two images and the range are compared; words, html and the other settings are not
    // checked here.
    if (decoded.first != first.image() || decoded.second != (second ? *second : first).image() ||
        decoded.rangeFirst != settings.rangeFirst || decoded.rangeLast != settings.rangeLast) {
        // The logic_error reaches main, which prints it and exits with 1, so a seed that fails the
        // round trip stops the run before it is written.
        throw std::logic_error(file.filename().string() + " does not decode to the image it was made from");
    }
    writeFileBytes(file, input);
}

// Seven image seeds. The two that pass the changed library decode to two different images, while
// the others decode to the same image twice.
void imageSeeds(const fs::path& folder) {
    // Both libraries are built once and shared by the three library seeds.
    const ImageBuilder library = sampleLibrary();
    const ImageBuilder changed = sampleLibraryChanged();
    imageSeed(folder / "library", library, {.rangeFirst = 2, .rangeLast = 9, .words = "G* P?ONES"}, &changed);
    imageSeed(folder / "library-html-platter2", library,
              {.html = true, .defaultPlatter = 1, .rangeFirst = 0, .rangeLast = 3}, &changed);
    imageSeed(folder / "library-convert", library, {.convertIndex = true, .rangeFirst = 7, .rangeLast = 7});
    imageSeed(folder / "tribyte", sampleTriByte(), {.convertIndex = true, .rangeFirst = 1, .rangeLast = 4});
    imageSeed(folder / "damaged", sampleDamaged(),
              {.convertIndex = true, .rangeFirst = 60, .rangeLast = 66, .words = "*"});
    imageSeed(folder / "without-catalog", sampleWithoutCatalog(), {.rangeFirst = 3, .rangeLast = 6});
    imageSeed(folder / "damaged-header", sampleDamagedHeader(),
              {.convertIndex = true, .rangeFirst = 0, .rangeLast = 1});
}

// Files are named line1 to line34 in array order, so a seed's name tells which entry it came from.
void commandLineSeeds(const fs::path& folder) {
    int n = 0;
    // Taking each entry by value builds a std::string from the C string, whose begin and end then
    // give the bytes without the closing zero.
    for (const std::string line : kCommandLines) {
        writeFileBytes(folder / ("line" + std::to_string(++n)), std::vector<std::uint8_t>(line.begin(), line.end()));
    }
}

// Option byte, width, then the sectors.
std::vector<std::uint8_t> sectorInput(std::uint8_t options, std::uint8_t width, const std::vector<Sector>& sectors) {
    // Two leading bytes, then the sectors back to back; with 256-byte sectors, three records give
    // 2 + 3 * 256 = 770 bytes.
    std::vector<std::uint8_t> input = {options, width};
    for (const Sector& sector : sectors) input.insert(input.end(), sector.begin(), sector.end());
    return input;
}

// Seeds are numbered from sector1 in the order written, so the numbering depends on how many
// records each sample program and sample file has.
void sectorSeeds(const fs::path& folder) {
    int n = 0;
    auto seed = [&](std::uint8_t options, std::uint8_t width, const std::vector<Sector>& sectors) {
        writeFileBytes(folder / ("sector" + std::to_string(++n)), sectorInput(options, width, sectors));
    };
    // Each sample program is tokenized under the name PROGRAM and seeded once as a whole run, then
    // once per record at width 20 with option byte 0x04.
    for (const std::string& program : samplePrograms()) {
        const std::vector<Sector> records = tokenizeProgram("PROGRAM", program);
        seed(0x21, 77, records);  // pretty-printed, matching name
        for (const Sector& record : records) seed(0x04, 20, {record});
    }
    // Data and edit sectors follow the same pattern: the whole run with one option byte, then each
    // sector alone with another.
    const std::vector<Sector> data = sampleDataSectors();
    seed(0x10, 77, data);
    for (const Sector& sector : data) seed(0x00, 77, {sector});
    const std::vector<Sector> edit = sampleEditSectors();
    seed(0x00, 77, edit);
    for (const Sector& sector : edit) seed(0x02, 77, {sector});
}

// Host files that the demo sources leave out: the forms and escapes that put
// reads, and some of what it refuses.
const HostFileInput kHostTexts[] = {
    {.kind = FileKind::program,
     .name = "FORMS",
     .bytes = "0010 PRINTX\r\n\r\n  20 PRINT \"\\A0\\FD\";HEX(DA)\n5 REM \xC3\xA9\\5C41 : \\FF\\00\\10\n"
              "30 %##.## : \\0A\n40 IF X THEN 10:GOSUB'2\n"},
    {.kind = FileKind::program, .oldIndex = true, .bytes = "10 END\n10 STOP\n12345 X\n20 \xE2\x82\xAC\n"},
    {.kind = FileKind::data,
     .bytes = "\xEF\xBB\xBF\"A, B\",101,-2.5E-12,0.0005,1e99,-0\r\n\n\"two\nlines\",\"say \"\"hi\"\"\",,7 \n"
              "12345678901234,1E100,x\"y\n"},
    {.kind = FileKind::edit, .name = "NOTES", .bytes = "*FILE = NOTES\nONE\tTAB\n\\FF\\03\n"},
    {.kind = FileKind::edit, .bytes = "* FILE = FUZZ        \n\tINDENTED\n\\1E\\09\\A0\r\n"},
    // A listing's header line, listd's statement and wrapped lines, line
    // references, warnings, a byte-order mark, Latin-1 text.
    {.kind = FileKind::program,
     .bytes = "\xEF\xBB\xBF# Sector 11, program filename = 'FUZZ'\n0010 FOR I=1 TO 3\n   : IF I>2 THEN 30 ELSE 20\n"
              "0020 ON I GOTO 10, 30:PRINTUSING 40,I\n0030 PRINT \"" + std::string(70, 'W') + "\n     " +
              std::string(20, 'W') + "\":GOTO 99\n  40 %##\n50\tgosub 10\n"},
    {.kind = FileKind::program, .latin1 = true, .bytes = "10 PRINT \"CAF\xC9\":GOTO 10\n"},
    {.kind = FileKind::edit, .bytes = "* FILE = FUZZ\nSHORT HEADER\n"},
};

// A data file whose one record spans sectors.
std::vector<Sector> longRecord() {
    // Each of the 30 iterations adds a string and a number to the same record; for example, i = 3
    // adds "VALUE NUMBER 3" and "21". No record is ended inside the loop.
    DataFileBuilder data;
    for (int i = 0; i < 30; ++i) data.string("VALUE NUMBER " + std::to_string(i)).number(std::to_string(i * 7));
    // The record is closed once, the end-of-data mark follows, and the builder's sectors are
    // returned.
    return data.endRecord().endOfData().sectors();
}

// A raw file as get --raw writes it; with `carried`, followed by a catalog
// entry of that type and the name FUZZ.
HostFileInput rawFile(const std::vector<Sector>& content, Byte flag, std::optional<FileType> as = std::nullopt,
                      std::optional<FileType> carried = std::nullopt) {
    HostFileInput host{.kind = FileKind::raw, .rawAs = as};
    // The content sectors come first, back to back, then the control record, then the optional
    // catalog entry.
    for (const Sector& sector : content) host.bytes.append(sector.begin(), sector.end());
    // The control record gets the flag and a count of the content sectors plus one, so three
    // content sectors give 4.
    const Sector control = ControlRecord{flag, static_cast<unsigned>(content.size() + 1)}.encode(IndexStyle::New);
    host.bytes.append(control.begin(), control.end());
    if (carried) {
        // The entry carries only the type and the name FUZZ, and it is encoded in the new index
        // style like the control record.
        const auto entry = IndexRecord{.type = static_cast<Byte>(*carried), .name = "FUZZ"}.encode(IndexStyle::New);
        host.bytes.append(entry.begin(), entry.end());
    }
    return host;
}

void hostFileSeeds(const fs::path& folder, const fs::path& demo) {
    // The fixed texts come first, so they are always host1 to host8.
    std::vector<HostFileInput> seeds(std::begin(kHostTexts), std::end(kHostTexts));
    // std::filesystem leaves the directory order unspecified, so the numbers given to the demo
    // files, and to every seed after them, can differ between systems.
    for (const fs::directory_entry& file : fs::directory_iterator(demo)) {
        const std::optional<FileKind> kind = kindOfExtension(file.path());
        // Files whose extension maps to no file kind are skipped.
        if (!kind) continue;
        // Binary mode keeps line endings and non-ASCII bytes as they are in the file.
        std::ifstream in(file.path(), std::ios::binary);
        seeds.push_back({.kind = *kind, .bytes = std::string(std::istreambuf_iterator<char>(in), {})});
    }
    for (const std::string& program : samplePrograms()) seeds.push_back({.kind = FileKind::program, .bytes = program});
    // A record of four strings of 62 characters, the first one like an EDIT
    // file's first line: a data file that passes the EDIT check.
    std::string first = "\x02\x01\x16" "FILE = FUZZ          \x1E" "TEXT\x1E\x03";
    // The leading part is shorter than 62 characters, so resize pads it with blanks up to exactly
    // 62.
    first.resize(62, ' ');
    std::string lookalike = "\"" + first + "\"";
    // Three more quoted fields of 62 blanks follow, each after a comma, so the line is 4 * 64 + 3
    // = 259 characters before the newline.
    for (int i = 0; i < 3; ++i) lookalike += ",\"" + std::string(62, ' ') + "\"";
    seeds.push_back({.kind = FileKind::data, .bytes = latin1ToUtf8(lookalike) + "\n"});

    const Byte programFlag = ControlRecord::kProgramFlag;
    const Byte dataFlag = ControlRecord::kDataFlag;
    // The standard fixes mt19937's sequence for a given seed, so each run draws the same numbers
    // for the random programs.
    std::mt19937 random(2200);
    // One engine serves both counts, so the 12-line program continues the sequence where the
    // 3-line one stopped.
    for (int count : {3, 12}) {
        const std::vector<StoredLine> stored = randomStoredLines(random, count);
        std::vector<Bytes> lines;
        for (const StoredLine& line : stored) {
            lines.push_back(storedBytes(line));
            // Each stored line is ended by 0x0D and two zero bytes, the end-of-line form that the
            // program check requires.
            lines.back().insert(lines.back().end(), {0x0D, 0x00, 0x00});
        }
        // Laid out as put lays them out, and with lines in the trailer record.
        seeds.push_back(rawFile(tokenizeProgram("RANDOM", escapedSource(stored)), programFlag));
        // The same lines, laid out by programFile instead of being tokenized from escaped source.
        seeds.push_back(rawFile(programFile("RANDOM", lines), programFlag));
    }
    seeds.push_back(rawFile(tokenizeProgram("GUESS", samplePrograms().front()), programFlag));
    seeds.push_back(rawFile(sampleDataSectors(), dataFlag));
    // The long data record is given the program flag while asking for the Data type.
    seeds.push_back(rawFile(longRecord(), programFlag, FileType::Data));
    const std::vector<Sector> edit = sampleEditSectors();
    seeds.push_back(rawFile(edit, dataFlag));
    // Only the first edit sector, with a zero flag and the Data type.
    seeds.push_back(rawFile({edit.begin(), edit.begin() + 1}, 0x00, FileType::Data));
    // The last two seeds carry a catalog entry after the control record: a Program2 entry and a
    // Data entry.
    seeds.push_back(rawFile(tokenizeProgram("PRIME", samplePrograms().front()), programFlag, std::nullopt,
                            FileType::Program2));
    seeds.push_back(rawFile(sampleDataSectors(), dataFlag, std::nullopt, FileType::Data));

    int n = 0;
    // Seeds are numbered from host1 in collection order and are written in HostFileInput's encoded
    // form.
    for (const HostFileInput& seed : seeds) writeFileBytes(folder / ("host" + std::to_string(++n)), seed.encode());
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly two arguments are required; otherwise the usage text goes to stderr and the exit
    // code is 2.
    if (argc != 3) {
        std::cerr << "usage: mkseeds <folder> <demo sources>\n";
        return 2;
    }
    try {
        const fs::path root = argv[1];
        // Each target folder is removed and made again, so no seeds from an earlier run with other
        // counts remain.
        for (const char* target : {"image", "command_line", "sector", "host_file"}) {
            fs::remove_all(root / target);
            fs::create_directories(root / target);
        }
        imageSeeds(root / "image");
        commandLineSeeds(root / "command_line");
        sectorSeeds(root / "sector");
        hostFileSeeds(root / "host_file", argv[2]);
    } catch (const std::exception& failure) {
        std::cerr << "mkseeds: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}

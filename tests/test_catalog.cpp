// The catalog: header fields, entry numbering, index entries, the name hashes,
// lookup, insertion and the bucket and type changes.
#include <gtest/gtest.h>

#include <vector>

#include "compose/CatalogBuilder.h"
#include "disk/contentNames.h"
#include "disk/zarnlib.h"
#include "fixture/LoadedImage.h"

namespace {

// Shorthand for ZarnFilename::fromBytes, so each case can name a file by its text; the lookups
// below then compare the resulting name bytes exactly.
ZarnFilename name(std::string_view latin1) { return ZarnFilename::fromBytes(latin1); }

std::string nameOf(const std::optional<ZarnIndex>& entry) { return entry ? entry->getFilename().asStr() : "<none>"; }

}  // namespace

// ---- file names ------------------------------------------------------------

TEST(FileNames, TextForms) {
    // An eight-byte name field ending in one space; asStr drops that space.
    const Byte bowling[8] = {'B', 'O', 'W', 'L', 'I', 'N', 'G', ' '};
    EXPECT_EQ(ZarnFilename(bowling).asStr(), "BOWLING");
    // Trailing white space of Latin-1 goes (tab, 0x85, 0xA0); a byte inside stays.
    const Byte spaced[8] = {'A', ' ', 0xC4, 0x09, 0x85, 0xA0, ' ', ' '};
    // 0xC4 is a Latin-1 byte and comes back in its two-byte UTF-8 form, and the space after A
    // survives because only the trailing run is trimmed.
    EXPECT_EQ(ZarnFilename(spaced).asStr(), "A \xC3\x84");
    // The constructor takes exactly eight bytes, so a seven-byte span throws invalid_argument.
    EXPECT_THROW(ZarnFilename(std::span<const Byte>(bowling).first(7)), std::invalid_argument);

    // padName fills the name to the eight-byte field width with spaces; exactly eight characters
    // come back unchanged and nine throw.
    EXPECT_EQ(padName("AB"), "AB      ");
    EXPECT_EQ(padName("ABCDEFGH"), "ABCDEFGH");
    EXPECT_THROW(padName("ABCDEFGHI"), std::invalid_argument);

    // sanitize_filename writes a control byte as a backslash and two upper-case hex digits, and
    // the 0xFF and the trailing space are dropped, so this field gives A\01B.
    const Byte raw[5] = {0x41, 0x01, 0x42, 0xFF, 0x20};
    EXPECT_EQ(sanitize_filename(raw), "A\\01B");
    // A field of nothing but 0xFF bytes sanitises to the empty string.
    const Byte unset[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(sanitize_filename(unset), "");
    // The boundaries: 0x7F passes unchanged, 0x80 and 0x1F are escaped, and a space that is not
    // trailing stays.
    const Byte edges[4] = {0x7F, 0x80, 0x20, 0x1F};
    EXPECT_EQ(sanitize_filename(edges), "\x7F\\80 \\1F");
    // The string overload reads UTF-8: the two bytes of Ä become the single Latin-1 byte 0xC4,
    // which is then escaped like any byte from 0x80 up.
    EXPECT_EQ(sanitize_filename(std::string_view("\xC3\x84X")), "\\C4X");

    // headerName reads the name from bytes 1 to 8 of sector 0, so byte 0 and the 'Z' in byte 9 lie
    // outside it, and the trailing 0xFF fill is dropped, leaving DEMO.
    Sector header{};
    header[0] = 0x40;
    std::copy_n("DEMO\xFF\xFF\xFF\xFF", 8, header.begin() + 1);
    header[9] = 'Z';
    EXPECT_EQ(headerName(header), "DEMO");
}

TEST(FileNames, BcdDigits) {
    // A byte is valid BCD when both nibbles are 0 to 9; each rejected byte has at least one nibble
    // from 0xA up. The int cast prints a failing byte as a number rather than a character.
    for (Byte b : {0x00, 0x09, 0x90, 0x99, 0x45}) EXPECT_TRUE(valid_bcd_byte(b)) << int(b);
    for (Byte b : {0x0A, 0x9A, 0xA0, 0xF0, 0xFF}) EXPECT_FALSE(valid_bcd_byte(b)) << int(b);
}

// ---- header ---------------------------------------------------------------

struct HeaderCase {
    // Case label, used both by PrintTo and for the generated test name.
    const char* what;
    int platters;
    int sectors;
    std::vector<Byte> header;  // the first bytes of sector 0
    // Expected values: the index type, the index sector count, and the current end and end of the
    // catalog area, each of the last two one below its raw field.
    int indexType, indexSectors, currentEnd, endCatalogArea;
};

// Lets gtest print a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }

class CatalogHeaderFields : public testing::TestWithParam<HeaderCase> {};

// Writes the header bytes to the start of sector 0 on a fresh image, loads it and checks the four
// values the catalog derives from them.
TEST_P(CatalogHeaderFields, ReadsTheFieldsOfEachStyle) {
    const HeaderCase& c = GetParam();
    ImageBuilder image(c.platters, c.sectors);
    image.bytes(0, 0, 0, c.header);
    LoadedImage loaded(image);
    const Catalog& cat = loaded.catalog();
    EXPECT_EQ(cat.getIndexType(), c.indexType);
    EXPECT_EQ(cat.numIndexSectors(), c.indexSectors);
    EXPECT_EQ(cat.currentEnd(), c.currentEnd);
    EXPECT_EQ(cat.endCatalogArea(), c.endCatalogArea);
}

// Worked numbers: in "old", 0x10 gives 16 index sectors, 0x0123 = 291 gives current end 290 and
// 0x03E8 = 1000 gives 999; in "unmasked", two platters keep 0x8123 whole, so 33059 − 1 = 33058; a
// raw 0 becomes −1; in "tri-byte", 0x010000 − 1 = 65535 and 0x812345 − 1 = 0x812344.
INSTANTIATE_TEST_SUITE_P(
    Styles, CatalogHeaderFields,
    testing::Values(
        HeaderCase{"old", 1, 1000, {0x00, 0x10, 0x01, 0x23, 0x03, 0xE8}, 0, 16, 290, 999},
        // The sector mask (0x7FFF on one small platter) goes before the subtraction.
        HeaderCase{"masked", 1, 1000, {0x01, 0x10, 0x81, 0x23, 0x83, 0xE8}, 1, 16, 290, 999},
        HeaderCase{"unmasked", 2, 100, {0x00, 0x10, 0x81, 0x23, 0x81, 0x24}, 0, 16, 33058, 33059},
        HeaderCase{"zero", 1, 100, {0x00, 0x04, 0x00, 0x00, 0x00, 0x00}, 0, 4, -1, -1},
        HeaderCase{"masked zero", 1, 100, {0x00, 0x04, 0x80, 0x00, 0x80, 0x00}, 0, 4, -1, -1},
        HeaderCase{"bit 7", 1, 100, {0x81, 0x02, 0x00, 0x0A, 0x00, 0x64}, 1, 2, 9, 99},
        // Tri-byte fields are wider and never masked.
        HeaderCase{"tri-byte", 1, 100, {0x02, 0x00, 0x20, 0x01, 0x00, 0x00, 0x81, 0x23, 0x45}, 2, 32, 65535, 0x812344}),
    [](const testing::TestParamInfo<HeaderCase>& info) {
        // Test parameter names may only hold letters, digits and underscores, so spaces and
        // hyphens in the label become underscores.
        std::string id = info.param.what;
        for (char& c : id) {
            if (c == ' ' || c == '-') c = '_';
        }
        return id;
    });

// ---- entry numbering ------------------------------------------------------

TEST(CatalogEntries, NumbersRunAcrossSectorBoundaries) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 10, 99);
    // Slot 0 of sector 0 holds the header, so sector 0 gives entries 0 to 14 (slots 1 to 15) and
    // sector 1 gives entries 15 to 30: 31 entries from two index sectors.
    cat.placeAt(0, 1, {.name = "FIRST"});
    cat.placeAt(0, 15, {.name = "S0LAST"});
    cat.placeAt(1, 0, {.name = "S1FIRST"});
    cat.placeAt(1, 15, {.name = "LAST"});
    LoadedImage loaded(image);
    const Catalog& catalog = loaded.catalog();

    const std::vector<int> indices = catalog.catalogIndices();
    ASSERT_EQ(indices.size(), 31u);
    EXPECT_EQ(indices.front(), 0);
    EXPECT_EQ(indices.back(), 30);

    EXPECT_EQ(nameOf(catalog.getIndexEntryByNumber(0)), "FIRST");
    EXPECT_EQ(nameOf(catalog.getIndexEntryByNumber(14)), "S0LAST");
    EXPECT_EQ(nameOf(catalog.getIndexEntryByNumber(15)), "S1FIRST");
    EXPECT_EQ(nameOf(catalog.getIndexEntryByNumber(30)), "LAST");
    EXPECT_EQ(catalog.getIndexEntryByNumber(30)->entryNumber(), 30);
    EXPECT_FALSE(catalog.getIndexEntryByNumber(31).has_value());  // sector 2 is outside the index
    // A negative number finds nothing instead of throwing.
    EXPECT_FALSE(catalog.getIndexEntryByNumber(-1).has_value());
}

TEST(CatalogEntries, OneIndexSectorHoldsFifteenEntriesAndNoSectorsNone) {
    ImageBuilder image(2, 50);
    // Two catalogs, one per platter: platter 0 with one index sector and platter 1 with none.
    CatalogBuilder(image, 0).header(IndexStyle::Old, 1, 10, 49);
    CatalogBuilder(image, 1).header(IndexStyle::Old, 0, 10, 49);
    LoadedImage loaded(image);
    EXPECT_EQ(loaded.catalog(0).catalogIndices().size(), 15u);
    EXPECT_TRUE(loaded.catalog(0).getIndexEntryByNumber(14).has_value());
    EXPECT_FALSE(loaded.catalog(0).getIndexEntryByNumber(15).has_value());
    // With zero index sectors the entry list is empty, and lookups by number and by name give
    // empty optionals.
    EXPECT_TRUE(loaded.catalog(1).catalogIndices().empty());
    EXPECT_FALSE(loaded.catalog(1).getIndexEntryByNumber(0).has_value());
    EXPECT_FALSE(loaded.catalog(1).getIndexEntryByName(name("A")).has_value());
}

TEST(CatalogEntries, AnEntryIsASnapshotOfItsBytes) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 10, 99);
    cat.place(3, {.start = 10, .end = 12, .name = "KEEP"});
    LoadedImage loaded(image);
    Catalog& catalog = loaded.catalog();
    // The entry is copied out before its slot is rewritten.
    const ZarnIndex before = *catalog.getIndexEntryByNumber(3);
    const std::array<Byte, 16> original = before.asBytes();

    std::array<Byte, 16> changed = original;
    // Marks the record scratched and changes the first name byte, then stores it back as entry 3.
    changed[0] = IndexRecord::kScratched;
    changed[8] = 'X';
    catalog.setIndexEntry(3, changed);

    // The earlier copy keeps its old bytes and name while a fresh lookup sees the new record: a
    // ZarnIndex holds its own sixteen bytes instead of reading through to the sector.
    EXPECT_EQ(before.asBytes(), original);
    EXPECT_EQ(before.getFilename().asStr(), "KEEP");
    EXPECT_EQ(catalog.getIndexEntryByNumber(3)->asBytes(), changed);
}

// ---- one index entry ------------------------------------------------------

struct StatusCase {
    Byte state, type;
    const char *stateName, *stateNumber, *typeCode, *typeNumber, *status;
};

TEST(IndexEntry, StateTypeAndStatusTexts) {
    // States 0x10, 0x11, 0x21 and 0x00 read valid, scratched, invalid and empty, and any other
    // byte unknown; types 0x80, 0x00 and 0x40 read P, D and P', and others "?". For valid and
    // scratched entries the status is S or a space followed by the type code; invalid gives error,
    // and empty and unknown give their state word.
    const StatusCase cases[] = {
        {0x10, 0x80, "valid", "0x10", "P ", "0x80", " P "},
        {0x11, 0x00, "scratched", "0x11", "D ", "0x00", "SD "},
        {0x10, 0x40, "valid", "0x10", "P'", "0x40", " P'"},
        {0x11, 0x13, "scratched", "0x11", "?", "0x13", "S?"},
        {0x21, 0x80, "invalid", "0x21", "P ", "0x80", "error"},
        {0x21, 0x13, "invalid", "0x21", "?", "0x13", "error"},
        {0x00, 0x80, "empty", "0x00", "P ", "0x80", "empty"},
        {0x42, 0x00, "unknown", "0x42", "D ", "0x00", "unknown"},
        {0x10, 0x13, "valid", "0x10", "?", "0x13", " ?"},
        {0x10, 0xab, "valid", "0x10", "?", "0xAB", " ?"},
    };
    ImageBuilder image(1, 100);
    CatalogBuilder(image).header(IndexStyle::Old, 1, 10, 99);
    LoadedImage loaded(image);
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " type " << int(c.type));
        // A raw sixteen-byte record: state, type, six zero bytes, then the eight-byte name at
        // offset 8.
        const Byte bytes[16] = {c.state, c.type, 0, 0, 0, 0, 0, 0, 'N', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        // The entry is built straight from these bytes, not read from the index; the loaded disk
        // supplies only the platter's style and size.
        const ZarnIndex entry(loaded.disk(), 0, 0, bytes);
        EXPECT_EQ(entry.getIndexState(), c.stateName);
        EXPECT_EQ(entry.getIndexStateNumber(), c.stateNumber);
        EXPECT_EQ(entry.getFileType(), c.typeCode);
        EXPECT_EQ(entry.getFileTypeNumber(), c.typeNumber);
        EXPECT_EQ(entry.getFileStatus(), c.status);
    }
}

TEST(IndexEntry, ExtentFollowsThePlattersCurrentStyle) {
    // Bytes 2-3 and 4-5 as two-byte fields: 10 (masked) and 20; bytes 2-4 and
    // 5-7 as three-byte fields: 0x800A00 and 0x140030.
    const Byte bytes[16] = {0x10, 0x80, 0x80, 0x0A, 0x00, 0x14, 0x00, 0x30, 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    ImageBuilder image(1, 100);
    CatalogBuilder(image).header(IndexStyle::New, 1, 10, 99);
    LoadedImage loaded(image);
    const ZarnIndex entry(loaded.disk(), 0, 0, bytes);
    // In the New style, bytes 2-3 give 0x800A, which the mask on this single small platter turns
    // into 10, and bytes 4-5 give 0x0014 = 20.
    EXPECT_EQ(entry.getFileExtent(), (std::pair<int, int>{10, 20}));

    Catalog& catalog = loaded.catalog();
    // Changing the catalog's type after the entry exists changes how that same entry reads its
    // extent, so the style is looked up at each read and not fixed when the entry is built.
    catalog.setIndexType(static_cast<int>(IndexStyle::TriByte));
    EXPECT_EQ(entry.getFileStart(), 0x800A00);
    EXPECT_EQ(entry.getFileEnd(), 0x140030);
}

TEST(IndexEntry, TwoByteSectorNumbersUseTheSectorMask) {
    // Both two-byte fields have bit 15 set: 0x800A and 0x8014.
    const Byte bytes[16] = {0x10, 0x80, 0x80, 0x0A, 0x80, 0x14, 0, 0, 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    ImageBuilder single(1, 100), twin(2, 100);
    CatalogBuilder(single).header(IndexStyle::Old, 1, 10, 99);
    CatalogBuilder(twin).header(IndexStyle::Old, 1, 10, 99);
    LoadedImage a(single), b(twin);
    // On one platter the mask 0x7FFF strips bit 15, giving 10 and 20.
    EXPECT_EQ(ZarnIndex(a.disk(), 0, 0, bytes).getFileExtent(), (std::pair<int, int>{10, 20}));
    // On two platters the mask keeps bit 15, so the full values 0x800A and 0x8014 come back.
    EXPECT_EQ(ZarnIndex(b.disk(), 0, 0, bytes).getFileExtent(), (std::pair<int, int>{0x800A, 0x8014}));
}

TEST(IndexEntry, ExtentPlausibility) {
    struct Case {
        int start, end;
        bool plausible;
    };
    // N = 4 index sectors, S = 100 sectors per platter.
    const Case cases[] = {
        {4, 99, true}, {10, 11, true}, {10, 10, false}, {3, 20, false}, {20, 10, false}, {4, 100, false}, {0, 5, false},
    };
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    // The rule the cases bear out: the start is at least N, the end is greater than the start, and
    // the end is below S.
    cat.header(IndexStyle::Old, 4, 10, 99);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Case i goes into entry i, so the second loop can read each case back by the same number.
        cat.place(static_cast<int>(i), {.start = cases[i].start, .end = cases[i].end, .name = "E"});
    }
    LoadedImage loaded(image);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << cases[i].start << ".." << cases[i].end);
        const ZarnIndex entry = *loaded.catalog().getIndexEntryByNumber(static_cast<int>(i));
        EXPECT_EQ(entry.fileExtentIsPlausible(), cases[i].plausible);
        // Once the extent is implausible, the control-record check is false and both sector counts
        // throw logic_error.
        if (!cases[i].plausible) {
            EXPECT_FALSE(entry.fileControlRecordIsPlausible());
            EXPECT_THROW(entry.getFileUsedSectors(), std::logic_error);
            EXPECT_THROW(entry.getFileFreeSectors(), std::logic_error);
        }
    }
}

TEST(IndexEntry, ControlRecordPlausibilityUsedAndFree) {
    struct Case {
        const char* what;
        Byte type;
        Byte flag;
        int used;
        bool plausible;
        int free;
    };
    // Every file has the extent 10..14 (5 sectors).
    const Case cases[] = {
        {"program", 0x80, 0x20, 5, true, 0},
        {"low nibble ignored", 0x80, 0x2F, 3, true, 2},
        {"program with data flag", 0x80, 0xA0, 5, false, 0},
        {"data", 0x00, 0xA0, 1, true, 4},
        {"data with program flag", 0x00, 0x20, 5, false, 0},
        {"P' with data flag", 0x40, 0xA0, 5, true, 0},
        {"P' with program flag", 0x40, 0x20, 5, true, 0},
        {"unknown type", 0x13, 0x20, 5, true, 0},
        {"unknown type, other flag", 0x13, 0x30, 5, false, 0},
        {"used past the extent", 0x80, 0x20, 7, false, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageBuilder image(1, 100);
        CatalogBuilder cat(image);
        cat.header(IndexStyle::Old, 2, 20, 99);
        cat.place(0, {.type = c.type, .start = 10, .end = 14, .name = "F"});
        // Writes the flag and the used count into sector 14, the file's last sector, which holds
        // its control record.
        cat.controlRecord(14, c.flag, c.used);
        LoadedImage loaded(image);
        const ZarnIndex entry = *loaded.catalog().getIndexEntryByNumber(0);
        EXPECT_EQ(entry.fileControlRecordIsPlausible(), c.plausible);
        EXPECT_EQ(entry.getFileUsedSectors(), c.used);
        EXPECT_EQ(entry.getFileFreeSectors(), c.free);
    }
}

TEST(IndexEntry, TriByteUsedCountHasThreeBytes) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::TriByte, 2, 20, 99);
    cat.add("BIG", FileType::Data, 10, 14, 4);
    LoadedImage loaded(image);
    const ZarnIndex entry = *loaded.catalog().getIndexEntryByName(name("BIG"));
    EXPECT_EQ(entry.getFileExtent(), (std::pair<int, int>{10, 14}));
    // Bytes 1-3 of the end sector are 0x00 0x00 0x04: read as two bytes it would be 0.
    EXPECT_EQ(entry.getFileUsedSectors(), 4);
    // Five sectors in the extent minus four used leaves one free.
    EXPECT_EQ(entry.getFileFreeSectors(), 1);
    EXPECT_TRUE(entry.fileControlRecordIsPlausible());
}

// ---- hashing and probe order ----------------------------------------------

TEST(CatalogHash, WorkedValues) {
    struct Case {
        const char* field;
        int oldHash, newHash;
    };
    // Hashes of the padded eight-byte field; an all-space field gives 0 in the old style and 136
    // in the new.
    const Case cases[] = {{"BOWLING ", 99, 170}, {"A       ", 36, 154}, {"        ", 0, 136}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(Catalog::oldIndexHash(name(c.field)), c.oldHash);
        EXPECT_EQ(Catalog::newIndexHash(name(c.field)), c.newHash);
    }
    // Here 3 * XOR passes 255 (399 folds to 1 + 143) and the sum passes 255
    // (0x21 + 0xAB + 0xC3 = 399, kept mod 256).
    const Byte wide[8] = {0x12, 0xAB, 0x3C, 0, 0, 0, 0, 0};
    // The XOR of 0x12, 0xAB and 0x3C is 0x85 = 133, and 3 × 133 = 399 is the value that folds to
    // 144.
    EXPECT_EQ(Catalog::oldIndexHash(ZarnFilename(wide)), 144);
    EXPECT_EQ(Catalog::newIndexHash(ZarnFilename(wide)), 143);
}

TEST(CatalogHash, HomeBucketDependsOnTheStyle) {
    for (IndexStyle style : {IndexStyle::Old, IndexStyle::New, IndexStyle::TriByte}) {
        ImageBuilder image(1, 100);
        CatalogBuilder(image).header(style, 16, 40, 99);
        LoadedImage loaded(image);
        // The home bucket is the hash modulo the index sector count: BOWLING's old hash 99 gives
        // 99 mod 16 = 3, and its new hash 170 gives 170 mod 16 = 10, which TriByte shares.
        EXPECT_EQ(loaded.catalog().getFilenameHash(name("BOWLING")) % 16, style == IndexStyle::Old ? 3 : 10);
    }
}

TEST(CatalogHash, ProbeOrderInBothDirections) {
    // Arguments are hash, bucket count and direction; the order starts at hash mod count and steps
    // with wrap-around. 1 mod 4 = 1, then going down 0, 3, 2; 255 mod 4 = 3, then going up 0, 1,
    // 2.
    EXPECT_EQ(Catalog::probeBuckets(1, 4, -1), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(Catalog::probeBuckets(1, 4, +1), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(Catalog::probeBuckets(0, 4, -1), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(Catalog::probeBuckets(255, 4, +1), (std::vector<int>{3, 0, 1, 2}));
    // One bucket gives only bucket 0; zero buckets give an empty order, with no modulo by zero.
    EXPECT_EQ(Catalog::probeBuckets(99, 1, -1), (std::vector<int>{0}));
    EXPECT_TRUE(Catalog::probeBuckets(99, 0, -1).empty());
}

// BOWLING's home bucket with 4 index sectors is 3 (old) or 2 (new). With the
// home bucket full, the search goes on in the style's direction only.
TEST(CatalogLookup, FollowsTheProbeDirectionOfTheStyle) {
    struct Case {
        IndexStyle style;
        int home, bucket;
        bool found;
    };
    const Case cases[] = {
        {IndexStyle::Old, 3, 2, true},
        {IndexStyle::Old, 3, 0, false},
        {IndexStyle::New, 2, 3, true},
        {IndexStyle::New, 2, 1, false},
        {IndexStyle::TriByte, 2, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << int(c.style) << " bucket " << c.bucket);
        ImageBuilder image(1, 100);
        CatalogBuilder cat(image);
        cat.header(c.style, 4, 40, 99);
        // With four index sectors BOWLING's home is 99 mod 4 = 3 in the old style and 170 mod 4 =
        // 2 in the new.
        ASSERT_EQ(cat.homeBucket("BOWLING"), c.home);
        // Every slot of the home bucket is taken, so the search must leave it.
        cat.fillBucket(c.home);
        // Slot 0 of the chosen bucket, for example entry 31 for bucket 2 and 47 for bucket 3.
        const int first = Catalog::firstEntryOfBucket(c.bucket);
        cat.place(first, {.name = "BOWLING"});
        LoadedImage loaded(image);
        const auto entry = loaded.catalog().getIndexEntryByName(name("BOWLING"));
        // The next bucket in probe order still has empty slots, and the search stops at the first
        // empty one, so only that neighbour is reached: bucket 0 (old, 3→2→…) and bucket 1 (new,
        // 2→3→0→…) are never searched.
        EXPECT_EQ(entry ? entry->entryNumber() : -1, c.found ? first : -1);
    }
}

TEST(CatalogLookup, StateAndNameRules) {
    // With one index sector every name lives in bucket 0 and the probe order
    // is simply entries 0 to 14.
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 40, 99);
    cat.place(0, {.state = IndexRecord::kInvalid, .start = 1, .name = "TWICE"});
    cat.place(1, {.state = 0x42, .name = "ODD"});
    cat.place(2, {.start = 2, .name = "TWICE"});
    cat.place(3, {.start = 3, .name = "TWICE"});
    cat.place(4, {.state = IndexRecord::kScratched, .name = "OLD"});
    cat.place(5, {.state = IndexRecord::kInvalid, .name = "BAD"});
    cat.place(6, {.name = "Mixed"});
    // entry 7 empty: everything after it is out of reach
    cat.place(8, {.name = "HIDDEN"});
    LoadedImage loaded(image);
    const Catalog& catalog = loaded.catalog();

    struct Case {
        const char* name;
        int entry;  // -1: not found
    };
    const Case cases[] = {
        {"TWICE", 2},   // passes over an invalid entry of that name; the first valid one wins
        {"OLD", 4},     // scratched entries are found
        {"BAD", -1},    // invalid entries are not
        {"ODD", -1},    // nor entries in an unknown state
        {"Mixed", 6},   {"MIXED", -1}, {"mixed", -1},  // exact bytes only
        {"HIDDEN", -1},  // behind the empty slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entry numbers are compared, with −1 standing for no result.
        const auto entry = catalog.getIndexEntry(name(c.name));
        EXPECT_EQ(entry ? entry->entryNumber() : -1, c.entry);
    }
}

TEST(CatalogLookup, NeedsACatalog) {
    ImageBuilder image(1, 100);
    // A header whose type byte is 0x05, with 0x02 after it; the catalog reports no index sectors,
    // and lookups by name or by number then throw logic_error instead of returning nothing.
    image.bytes(0, 0, 0, {0x05, 0x02});
    LoadedImage loaded(image);
    EXPECT_EQ(loaded.catalog().numIndexSectors(), 0);
    EXPECT_THROW(loaded.catalog().getIndexEntry(name("A")), std::logic_error);
    EXPECT_THROW(loaded.catalog().getIndexEntry(0), std::logic_error);
}

// ---- changing the index ---------------------------------------------------

TEST(CatalogChange, SetIndexEntryReplacesOneSlot) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 40, 99);
    // Entries 14 and 16 flank entry 15: the last slot of sector 0 and slot 1 of sector 1.
    cat.place(14, {.name = "LEFT"});
    cat.place(16, {.name = "RIGHT"});
    LoadedImage loaded(image);
    ZarnDisk& disk = loaded.disk();
    // Copies of both sectors, taken before the change, to compare with afterwards.
    const std::vector<Byte> sector1Before = loaded.sectorCopy(1);
    const std::vector<Byte> sector0Before = loaded.sectorCopy(0);
    ASSERT_FALSE(disk.isDirty());

    std::array<Byte, 16> record{};
    std::fill(record.begin(), record.end(), 0xEE);
    // Entry 15 is slot 0 of sector 1, so only the first sixteen bytes of sector 1 change, sector 0
    // stays as it was, and the disk becomes dirty.
    loaded.catalog().setIndexEntry(15, record);

    EXPECT_TRUE(disk.isDirty());
    std::vector<Byte> expected = sector1Before;
    std::copy(record.begin(), record.end(), expected.begin());
    EXPECT_EQ(loaded.sectorCopy(1), expected);
    EXPECT_EQ(loaded.sectorCopy(0), sector0Before);

    // With two index sectors the entries run from 0 to 30, so 31 and −1 throw ProgramError; a
    // record shorter than sixteen bytes throws invalid_argument.
    EXPECT_THROW(loaded.catalog().setIndexEntry(31, record), ProgramError);
    EXPECT_THROW(loaded.catalog().setIndexEntry(-1, record), ProgramError);
    EXPECT_THROW(loaded.catalog().setIndexEntry(0, std::span<const Byte>(record).first(15)), std::invalid_argument);
}

// The first empty slot in probe order takes the entry: with the home bucket
// full the old style goes backwards (from 0 round to the last bucket) and the
// new style forwards (from the last bucket round to 0).
TEST(CatalogChange, AddIndexEntryFilesInProbeOrder) {
    struct Case {
        IndexStyle style;
        const char* name;
        int home;
        int entry;
    };
    const Case cases[] = {
        {IndexStyle::Old, "BOWLING", 3, 31},  // bucket 2, slot 0
        {IndexStyle::Old, "A", 0, 47},        // bucket 3, slot 0
        {IndexStyle::New, "BOWLING", 2, 47},  // bucket 3, slot 0
        {IndexStyle::New, "AA", 3, 0},        // bucket 0, slot 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder image(1, 100);
        CatalogBuilder cat(image);
        cat.header(c.style, 4, 40, 99);
        ASSERT_EQ(cat.homeBucket(c.name), c.home);
        cat.fillBucket(c.home);
        LoadedImage loaded(image);
        Catalog& catalog = loaded.catalog();
        // The record's sixteen bytes, encoded by the builder, so the slot's contents can be
        // compared with what addIndexEntry stores.
        const std::array<Byte, 16> bytes = cat.encode({.type = 0x00, .start = 7, .end = 9, .name = c.name});
        catalog.addIndexEntry(ZarnIndex(loaded.disk(), 0, 0, bytes));
        // The whole record lands in the expected slot, a lookup by name reaches it there, and the
        // disk is dirty.
        EXPECT_EQ(catalog.getIndexEntryByNumber(c.entry)->asBytes(), bytes);
        EXPECT_EQ(catalog.getIndexEntryByName(name(c.name))->entryNumber(), c.entry);
        EXPECT_TRUE(loaded.disk().isDirty());
    }
}

TEST(CatalogChange, AddIndexEntryPassesOverOccupiedSlots) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 40, 99);
    // Slots 0 to 3 hold valid, scratched, invalid and unknown-state entries, and none of them
    // counts as free; slot 4 is the first empty one, so the new record goes there even though slot
    // 5 beyond it is taken.
    cat.place(0, {.name = "A"});
    cat.place(1, {.state = IndexRecord::kScratched, .name = "B"});
    cat.place(2, {.state = IndexRecord::kInvalid, .name = "C"});
    cat.place(3, {.state = 0x42, .name = "D"});
    cat.place(5, {.name = "E"});
    LoadedImage loaded(image);
    const std::array<Byte, 16> bytes = cat.encode({.start = 7, .end = 9, .name = "NEW"});
    loaded.catalog().addIndexEntry(ZarnIndex(loaded.disk(), 0, 0, bytes));
    EXPECT_EQ(loaded.catalog().getIndexEntryByNumber(4)->asBytes(), bytes);
}

TEST(CatalogChange, AddIndexEntryWithoutAFreeSlotEndsTheProgram) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 40, 99);
    // Both buckets are filled with scratched and invalid entries, so no slot is empty.
    cat.fillBucket(0, IndexRecord::kScratched).fillBucket(1, IndexRecord::kInvalid);
    LoadedImage loaded(image);
    const std::array<Byte, 16> bytes = cat.encode({.name = "NOROOM"});
    try {
        loaded.catalog().addIndexEntry(ZarnIndex(loaded.disk(), 0, 0, bytes));
        ADD_FAILURE() << "no IndexFull";
    } catch (const IndexFull& full) {
        // The message names the file, and the disk is still clean afterwards, so nothing was
        // written before the refusal.
        EXPECT_EQ(full.message(), "Error: couldn't find a slot to fit file NOROOM");
    }
    EXPECT_FALSE(loaded.disk().isDirty());
}

TEST(CatalogChange, BucketFullTest) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    // Old-style type byte 0x00 sits in slot 0 of sector 0 and must not count as an empty slot.
    cat.header(IndexStyle::Old, 3, 40, 99);
    cat.fillBucket(0, IndexRecord::kScratched);
    cat.fillBucket(1, IndexRecord::kInvalid);
    cat.place(15, {.name = "VALID"});  // slot 0 of bucket 1 overwritten with a valid entry
    cat.fillBucket(2);
    // Slot 9 of sector 2 is set empty, which leaves bucket 2 one free slot.
    cat.placeAt(2, 9, {.state = IndexRecord::kEmpty, .name = "GONE"});
    LoadedImage loaded(image);
    const Catalog& catalog = loaded.catalog();
    // Bucket 0 (all scratched) and bucket 1 (invalid plus one valid entry) both count as full,
    // because only an empty slot makes room; bucket 3 does not exist with three index sectors and
    // throws ProgramError.
    EXPECT_TRUE(catalog.isIndexBucketFull(0));
    EXPECT_TRUE(catalog.isIndexBucketFull(1));
    EXPECT_FALSE(catalog.isIndexBucketFull(2));
    EXPECT_THROW(catalog.isIndexBucketFull(3), ProgramError);
}

TEST(CatalogChange, SetIndexType) {
    ImageBuilder image(1, 100);
    // Type byte 0x81 (bit 7 set, type 1), two index sectors, and a 0x5A after the field bytes as a
    // marker that must survive the change.
    image.bytes(0, 0, 0, {0x81, 0x02, 0x00, 0x20, 0x00, 0x64, 0x5A});
    LoadedImage loaded(image);
    ZarnDisk& disk = loaded.disk();
    Catalog& catalog = loaded.catalog();

    // −1 and 3 lie outside the types 0 to 2; each throws ProgramError with a one-line report and
    // writes nothing.
    for (int bad : {-1, 3}) {
        try {
            catalog.setIndexType(bad);
            ADD_FAILURE() << "no ProgramError";
        } catch (const ProgramError& failure) {
            EXPECT_EQ(failure.report(),
                      std::vector<std::string>{"Attempting to set unknown disk index type " + std::to_string(bad)});
        }
    }
    EXPECT_FALSE(disk.isDirty());
    EXPECT_EQ(disk.getRawSector(0, 0)[0], 0x81);

    catalog.setIndexType(0);  // the whole byte: bit 7 ends up clear
    EXPECT_TRUE(disk.isDirty());
    // Only byte 0 changes, from 0x81 to 0x00; the six bytes after it are as they were.
    const std::vector<Byte> sector = loaded.sectorCopy(0);
    EXPECT_EQ(std::vector<Byte>(sector.begin(), sector.begin() + 7),
              (std::vector<Byte>{0x00, 0x02, 0x00, 0x20, 0x00, 0x64, 0x5A}));
    EXPECT_EQ(catalog.getIndexType(), 0);
}

// Selecting catalog names by pattern, the list of all names, and the view of
// one cataloged file with its content sectors.
#include <gtest/gtest.h>

#include <vector>

#include "compose/CatalogBuilder.h"
#include "disk/zarnlib.h"
#include "fixture/Messages.h"
#include "fixture/LoadedImage.h"

namespace {

// Turns each name back into text with asStr, keeping the order, so that a failing comparison
// prints readable names.
std::vector<std::string> texts(const std::vector<ZarnFilename>& names) {
    std::vector<std::string> result;
    for (const ZarnFilename& name : names) result.push_back(name.asStr());
    return result;
}

// Names in a fixed entry order; only valid and scratched entries count.
ImageBuilder namesImage() {
    // One platter of 100 sectors, with a new-style index of 2 sectors, the current end at 40 and
    // the catalog area ending at sector 99.
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 40, 99);
    // Entries that are not named valid, scratched, invalid, empty or 0x42 take the default state.
    // BOWLING comes twice: first valid at entry 0, then scratched at entry 8.
    const IndexRecord records[] = {
        {.name = "BOWLING"},
        {.type = 0x00, .name = "BASE"},
        {.name = "A.B"},
        {.name = "AXB"},
        {.name = "A"},
        {.name = "AB"},
        {.name = "ABC"},
        {.state = IndexRecord::kScratched, .name = "TAG"},
        {.state = IndexRecord::kScratched, .name = "BOWLING"},
        {.state = IndexRecord::kInvalid, .name = "INVALID"},
        {.state = IndexRecord::kEmpty, .name = "EMPTY"},
        {.name = "A*"},
        {.name = "BIG"},
        {.state = 0x42, .name = "UNKNOWN"},
        {.name = "LATE"},
    };
    // Each record goes to the entry of its own index in the array, so entry order is the array's
    // order.
    for (std::size_t n = 0; n < std::size(records); ++n) cat.place(static_cast<int>(n), records[n]);
    return image;
}

}  // namespace

// Eleven names come back: every valid and scratched entry, BASE with type 0x00 among them. The
// scratched second BOWLING does not repeat the name, and the invalid, empty and state 0x42 entries
// are left out.
TEST(Wildcards, AllFilenamesInEntryOrderOnce) {
    LoadedImage loaded(namesImage());
    EXPECT_EQ(texts(loaded.catalog().allFilenames()),
              (std::vector<std::string>{"BOWLING", "BASE", "A.B", "AXB", "A", "AB", "ABC", "TAG", "A*", "BIG", "LATE"}));
}

// Each case gives the patterns, the selected names in their order, and the exact message text.
TEST(Wildcards, SelectionAndOrder) {
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> selected;
        std::string output;
    };
    // The results follow pattern order first and entry order within a pattern, with no name twice.
    // For example, B* gives BOWLING, BASE and BIG, and *G then adds only TAG. Matching is
    // case-exact. A ? stands for one byte of the blank-padded name, so A? matches A but not AXB,
    // and a trailing * may match nothing. A rejected pattern is reported and skipped, while the
    // other patterns still select. A nine-character non-ASCII pattern gets the length message, not
    // the ASCII one.
    const Case cases[] = {
        {{"BOWLING"}, {"BOWLING"}, ""},
        {{"bowling"}, {}, ""},
        {{"NOSUCH"}, {}, ""},
        {{"TAG"}, {"TAG"}, ""},
        {{"INVALID", "EMPTY", "UNKNOWN"}, {}, ""},
        {{"B*", "*G"}, {"BOWLING", "BASE", "BIG", "TAG"}, ""},
        {{"A?"}, {"A", "AB", "A*"}, ""},
        {{"A.B"}, {"A.B"}, ""},
        {{"?.?"}, {"A.B"}, ""},
        {{"BOWLING*"}, {"BOWLING"}, ""},
        {{"*"}, {"BOWLING", "BASE", "A.B", "AXB", "A", "AB", "ABC", "TAG", "A*", "BIG", "LATE"}, ""},
        // A pattern that is a name selects that name alone; given again, it is a pattern.
        {{"A*"}, {"A*"}, ""},
        {{"A*", "A*"}, {"A*", "A.B", "AXB", "A", "AB", "ABC"}, ""},
        {{"ABCDEFGHI", "A"}, {"A"}, "Filename \"ABCDEFGHI\" is more than 8 characters; ignoring\n"},
        {{"ABCDEFGH*"}, {}, "Filename \"ABCDEFGH*\" is more than 8 characters; ignoring\n"},
        {{"ÄPFEL", "LATE"}, {"LATE"}, "Filename \"ÄPFEL\" has characters outside 7-bit ASCII; ignoring\n"},
        {{"ÄÄÄÄÄÄÄÄÄ"}, {}, "Filename \"ÄÄÄÄÄÄÄÄÄ\" is more than 8 characters; ignoring\n"},
        {{}, {}, ""},
    };
    // All cases share one loaded image. Each case gets its own message collector, so the output is
    // compared case by case.
    LoadedImage loaded(namesImage());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.patterns));
        CollectedMessages said;
        EXPECT_EQ(texts(loaded.catalog().expandWildcards(c.patterns, said)), c.selected);
        EXPECT_EQ(textOf(said), c.output);
    }
}

TEST(Wildcards, NamesAreCompared8BytesExact) {
    // Raw name bytes: a trailing 0xFF is not a blank, and a Latin-1 byte is
    // found only through a wildcard.
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 40, 99);
    // The name bytes are A, B and 0xFF, padded with blanks. AB alone does not match because 0xFF
    // is not a blank, but AB? does.
    cat.place(0, {.name = "AB\xFF"});
    // A Latin-1 byte can't be typed as a pattern, since non-ASCII patterns are refused, so ?P is
    // the only way to reach it.
    cat.place(1, {.name = "\xC4P"});
    LoadedImage loaded(image);
    const Catalog& catalog = loaded.catalog();
    NoMessages unread;
    EXPECT_TRUE(catalog.expandWildcards({"AB"}, unread).empty());
    EXPECT_EQ(catalog.expandWildcards({"AB?"}, unread).size(), 1u);
    EXPECT_EQ(catalog.expandWildcards({"?P"}, unread), std::vector<ZarnFilename>{ZarnFilename::fromBytes("\xC4P")});
}

// ---- the view of one file --------------------------------------------------

TEST(CatalogFileView, ContentIsTheImagesOwnSectorsBeforeTheControlSector) {
    // Sectors 10 to 16 make a 7-sector extent, and 5 of them are used. Each sector is filled with
    // its own number, so the content can be traced back to where it came from.
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 40, 99);
    cat.add("PROG", FileType::Program, 10, 16, 5);
    for (int s = 10; s <= 16; ++s) image.fill(0, s, static_cast<Byte>(s));
    cat.controlRecord(16, FileType::Program, 5);
    LoadedImage loaded(image);

    const std::optional<CatalogFile> file = loaded.catalog().getFile(ZarnFilename::fromBytes("PROG"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->getFilename().asStr(), "PROG");
    // The type and status come back as short padded text, not as enums.
    EXPECT_EQ(file->getType(), "P ");
    EXPECT_EQ(file->getStatus(), " P ");
    EXPECT_EQ(file->getExtent(), (std::pair<int, int>{10, 16}));
    EXPECT_EQ(file->getUsed(), 5);
    // The free count is 7 sectors in the extent less 5 used, which gives 2.
    EXPECT_EQ(file->getFree(), 2);
    EXPECT_TRUE(file->fileExtentIsPlausible());
    EXPECT_TRUE(file->fileControlRecordIsPlausible());

    CollectedMessages said;
    const std::optional<SectorList> sectors = file->getSectors(said);
    ASSERT_TRUE(sectors.has_value());
    // Four content sectors: the 5 used sectors less the control record at the end of the used
    // ones, so sectors 10 to 13.
    ASSERT_EQ(sectors->size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The views point into the loaded disk's own sector memory rather than into copies.
        EXPECT_EQ((*sectors)[i].data(), loaded.disk().getRawSector(0, 10 + i).data());
        EXPECT_EQ((*sectors)[i][0], 10 + i);
    }
    EXPECT_TRUE(said.empty());
}

// Bad entries either give no list (with a message, or silently for the scratched and untyped ones)
// or give an empty list.
TEST(CatalogFileView, DamagedEntriesGiveNoSectors) {
    struct Case {
        IndexRecord record;
        int flag;  // control record flag at the end sector; -1 for none
        int used;
        const char* output;  // nullptr: an empty list of sectors
    };
    // LONG claims 5 used sectors in a 4-sector extent. USED1 and USED0 hold only the control
    // record, so their list is empty rather than absent.
    const Case cases[] = {
        {{.state = IndexRecord::kScratched, .start = 10, .end = 14, .name = "SCRATCH"}, 0x20, 5, ""},
        {{.type = 0x13, .start = 15, .end = 19, .name = "NOTYPE"}, 0x20, 5, ""},
        {{.start = 24, .end = 20, .name = "BACK"}, 0x20, 1, "'BACK': bad file extent information\n"},
        {{.start = 90, .end = 100, .name = "PAST"}, -1, 0, "'PAST': bad file extent information\n"},
        {{.start = 30, .end = 30, .name = "ONE"}, 0x20, 1, "'ONE': implausible file control record\n"},
        {{.start = 1, .end = 35, .name = "INDEX"}, 0x20, 2, "'INDEX': implausible file control record\n"},
        {{.type = 0x00, .start = 36, .end = 39, .name = "FLAG"}, 0x20, 2, "'FLAG': implausible file control record\n"},
        {{.start = 40, .end = 43, .name = "LONG"}, 0x20, 5, "'LONG': implausible file control record\n"},
        {{.start = 44, .end = 46, .name = "USED1"}, 0x20, 1, nullptr},
        {{.type = 0x00, .start = 47, .end = 49, .name = "USED0"}, 0xA0, 0, nullptr},
    };
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 60, 99);
    for (const Case& c : cases) {
        cat.add(c.record);
        // PAST gets no control record: its end, sector 100, lies past the platter's last sector,
        // 99.
        if (c.flag >= 0) cat.controlRecord(c.record.end, static_cast<Byte>(c.flag), c.used);
    }
    LoadedImage loaded(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.name);
        const std::optional<CatalogFile> file = loaded.catalog().getFile(ZarnFilename::fromBytes(c.record.name));
        ASSERT_TRUE(file.has_value());
        CollectedMessages said;
        const std::optional<SectorList> sectors = file->getSectors(said);
        // An output of "" still means no list, just without a message. Only a null output expects
        // an empty list.
        if (c.output == nullptr) {
            ASSERT_TRUE(sectors.has_value());
            EXPECT_TRUE(sectors->empty());
            EXPECT_TRUE(said.empty());
        } else {
            EXPECT_FALSE(sectors.has_value());
            EXPECT_EQ(textOf(said), c.output);
        }
    }
}

// A name that is not found still makes a view with fixed answers. It neither throws nor reports
// anything, unlike a found entry with a bad extent.
TEST(CatalogFileView, ANameNotFoundGivesFixedAnswers) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 40, 99);
    cat.place(0, {.start = 10, .end = 12, .name = "SEEN"});
    // A lookup stops at the empty entry 1, so HIDDEN at entry 2 is never reached, though its
    // sectors are sound.
    cat.place(2, {.start = 20, .end = 22, .name = "HIDDEN"});  // behind the empty entry 1
    cat.controlRecord(22, FileType::Program, 3);
    LoadedImage loaded(image);
    const Catalog& catalog = loaded.catalog();

    // The lowercase "seen" misses SEEN because names are compared exactly.
    for (const char* missing : {"NOSUCH", "HIDDEN", "seen"}) {
        SCOPED_TRACE(missing);
        const ZarnFilename name = ZarnFilename::fromBytes(missing);
        EXPECT_FALSE(catalog.getFile(name).has_value());
        const CatalogFile file(catalog, name);
        EXPECT_FALSE(file.isValid());
        EXPECT_EQ(file.getFilename(), name);
        EXPECT_EQ(file.getType(), "?");
        EXPECT_EQ(file.getStatus(), "invalid");
        EXPECT_EQ(file.getExtent(), (std::pair<int, int>{0, 0}));
        EXPECT_EQ(file.getUsed(), 0);
        EXPECT_EQ(file.getFree(), 0);
        EXPECT_FALSE(file.fileExtentIsPlausible());
        EXPECT_FALSE(file.fileControlRecordIsPlausible());
        CollectedMessages said;
        EXPECT_FALSE(file.getSectors(said).has_value());
        EXPECT_TRUE(said.empty());
    }
}

// The view keeps the entry it read at lookup. Rewriting the index afterwards changes only later
// lookups.
TEST(CatalogFileView, KeepsTheEntryItFound) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 40, 99);
    const int entry = cat.add("KEEP", FileType::Program, 10, 13, 3);
    LoadedImage loaded(image);
    Catalog& catalog = loaded.catalog();
    const CatalogFile file = *catalog.getFile(ZarnFilename::fromBytes("KEEP"));

    // Byte 0 of the 16-byte entry is its state and byte 1 its type. Scratching the entry and
    // clearing the type gives the status "SD " on a fresh lookup.
    std::array<Byte, 16> scratched = catalog.getIndexEntryByNumber(entry)->asBytes();
    scratched[0] = IndexRecord::kScratched;
    scratched[1] = 0x00;
    catalog.setIndexEntry(entry, scratched);

    EXPECT_EQ(file.getStatus(), " P ");
    NoMessages unread;
    ASSERT_TRUE(file.getSectors(unread).has_value());
    EXPECT_EQ(catalog.getFile(ZarnFilename::fromBytes("KEEP"))->getStatus(), "SD ");
}

// A one-sector extent has no room for content and a control record. Used and free then throw,
// while the extent itself is still reported.
TEST(CatalogFileView, UsedAndFreeNeedAPlausibleExtent) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 40, 99);
    cat.add({.start = 30, .end = 30, .name = "ONE"});
    LoadedImage loaded(image);
    const CatalogFile file = *loaded.catalog().getFile(ZarnFilename::fromBytes("ONE"));
    EXPECT_EQ(file.getExtent(), (std::pair<int, int>{30, 30}));
    EXPECT_THROW(file.getUsed(), std::logic_error);
    EXPECT_THROW(file.getFree(), std::logic_error);
}

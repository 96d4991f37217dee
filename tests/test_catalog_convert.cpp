// Converting a catalog index between the old and the new style.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "disk/zarnlib.h"
#include "fixture/LoadedImage.h"

namespace {

using Record = std::array<Byte, 16>;

// Every non-empty entry of the index, by entry number.
std::map<int, Record> occupiedEntries(const Catalog& catalog) {
    std::map<int, Record> entries;
    for (int n : catalog.catalogIndices()) {
        const ZarnIndex entry = *catalog.getIndexEntryByNumber(n);
        if (entry.stateByte() != IndexRecord::kEmpty) entries[n] = entry.asBytes();
    }
    return entries;
}

// An old-style index of 4 sectors holding collisions, an overflowing home
// bucket, a scratched file, a name held twice, and entries that a conversion
// drops (invalid and unknown states).
struct OldCatalog {
    ImageBuilder image{1, 200};
    CatalogBuilder cat{image};
    std::vector<Record> kept;  // the entries lookup reaches, in entry order

    OldCatalog() {
        cat.header(IndexStyle::Old, 4, 120, 199);
        image.bytes(0, 0, 6, {0xC0, 0xFF, 0xEE});  // uninterpreted header bytes
        // BOWLING, TAG, B, X2 and Z share home bucket 3; it is full, so the
        // last three overflow to bucket 2.
        cat.fillBucket(3, IndexRecord::kInvalid);
        cat.placeAt(3, 4, {.start = 10, .end = 14, .name = "BOWLING"});
        cat.placeAt(3, 9, {.state = IndexRecord::kScratched, .type = 0x00, .start = 15, .end = 20, .name = "TAG"});
        cat.placeAt(3, 12, {.state = 0x42, .name = "ODD"});
        cat.add({.type = 0x40, .start = 21, .end = 30, .name = "B"});
        cat.add({.start = 31, .end = 40, .name = "A"});
        cat.add({.type = 0x00, .start = 41, .end = 50, .name = "AB"});
        cat.add({.type = 0x13, .start = 51, .end = 60, .name = "X2"});
        cat.add({.start = 61, .end = 70, .name = "Z"});
        // A second entry named A further along the probe order: lookup stops at the first.
        cat.add({.state = IndexRecord::kScratched, .start = 71, .end = 80, .name = "A"});
        cat.add({.state = IndexRecord::kInvalid, .start = 81, .end = 90, .name = "NOPE"});
    }
};

}  // namespace

TEST(IndexConversion, OldToNewAndBackKeepsEveryReachableEntry) {
    OldCatalog old;
    LoadedImage loaded(old.image);
    ZarnDisk& disk = loaded.disk();
    Catalog& catalog = loaded.catalog();

    // What lookup reaches before the conversion.
    std::map<std::string, Record> reachable;
    for (const ZarnFilename& name : catalog.allFilenames()) {
        reachable[name.asStr()] = catalog.getIndexEntryByName(name).value().asBytes();
    }
    ASSERT_EQ(reachable.size(), 7u);  // BOWLING TAG B A AB X2 Z
    EXPECT_EQ(reachable["A"][2], 0);
    EXPECT_EQ(reachable["A"][3], 31);  // the first A, not the scratched one
    const std::vector<Byte> header = loaded.sectorCopy(0);

    for (bool toNew : {true, false}) {
        SCOPED_TRACE(toNew ? "to new" : "back to old");
        EXPECT_EQ(catalog.convertIndex(toNew), IndexConversion::converted);
        EXPECT_TRUE(disk.isDirty());
        EXPECT_EQ(catalog.getIndexType(), toNew ? 1 : 0);

        // Bytes 1 to 15 of sector 0 are the same header.
        const std::vector<Byte> sector0 = loaded.sectorCopy(0);
        EXPECT_TRUE(std::equal(header.begin() + 1, header.begin() + 16, sector0.begin() + 1));

        // Exactly the reachable entries remain, each with its 16 bytes.
        std::map<int, Record> entries = occupiedEntries(catalog);
        EXPECT_EQ(entries.size(), reachable.size());
        for (const auto& [text, bytes] : reachable) {
            const auto found = catalog.getIndexEntryByName(ZarnFilename::fromBytes(text));
            ASSERT_TRUE(found.has_value()) << text;
            EXPECT_EQ(found->asBytes(), bytes) << text;
        }
    }
}

// The rebuilt index is the one the machine would write: the collected entries
// filed one by one, in the order of their first entry numbers, into an empty
// index of the new style.
TEST(IndexConversion, FilesEntriesWhereTheNewStyleWants) {
    OldCatalog old;
    LoadedImage loaded(old.image);
    Catalog& catalog = loaded.catalog();
    std::vector<IndexRecord> collected;
    for (const ZarnFilename& name : catalog.allFilenames()) {
        const ZarnIndex entry = catalog.getIndexEntryByName(name).value();
        collected.push_back({.state = entry.stateByte(),
                             .type = entry.typeByte(),
                             .start = entry.getFileStart(),
                             .end = entry.getFileEnd(),
                             .name = name.asStr()});
    }

    ImageBuilder expected(1, 200);
    CatalogBuilder cat(expected);
    cat.header(IndexStyle::New, 4, 120, 199);
    expected.bytes(0, 0, 6, {0xC0, 0xFF, 0xEE});
    for (const IndexRecord& record : collected) cat.add(record);

    catalog.convertIndex(true);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::span<Byte> want = expected.sectorBytes(0, s);
        EXPECT_EQ(loaded.sectorCopy(s), std::vector<Byte>(want.begin(), want.end()));
    }
}

TEST(IndexConversion, NothingToDo) {
    struct Case {
        const char* what;
        std::vector<Byte> header;
        bool toNew;
        IndexConversion result;
    };
    const Case cases[] = {
        {"old to old", {0x00, 0x02, 0x00, 0x20, 0x00, 0x64}, false, IndexConversion::alreadyInThatStyle},
        {"new to new", {0x01, 0x02, 0x00, 0x20, 0x00, 0x64}, true, IndexConversion::alreadyInThatStyle},
        {"bit 7 set, new to new", {0x81, 0x02, 0x00, 0x20, 0x00, 0x64}, true, IndexConversion::alreadyInThatStyle},
        {"tri-byte", {0x02, 0x00, 0x02, 0x00, 0x00, 0x20, 0x00, 0x00, 0x64}, false, IndexConversion::triByte},
        {"no index sectors", {0x80, 0x00, 0x00, 0x20, 0x00, 0x64}, true, IndexConversion::converted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageBuilder image(1, 100);
        image.bytes(0, 0, 0, c.header);
        image.bytes(0, 0, 16, {0x10, 0x80, 0x00, 0x10, 0x00, 0x12, 0, 0, 'K', 'E', 'E', 'P', ' ', ' ', ' ', ' '});
        image.bytes(0, 0, 32, {0x21, 0x80, 0x00, 0x10, 0x00, 0x12, 0, 0, 'D', 'R', 'O', 'P', ' ', ' ', ' ', ' '});
        LoadedImage loaded(image);
        const std::vector<Byte> before = loaded.sectorCopy(0);
        EXPECT_EQ(loaded.catalog().convertIndex(c.toNew), c.result);
        EXPECT_FALSE(loaded.disk().isDirty());
        EXPECT_EQ(loaded.sectorCopy(0), before);
    }
}

TEST(IndexConversion, ToOldStyleClearsBit7) {
    ImageBuilder image(1, 100);
    image.bytes(0, 0, 0, {0x81, 0x01, 0x00, 0x20, 0x00, 0x64});
    LoadedImage loaded(image);
    loaded.catalog().convertIndex(false);
    EXPECT_EQ(loaded.disk().getRawSector(0, 0)[0], 0x00);
}

TEST(IndexConversion, AnUnreachableNameChangesNothing) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 40, 99);
    cat.place(0, {.start = 10, .end = 12, .name = "SEEN"});
    cat.place(1, {.state = IndexRecord::kInvalid, .name = "DROPPED"});
    cat.place(5, {.start = 20, .end = 22, .name = "HIDDEN"});  // behind the empty entry 2
    LoadedImage loaded(image);
    const std::vector<Byte> before = loaded.sectorCopy(0);
    EXPECT_THROW(loaded.catalog().convertIndex(true), std::runtime_error);
    EXPECT_FALSE(loaded.disk().isDirty());
    EXPECT_EQ(loaded.sectorCopy(0), before);
}

TEST(IndexConversion, NeedsACatalog) {
    ImageBuilder image(1, 100);
    image.bytes(0, 0, 0, {0x03, 0x02});
    LoadedImage loaded(image);
    EXPECT_THROW(loaded.catalog().convertIndex(true), std::logic_error);
    EXPECT_FALSE(loaded.disk().isDirty());
}

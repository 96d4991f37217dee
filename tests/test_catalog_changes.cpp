// The catalog changes of the disk layer (put, scratch, rename), in process:
// the entries, slots, sectors and current end they leave, and that every
// refusal leaves the image exactly as it was.
#include <gtest/gtest.h>

#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ProgramRecords.h"
#include "disk/catalogChanges.h"
#include "disk/contentNames.h"
#include "disk/zarnlib.h"
#include "fixture/LoadedImage.h"

namespace {

// Shorthand for ZarnFilename::fromBytes, so a test can name a file by its text.
ZarnFilename name(std::string_view latin1) { return ZarnFilename::fromBytes(latin1); }

// Every sector of a platter, to compare before and after.
std::vector<std::vector<Byte>> sectorsOf(LoadedImage& loaded, int platter = 0) {
    // One copy per sector of the platter, so the whole platter can be compared before and after a
    // change.
    std::vector<std::vector<Byte>> sectors;
    for (int s = 0; s < loaded.disk().numSectors(); ++s) sectors.push_back(loaded.sectorCopy(s, platter));
    return sectors;
}

// A refusal with exactly this text that changes nothing.
template <typename Change>
void expectRefused(LoadedImage& loaded, const std::string& text, Change change) {
    // Snapshot taken before the change; the change must throw CatalogRefusal with exactly the
    // given text, every sector must compare equal afterwards, and the disk must not be dirty.
    const auto before = sectorsOf(loaded);
    try {
        change();
        ADD_FAILURE() << "not refused; expected: " << text;
    } catch (const CatalogRefusal& refusal) {
        EXPECT_EQ(refusal.what(), text);
    }
    EXPECT_EQ(sectorsOf(loaded), before);
    EXPECT_FALSE(loaded.disk().isDirty());
}

std::vector<Sector> programContent(std::string_view headerName) {
    return {programHeaderRecord(headerName), programTrailerRecord({programLine(10, "END")})};
}

}  // namespace

TEST(PutFile, LaysTheFileOutAfterTheCurrentEndInEachStyle) {
    for (IndexStyle style : {IndexStyle::Old, IndexStyle::New, IndexStyle::TriByte}) {
        SCOPED_TRACE(static_cast<int>(style));
        ImageBuilder image(1, 100);
        CatalogBuilder cat(image);
        cat.header(style, 2, 19, 99);
        FileLayout(cat).program("FIRST", "10 END\n", 10);
        LoadedImage loaded(image);

        const PutRequest request{.name = "SECOND", .type = FileType::Program, .content = programContent("SECOND"),
                                 .freeSectors = 2};
        // The control record's used count must be 3 of the five sectors in the extent, which
        // leaves the two free sectors.
        const Placement placed = putFile(loaded.disk(), 0, request);
        // Content at 20 and 21, two free sectors, the control record at 24.
        EXPECT_EQ(placed.start, 20);
        EXPECT_EQ(placed.end, 24);
        // The builder's add walks the probe order itself, so its slot number must match the one
        // putFile chose.
        EXPECT_EQ(placed.entry, cat.add({.start = 20, .end = 24, .name = "SECOND"}));  // the builder's own walk
        const Catalog& catalog = loaded.catalog();
        EXPECT_EQ(catalog.currentEnd(), 24);
        EXPECT_EQ(catalog.getIndexEntryByNumber(placed.entry)->asBytes(),
                  (IndexRecord{.start = 20, .end = 24, .name = "SECOND"}.encode(style)));
        EXPECT_EQ(loaded.sectorCopy(20), std::vector<Byte>(request.content[0].begin(), request.content[0].end()));
        // Free sectors are written as zeros.
        EXPECT_EQ(loaded.sectorCopy(22), std::vector<Byte>(256, 0));
        const ControlRecord control = ControlRecord::decode(loaded.disk().getRawSector(0, 24), style);
        EXPECT_EQ(control.flag, ControlRecord::kProgramFlag);
        EXPECT_EQ(control.used, 3u);
        // The earlier file is still found after the put.
        EXPECT_TRUE(catalog.getFile(name("FIRST")).has_value());
    }
}

TEST(PutFile, ReplacingKeepsTheSlotAndARawFileGetsItsNewName) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 19, 99);
    const int oldEnd = FileLayout(cat).program("PROG", "10 END\n", 10);
    cat.add({.state = IndexRecord::kScratched, .type = 0x00, .start = 15, .end = 19, .name = "NOTES"});
    LoadedImage loaded(image);
    // PROG's slot before the replacement; the replacement must reuse it.
    const int slot = loaded.catalog().getIndexEntryByName(name("PROG"))->entryNumber();

    // A raw program whose header names another file, with a control record of its own.
    Sector control{};
    // A raw control record: flag 0x20, plus a marker byte 0xAB at offset 5 that must survive.
    control[0] = 0x20;
    control[5] = 0xAB;
    const Placement program = putFile(loaded.disk(), 0,
                                      {.name = "PROG", .content = programContent("OTHER"), .control = control, .replace = true});
    EXPECT_EQ(program.entry, slot);
    // The header inside the content named OTHER; putFile rewrites it to the file's own name,
    // padded to eight characters.
    EXPECT_EQ(programHeaderName(loaded.disk().getRawSector(0, program.start)), "PROG    ");
    const SectorView stored = loaded.disk().getRawSector(0, program.end);
    EXPECT_EQ(stored[5], 0xAB) << "the raw control record keeps its bytes";
    // The used count is rewritten to 3 while the other bytes of the record are kept.
    EXPECT_EQ(ControlRecord::decode(stored, IndexStyle::New).used, 3u);
    // The replacement is laid out after the old current end, not over the old file's sectors.
    EXPECT_LT(oldEnd, program.start);

    // A scratched entry is replaced too, and an EDIT file's first line is renamed.
    const Placement notes = putFile(loaded.disk(), 0,
                                    {.name = "NOTES", .type = FileType::Data,
                                     .content = EditFileBuilder::type2("X").line("TEXT").sectors(),
                                     .control = Sector{0xA0}, .replace = true});
    // The EDIT file's name line, built as X, is rewritten to NOTES padded to eight.
    EXPECT_EQ(editFileName(loaded.disk().getRawSector(0, notes.start)), "NOTES   ");
    // The scratched slot becomes valid, and the current end moves to the end of this file.
    EXPECT_EQ(loaded.catalog().getIndexEntryByNumber(notes.entry)->stateByte(), IndexRecord::kValid);
    EXPECT_EQ(loaded.catalog().currentEnd(), notes.end);
}

TEST(PutFile, RefusalsChangeNothing) {
    // With 30 sectors and the current end at 19, sectors 20 to 29 are free: ten in all.
    ImageBuilder image(1, 30);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 19, 29);
    FileLayout(cat).program("PROG", "10 END\n", 10);
    cat.add({.state = IndexRecord::kScratched, .start = 15, .end = 19, .name = "GONE"});
    LoadedImage loaded(image);
    // Builds a deferred putFile call for expectRefused; the request is copied into the inner
    // lambda so that it outlives the temporary argument.
    const auto put = [&](PutRequest request) { return [&loaded, request] { putFile(loaded.disk(), 0, request); }; };

    expectRefused(loaded, "PROG: the file is already in the catalog; --replace replaces it",
                  put({.name = "PROG", .content = programContent("PROG")}));
    expectRefused(loaded, "GONE: a scratched file of this name is in the catalog; --replace files the new one in its place",
                  put({.name = "GONE", .content = programContent("GONE")}));
    // BIG needs 2 content sectors, 8 free sectors and 1 control record, 11 in all, one more than
    // the 10 available.
    expectRefused(loaded, "BIG needs 11 sectors, but only 10 are free after the catalog's current end (sectors 20 to 29)",
                  put({.name = "BIG", .content = programContent("BIG"), .freeSectors = 8}));

    ImageBuilder full(1, 40);
    CatalogBuilder fullCat(full);
    fullCat.header(IndexStyle::New, 1, 0, 39);
    // The single index sector is filled, so there is no slot for NEW.
    fullCat.fillBucket(0);
    LoadedImage fullLoaded(full);
    expectRefused(fullLoaded, "the catalog index is full: its 1 index sectors hold no free slot for NEW",
                  [&] { putFile(fullLoaded.disk(), 0, {.name = "NEW", .content = programContent("NEW")}); });
}

TEST(ScratchFiles, AllOrNothing) {
    ImageBuilder image(1, 60);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 39, 59);
    FileLayout files(cat);
    files.program("A", "10 END\n", 10);
    files.program("B", "10 END\n", 20);
    cat.add({.state = IndexRecord::kScratched, .start = 30, .end = 39, .name = "C"});
    LoadedImage loaded(image);

    // Every name is checked before anything is written: A exists but NOSUCH does not, so the whole
    // call is refused and A stays valid; the same holds for B alongside the already scratched C.
    expectRefused(loaded, "NOSUCH: no such file", [&] { scratchFiles(loaded.disk(), 0, {"A", "NOSUCH"}); });
    expectRefused(loaded, "C: the file is scratched", [&] { scratchFiles(loaded.disk(), 0, {"B", "C"}); });

    const auto before = sectorsOf(loaded);
    scratchFiles(loaded.disk(), 0, {"A", "B"});
    for (const char* scratched : {"A", "B"}) {
        const ZarnIndex entry = *loaded.catalog().getIndexEntryByName(name(scratched));
        EXPECT_EQ(entry.stateByte(), IndexRecord::kScratched) << scratched;
    }
    // Only the index changed; the files' sectors stay as they are.
    const auto after = sectorsOf(loaded);
    // Sectors 0 and 1 are the two index sectors; every sector from 2 up must be unchanged.
    for (std::size_t s = 2; s < after.size(); ++s) EXPECT_EQ(after[s], before[s]) << s;
}

TEST(RenameFile, EmptiesOrInvalidatesTheOldSlotAndRenamesTheContent) {
    ImageBuilder image(1, 60);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 1, 39, 59);
    FileLayout files(cat);
    files.program("FIRST", "10 END\n", 10);                                            // entry 0
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("T").sectors(), 20);  // entry 1
    LoadedImage loaded(image);
    Catalog& catalog = loaded.catalog();

    // NOTES has an empty slot after it: its own slot is emptied, and the new
    // name, whose probe order reaches it first, takes it.
    EXPECT_EQ(renameFile(loaded.disk(), 0, "NOTES", "TEXT"), 1);
    EXPECT_EQ(catalog.getIndexEntryByNumber(1)->getFilename(), name("TEXT"));
    // The EDIT file's name line in sector 20 is rewritten as well.
    EXPECT_EQ(editFileName(loaded.disk().getRawSector(0, 20)), "TEXT    ");
    EXPECT_EQ(catalog.getIndexEntryByNumber(2)->stateByte(), IndexRecord::kEmpty);

    // FIRST has TEXT after it: its slot is left invalid, so that TEXT stays
    // reachable, and the new name goes to the first empty slot.
    EXPECT_EQ(renameFile(loaded.disk(), 0, "FIRST", "PRIMO"), 2);
    EXPECT_EQ(catalog.getIndexEntryByNumber(0)->stateByte(), IndexRecord::kInvalid);
    EXPECT_EQ(programHeaderName(loaded.disk().getRawSector(0, 10)), "PRIMO   ");
    EXPECT_TRUE(catalog.getFile(name("TEXT")).has_value());
    // Names come in slot order, and the invalid slot 0 is left out.
    EXPECT_EQ(catalog.allFilenames(), (std::vector<ZarnFilename>{name("TEXT"), name("PRIMO")}));
}

TEST(RenameFile, RefusalsChangeNothing) {
    ImageBuilder image(1, 60);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 19, 59);
    FileLayout(cat).program("PROG", "10 END\n", 10);
    cat.add({.state = IndexRecord::kScratched, .start = 15, .end = 19, .name = "GONE"});
    // The single bucket is filled, leaving no empty slot for a new name.
    cat.fillBucket(0);
    LoadedImage loaded(image);

    expectRefused(loaded, "NOSUCH: no such file", [&] { renameFile(loaded.disk(), 0, "NOSUCH", "X"); });
    // The refusal names the new name PROG: a name that is already taken is refused, as the text
    // shows.
    expectRefused(loaded, "PROG: the name is already in the catalog",
                  [&] { renameFile(loaded.disk(), 0, "F2", "PROG"); });
    expectRefused(loaded, "GONE: a scratched file of this name is in the catalog",
                  [&] { renameFile(loaded.disk(), 0, "PROG", "GONE"); });
    // The index is full and PROG's slot can't be emptied (a slot follows it):
    // there is nowhere to file the new name, and the old entry stays valid.
    expectRefused(loaded, "the catalog index is full: its 1 index sectors hold no free slot for NEW",
                  [&] { renameFile(loaded.disk(), 0, "PROG", "NEW"); });
    // After the full-index refusal, PROG's entry is still valid.
    EXPECT_EQ(loaded.catalog().getIndexEntryByName(name("PROG"))->stateByte(), IndexRecord::kValid);
}

TEST(CatalogName, TypedNamesAndTheirRefusals) {
    // Trailing spaces are trimmed, and UTF-8 input becomes Latin-1 bytes: the two-byte Ä becomes
    // 0xC4.
    EXPECT_EQ(catalogName("HELLO  "), "HELLO");
    EXPECT_EQ(catalogName("\xC3\x84PFEL"), "\xC4PFEL");
    // Blank and all-space names are both empty after trimming; more than eight characters is
    // refused; a control character is shown escaped as sanitize_filename writes it; and a
    // character beyond Latin-1 has no one-byte form.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "a file name needs at least one character"},
        {"   ", "a file name needs at least one character"},
        {"NINECHARS", "the name NINECHARS is longer than 8 characters"},
        {"A\tB", "the name A\\09B holds a control character"},
        {"\xE2\x82\xAC", "the name \xE2\x82\xAC holds a character outside Latin-1"},
    };
    for (const auto& [typed, text] : refused) {
        try {
            catalogName(typed);
            ADD_FAILURE() << typed;
        } catch (const CatalogRefusal& refusal) {
            EXPECT_EQ(refusal.what(), text);
        }
    }
}

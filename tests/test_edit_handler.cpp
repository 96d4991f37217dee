// The EDIT text file handler: the file name line, the check, the listing of
// both layouts and its two diagnostics; and how EDIT files and data files are
// told apart.
#include <gtest/gtest.h>

#include <functional>

#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "fixture/Messages.h"
#include "fixture/Handlers.h"
#include "handlers/handlerList.h"
#include "handlers/zarnHandler_edit.h"

namespace {

// Runs the handler's check as if the run began at sector start, so run[0] is sector 100 by
// default: an error in run[1] names sector 101, and a lastsec of 99 means no sector passed.
CheckStatus check(const std::vector<Sector>& run, long start = 100) {
    ZarnHandler_edit handler;
    Options opts;
    opts.sector = start;
    return handler.checkBlocks(viewsOf(run), opts);
}

// Lists the run with no start sector set, so diagnostics number sectors from 0; when messages is
// null they are not collected.
std::vector<std::string> list(const std::vector<Sector>& run, MessageSink* messages = nullptr) {
    Options opts;
    opts.messages = messages;
    return ZarnHandler_edit().listBlocks(viewsOf(run), opts);
}

// A type2 file of two text sectors (seven strings) and the trailer.
std::vector<Sector> twoSectorFile() {
    // The name line plus six lines makes seven strings; at four per sector they fill two text
    // sectors, and the trailer makes a third, which is why the check ends at lastsec 102.
    EditFileBuilder builder = EditFileBuilder::type2("NOTES");
    for (int i = 1; i <= 6; ++i) builder.line("LINE " + std::to_string(i));
    return builder.sectors();
}

// String index's 62 bytes begin at 3 + 63 * index, one past its marker byte: markers sit at 2, 65,
// 128 and 191, and the fourth string ends at byte 253, just before the end-of-block byte at 254.
// Bytes past the given text keep what they held.
void putString(Sector& sector, std::size_t index, std::string_view latin1) {
    std::copy(latin1.begin(), latin1.end(), sector.begin() + 3 + 63 * static_cast<std::ptrdiff_t>(index));
}

}  // namespace

TEST(EditFilename, BothFormsAndNone) {
    Sector latin1Name = EditFileBuilder::type2("X").sectors()[0];
    // The name line now holds a Latin-1 byte, which getFilename returns as UTF-8: two bytes in
    // place of one.
    putString(latin1Name, 0, "*FILE = \xC4" "BC");
    Sector type1WithBadOffset = EditFileBuilder::type1("PROG").sectors()[0];
    // Byte 5 follows the 0x02 0x01 at bytes 3 and 4 that mark type1; the name is still read
    // whatever this byte holds.
    type1WithBadOffset[5] = 0x40;
    Sector blank = EditFileBuilder::type2("X").sectors()[0];
    putString(blank, 0, "        ");
    Sector nearlyType1 = EditFileBuilder::type1("PROG").sectors()[0];
    nearlyType1[4] = 0x02;  // 0x02 0x02 in place of 0x02 0x01

    // A found name is padded to eight characters: PROG gets four spaces, NOTES three, and the
    // Latin-1 name, three characters in four bytes, five; when no name is found both parts are ""
    // and "none".
    const std::vector<std::tuple<const char*, Sector, std::string, std::string>> cases = {
        {"type1", EditFileBuilder::type1("PROG").sectors()[0], "PROG    ", "type1"},
        {"type2", EditFileBuilder::type2("NOTES").sectors()[0], "NOTES   ", "type2"},
        {"type2 name in Latin-1", latin1Name, "\xC3\x84" "BC     ", "type2"},
        {"type1 whatever its offset byte", type1WithBadOffset, "PROG    ", "type1"},
        {"no name", blank, "", "none"},
        {"not quite type1", nearlyType1, "", "none"},
    };
    for (const auto& [what, sector, name, form] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ZarnHandler_edit::getFilename(sector), std::make_pair(name, form));
    }
}

TEST(EditCheck, WellFormedFilesPass) {
    struct Case {
        const char* what;
        std::vector<Sector> run;
        long lastsec;
    };
    std::vector<Sector> endAtByte255 = EditFileBuilder::type1("P").line("X").withoutEndByte().sectors();
    // Byte 255 lies past the end-of-block byte at 254, outside all four strings, yet an end byte
    // there still ends the file: the trailer follows and the check passes.
    endAtByte255[0][255] = 0x03;
    // lastsec is the run's last sector, the trailer included: one text sector and a trailer from
    // 100 end at 101, and a run without a trailer ends at 100. The check passes the offset byte
    // 0x1B, which the listing below rejects.
    const std::vector<Case> cases = {
        {"type2 with the end byte", EditFileBuilder::type2("NOTES").line("ONE").sectors(), 101},
        {"type2 without the end byte", EditFileBuilder::type2("NOTES").line("ONE").withoutEndByte().sectors(), 101},
        {"type1 over two sectors", EditFileBuilder::type1("PROG").line(std::string(300, 'L')).sectors(), 102},
        {"type2 over two sectors", twoSectorFile(), 102},
        {"the end byte at byte 255, outside the strings", endAtByte255, 101},
        {"no trailer", EditFileBuilder::type1("PROG").line("X").withoutTrailer().sectors(), 100},
        {"a type1 offset byte that cannot be listed", EditFileBuilder::type1("PROG", 0x1B).line("X").sectors(), 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckStatus status = check(c.run);
        // The streamed message is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(status.errors.empty()) << status.errors.front();
        EXPECT_TRUE(status.warnings.empty());
        EXPECT_FALSE(status.failed);
        EXPECT_EQ(status.lastsec, c.lastsec);
    }
}

TEST(EditCheck, EachErrorEndsTheCheck) {
    using Patch = std::function<void(std::vector<Sector>&)>;
    struct Case {
        const char* what;
        std::vector<Sector> run;
        Patch patch;
        std::string error;
        long lastsec;
    };
    // For cases whose run is already malformed as built.
    const Patch none = [](std::vector<Sector>&) {};
    // One error stops the check: errors holds exactly that message, failed is set, and lastsec is
    // the sector before the failing one, 100 for a fault in run[1]. In the lower-case case the
    // control byte is reported in lower-case hex, and the bad sequence byte set with it is never
    // reported.
    const std::vector<Case> cases = {
        {"an empty run", {}, none, "this is a null file", 99},
        {"a trailer first, form not yet known", EditFileBuilder::type1("P").sectors(),
         [](std::vector<Sector>& run) { run.erase(run.begin()); }, "first sector was trailer record", 99},
        {"type1 without the end byte", EditFileBuilder::type1("P").line("X").withoutEndByte().sectors(), none,
         "sector 101: end byte 0x03 not seen before the trailer record", 100},
        {"type1 with the end byte one sector early", EditFileBuilder::type1("P").line(std::string(300, 'L')).sectors(),
         [](std::vector<Sector>& run) { run[0][100] = 0x03; },
         "sector 101: end byte \\03 byte seen; expected trailer record next", 100},
        {"type2 with the end byte one sector early", twoSectorFile(),
         [](std::vector<Sector>& run) { run[0][255] = 0x03; },
         "sector 101: end byte \\03 byte seen; expected trailer record next", 100},
        {"control byte 0x82", twoSectorFile(), [](std::vector<Sector>& run) { run[1][0] = 0x82; },
         "sector 101 started with unexpected control byte 0x82; expected 0x81", 100},
        {"control byte in lower case, sequence not examined", twoSectorFile(),
         [](std::vector<Sector>& run) { run[0][0] = 0x8B, run[0][1] = 0x02; },
         "sector 100 started with unexpected control byte 0x8b; expected 0x81", 99},
        {"sequence byte 0x0a", twoSectorFile(), [](std::vector<Sector>& run) { run[1][1] = 0x0A; },
         "sector 101 started with unexpected sector sequence byte 0x0a; expected 0x01", 100},
        {"no 0xBE at byte 128", twoSectorFile(), [](std::vector<Sector>& run) { run[1][128] = 0xBD; },
         "sector 101: expected to see four strings of 62 bytes each", 100},
        {"no 0xBE at byte 2", twoSectorFile(), [](std::vector<Sector>& run) { run[0][2] = 0x00; },
         "sector 100: expected to see four strings of 62 bytes each", 99},
        {"byte 254 is not 0xFD", twoSectorFile(), [](std::vector<Sector>& run) { run[1][254] = 0xFE; },
         "sector 101: end of block byte was 0xfe (expected 0xfd)", 100},
        {"no file name", twoSectorFile(), [](std::vector<Sector>& run) { putString(run[0], 0, "*FILE: "); },
         "sector 100: first line didn't contain the filename", 99},
    };
    // Each case is copied so that its patch can change the run while the table stays const.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        c.patch(c.run);
        const CheckStatus status = check(c.run);
        EXPECT_EQ(status.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(status.warnings.empty());
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.lastsec, c.lastsec);
    }
}

TEST(EditListing, Type1LinesRunAcrossStringsAndSectors) {
    const std::string longLine(300, 'L');
    std::vector<Sector> file = EditFileBuilder::type1("PROG")
                                   .line("FIRST")
                                   .line("A\tB")
                                   .line(longLine)
                                   .line("\xA0\x80\x1F")
                                   .text("OPEN")
                                   .sectors();
    // The 300-byte line runs across strings and into a second text sector, three sectors in all.
    ASSERT_EQ(file.size(), 3u);
    const std::vector<std::string> expected = {
        "* FILE = PROG" + std::string(11, ' '), "FIRST", "A\tB", longLine, "\\A0\xC2\x80\\1F", "OPEN",
    };
    EXPECT_EQ(list(file), expected);

    // Nothing after the end byte is listed: neither the rest of its string
    // nor the strings after it in the sector.
    const auto endByte = std::find(file[1].begin(), file[1].end(), 0x03);
    ASSERT_LT(endByte - file[1].begin(), 128);
    // Fills up to byte 253, leaving the end-of-block byte at 254 and byte 255 as built.
    std::fill(endByte + 1, file[1].begin() + 253, 'Q');
    EXPECT_EQ(list(file), expected);

    // The header line always ends the first listed line, whatever its last byte.
    file[0][3 + 2 + 0x16] = 'Z';
    EXPECT_EQ(list(file)[0], "* FILE = PROG" + std::string(10, ' ') + "Z");
    EXPECT_EQ(list(file)[1], "FIRST");
}

TEST(EditListing, Type2StringsAreLines) {
    const std::vector<Sector> file = EditFileBuilder::type2("NOTES")
                                         .line("A\xA0" "B")
                                         .line("C\xA0 ")
                                         .line("")
                                         .line("X\x1EY\x09Z")
                                         .line(std::string(62, 'W'))
                                         .line("END")
                                         .sectors();
    ASSERT_EQ(file.size(), 3u);
    // In this form 0xA0 shows as a tab, a trailing 0xA0 and space are dropped, 0x1E and even 0x09
    // are escaped, and a full 62-byte string is one whole line.
    EXPECT_EQ(list(file), (std::vector<std::string>{
                              "*FILE = NOTES", "A\tB", "C", "", "X\\1EY\\09Z", std::string(62, 'W'), "END",
                          }));
    // A file without the end byte lists every string, blank ones as empty lines.
    const std::vector<Sector> open = EditFileBuilder::type2("NOTES").line("ONE").withoutEndByte().sectors();
    // The name and ONE take two of the sector's four strings; the other two are blank and appear
    // as two empty lines.
    EXPECT_EQ(list(open), (std::vector<std::string>{"*FILE = NOTES", "ONE", "", ""}));
}

TEST(EditListing, AFirstSectorThatCannotBeListedPrintsItsDiagnostic) {
    Sector noName = EditFileBuilder::type2("X").line("TEXT").sectors()[0];
    // Without the leading '*', the first line is not taken as naming the file.
    putString(noName, 0, "FILE = X");
    struct Case {
        const char* what;
        std::vector<Sector> run;
        std::string printed;
        std::size_t lines;
    };
    // Type1 offset bytes from 0x16 to 0x1A list; 0x15 and 0x1B print the diagnostic and list
    // nothing. A trailer alone or an empty run lists nothing and prints nothing.
    const std::vector<Case> cases = {
        {"no file name", {noName}, "sector 0: first line didn't contain the filename\n", 0},
        {"offset byte 0x1b", EditFileBuilder::type1("PROG", 0x1B).line("TEXT").sectors(),
         "relative sector 0:  first line of file started with 0x02 0x01 0x1b  (expected 0x02 0x01 (0x16..0x1a))\n",
         0},
        {"offset byte 0x15", EditFileBuilder::type1("PROG", 0x15).line("TEXT").sectors(),
         "relative sector 0:  first line of file started with 0x02 0x01 0x15  (expected 0x02 0x01 (0x16..0x1a))\n",
         0},
        {"offset byte 0x1a lists", EditFileBuilder::type1("PROG", 0x1A).line("TEXT").sectors(), "", 2},
        {"a trailer first lists nothing, silently", {EditFileBuilder::type2("X").sectors().back()}, "", 0},
        {"an empty run", {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollectedMessages said;
        EXPECT_EQ(list(c.run, &said).size(), c.lines);
        EXPECT_EQ(textOf(said), c.printed);
    }
}

TEST(EditListing, OneBlockListsNothing) {
    const std::vector<Sector> file = EditFileBuilder::type2("NOTES").line("ONE").sectors();
    // A single block lists nothing yet reports done, so lines come only from listBlocks.
    const BlockListing listing = ZarnHandler_edit().listOneBlock(file[0], Options{});
    EXPECT_TRUE(listing.done);
    EXPECT_TRUE(listing.lines.empty());
}

TEST(EditOrData, TheFirstDataFileHandlerWhoseCheckPassesDecides) {
    // Four 62-byte strings per sector: the layout of an EDIT sector.
    auto fourStrings = [](std::string_view first) {
        DataFileBuilder builder;
        builder.string(first).string(std::string(62, 'b')).string(std::string(62, 'c')).string(std::string(62, 'd'));
        return builder.endOfData().sectors();
    };
    std::vector<Sector> endByteEarly = twoSectorFile();
    endByteEarly[0][255] = 0x03;
    std::vector<Sector> badEndOfBlock = twoSectorFile();
    badEndOfBlock[0][254] = 0xFE;

    struct Case {
        const char* what;
        std::vector<Sector> run;
        std::string acceptedBy;
    };
    // An EDIT layout goes to edit only when its first string names a file; an early end byte or a
    // type1 file without one falls to the data handler, and a bad end-of-block byte is rejected by
    // every data-file handler.
    const std::vector<Case> cases = {
        {"a type1 EDIT file", EditFileBuilder::type1("PROG").line("10 REM").sectors(), "edit"},
        {"a type2 EDIT file", twoSectorFile(), "edit"},
        {"EDIT layout without a file name", fourStrings(std::string(62, 'a')), "data"},
        {"EDIT layout naming a file", fourStrings("*FILE = X" + std::string(62 - 9, ' ')), "edit"},
        {"numbers", DataFileBuilder().number(1.0).number(2.0).endOfData().sectors(), "data"},
        {"a logical record of two sectors",
         DataFileBuilder().string(std::string(124, 's')).string(std::string(124, 't')).endOfData().sectors(), "data"},
        {"an end byte before the last text sector", endByteEarly, "data"},
        {"a type1 file without the end byte", EditFileBuilder::type1("P").line("X").withoutEndByte().sectors(), "data"},
        {"byte 254 not 0xFD", badEndOfBlock, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string accepted = "none";
        Options opts;
        opts.sector = 300;
        // Only handlers of file type "D " take part, in the order handlers() gives; the first
        // whose check reports no errors names the result, and "none" stays if none does.
        for (ZarnHandler_base* handler : handlers()) {
            if (handler->fileType() != "D ") continue;
            // Acceptance rests on an empty error list alone; warnings and the failed flag are not
            // consulted.
            if (handler->checkBlocks(viewsOf(c.run), opts).errors.empty()) {
                accepted = handler->name();
                break;
            }
        }
        EXPECT_EQ(accepted, c.acceptedBy);
    }
}

// The data file handler: logical records, the values of a sector, and the
// value-by-value listing.
#include <gtest/gtest.h>

#include <memory>

#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "handlers/zarnHandler_data.h"

namespace {

// Every check runs on a fresh handler with `opts.sector` set to `start`, so the sector numbers in
// its messages and in `lastsec` count from `start`. For example, a failure in the first sector of
// a run at 100 reports "sector 100" and `lastsec` 99.
CheckStatus check(const SectorList& run, long start = 100) {
    ZarnHandler_data handler;
    Options opts;
    opts.sector = start;
    return handler.checkBlocks(run, opts);
}

// Lists a whole run with the same numbering as `check`, passing read-only views of the sectors.
std::vector<std::string> list(const std::vector<Sector>& run, long start = 100) {
    ZarnHandler_data handler;
    Options opts;
    opts.sector = start;
    return handler.listBlocks(viewsOf(run), opts);
}

// A data sector with the given control and sequence bytes and, from byte 2 on,
// the given bytes; the rest is 0x00.
Sector dataSector(Byte control, Byte sequence, const Bytes& values = {0xFD}) {
    // Zero-initialised, so every byte after the copied values is 0x00 and no terminator appears
    // unless the caller gives one.
    Sector sector{};
    sector[0] = control;
    sector[1] = sequence;
    std::copy(values.begin(), values.end(), sector.begin() + 2);
    return sector;
}

// Values that fill the sector from byte 2 up to `offset`: strings of at most 123
// bytes, since the lister takes SOV 0xFC (124 bytes) as the end of the values.
Bytes fillTo(std::size_t offset) {
    // Each string costs one length byte plus n bytes, which is why n is capped at `offset - at -
    // 1`. For example, fillTo(255) lays out 123, 123 and 4 bytes of 'x', ending with `at` at 255.
    // The next value a caller appends therefore starts exactly at byte `offset`.
    Bytes bytes;
    for (std::size_t at = 2; at < offset;) {
        const std::size_t n = std::min<std::size_t>(123, offset - at - 1);
        bytes.push_back(static_cast<Byte>(0x80 + n));
        bytes.insert(bytes.end(), n, 'x');
        at += 1 + n;
    }
    return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A number value: SOV 0x08 followed by eight bytes, nine bytes in all. Listed, it reads "
// 1.000000000000+00".
const Bytes kNumberOne = {0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

TEST(DataCheck, LogicalRecordsOfOneAndSeveralSectorsThenTheMarker) {
    DataFileBuilder builder;
    builder.number(1.5).string("ONE").endRecord();
    for (int i = 0; i < 5; ++i) builder.string(std::string(100, static_cast<char>('a' + i)));
    builder.endOfData();
    const std::vector<Sector> file = builder.sectors();
    ASSERT_EQ(file.size(), 5u);
    // A record that goes on into the next sector has control 0x82; its last sector has 0x81. The
    // sequence byte counts the sectors of one logical record from 1, so record 1 reads 1, 2, 3.
    const std::vector<std::pair<Byte, Byte>> controls = {{0x81, 1}, {0x82, 1}, {0x82, 2}, {0x81, 3}};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(file[i][0], controls[i].first);
        EXPECT_EQ(file[i][1], controls[i].second);
    }
    EXPECT_EQ(file[4][0], 0xA0);

    const CheckStatus status = check(viewsOf(file));
    EXPECT_FALSE(status.failed);
    EXPECT_TRUE(status.errors.empty());
    EXPECT_TRUE(status.warnings.empty());
    // `lastsec` is `start` plus the index of the last sector walked, here the marker at index 4.
    EXPECT_EQ(status.lastsec, 104);

    const std::vector<std::string> listing = list(file);
    const std::vector<std::string> expected = {
        "### Logical Record 0", " 1.500000000000+00", "\"ONE\"", "### Logical Record 1",
        "\"" + std::string(100, 'a') + "\"", "\"" + std::string(100, 'b') + "\"",
        "\"" + std::string(100, 'c') + "\"", "\"" + std::string(100, 'd') + "\"",
        "\"" + std::string(100, 'e') + "\"",
    };
    EXPECT_EQ(listing, expected);
}

TEST(DataCheck, ControlAndSequenceBytes) {
    struct Case {
        const char* what;
        std::vector<Sector> run;
        std::vector<std::string> errors;
        long lastsec;
    };
    // The marker holds no values and no 0xFD. The cases show that the walk never looks at the
    // marker's values or at anything after it.
    const Sector marker = dataSector(0xA0, 0x00, {});
    const Sector garbage = dataSector(0x00, 0x00, {0x07});
    const std::vector<Case> cases = {
        {"an empty run", {}, {}, 100},
        {"only the marker", {marker}, {}, 100},
        {"nothing after the marker is examined", {dataSector(0x81, 1), marker, garbage}, {}, 101},
        {"a run ending inside a logical record", {dataSector(0x82, 1), dataSector(0x82, 2)}, {}, 101},
        {"first sector with sequence byte 2", {dataSector(0x81, 2)}, {"sector 100 has bad control bytes 0x8102"}, 99},
        {"not a data sector", {dataSector(0x20, 0xFE)}, {"sector 100 has bad control bytes 0x20fe"}, 99},
        {"a sequence byte skipped", {dataSector(0x82, 1), dataSector(0x81, 3)},
         {"sector 101 expected to have sequence number 0x02, got 0x03"}, 100},
        {"the sequence shown in lower case", {dataSector(0x82, 1), dataSector(0x82, 2), dataSector(0x81, 0x1A)},
         {"sector 102 expected to have sequence number 0x03, got 0x1a"}, 101},
        {"a new record inside one", {dataSector(0x81, 1), dataSector(0x82, 1), dataSector(0x81, 1)},
         {"sector 102 expected to have sequence number 0x02, got 0x01"}, 101},
        {"a marker inside a record, right sequence byte", {dataSector(0x82, 1), dataSector(0xA0, 2)},
         {"sector 101 has bad control bytes 0xa002"}, 100},
        {"a marker inside a record, wrong sequence byte", {dataSector(0x82, 1), dataSector(0xA0, 5)},
         {"sector 101 expected to have sequence number 0x02, got 0x05"}, 100},
        {"the walk ends at the first error", {dataSector(0x81, 2), garbage}, {"sector 100 has bad control bytes 0x8102"},
         99},
    };
    // `lastsec` stops one sector before the failing one; for example, an error at 101 leaves 100.
    // Control and sequence bytes are shown as four lower-case hex digits, such as 0x8102.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckStatus status = check(viewsOf(c.run));
        EXPECT_EQ(status.errors, c.errors);
        EXPECT_TRUE(status.warnings.empty());
        EXPECT_EQ(status.failed, !c.errors.empty());
        EXPECT_EQ(status.lastsec, c.lastsec);
    }
}

TEST(DataCheck, ValuesOfOneSector) {
    // Each case is SOV 0x08, eight number bytes and a 0xFD terminator; the case names say which
    // digit or sign each one exercises.
    const Bytes badExponent = {0x08, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD};
    const Bytes badSign = {0x08, 0x9A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD};
    const Bytes negatives = {0x08, 0x92, 0x12, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD};
    const Bytes badDigit = {0x08, 0x00, 0x01, 0x00, 0x5C, 0x00, 0x00, 0x00, 0x00, 0xFD};
    const Bytes badFirstDigit = {0x08, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD};
    struct Case {
        const char* what;
        Bytes values;
        std::string error;  // empty: the sector passes
    };
    // The bounds are traced through `fillTo`. A number starting at byte 246 takes bytes 246 to 254
    // and leaves byte 255 for 0xFD, while one starting at 247 is refused. The 55-byte string at
    // 200 would run through byte 255. The checker takes SOV 0xFC as a 124-byte string, though the
    // lister stops at it.
    const std::vector<Case> cases = {
        {"no values", {0xFD}, ""},
        {"an empty string", {0x80, 0xFD}, ""},
        {"a number at byte 246 ends at 254", concat(fillTo(246), concat(kNumberOne, {0xFD})), ""},
        {"a number at byte 247 does not fit", concat(fillTo(247), kNumberOne),
         "sector 100, SOV indicates a number, but there aren't enough bytes left in the sector"},
        {"a string ending at byte 254", concat(fillTo(255), {0xFD}), ""},
        {"a string one byte too long", concat(fillTo(200), concat({0x80 + 55}, Bytes(55, 'y'))),
         "sector 100; SOV indicates string length that doesn't fit in sector"},
        {"SOV 0xFC is a 124-byte string", concat(concat({0xFC}, Bytes(124, 'z')), {0xFD}), ""},
        {"exponent units digit 10", badExponent, "sector 100, fp value has non-BCD digits"},
        {"exponent units digit 10 with both signs", badSign, "sector 100, fp value has non-BCD digits"},
        {"both signs negative", negatives, ""},
        {"a mantissa digit 12", badDigit, "sector 100, fp value has non-BCD digits"},
        {"a first mantissa digit 11", badFirstDigit, "sector 100, fp value has non-BCD digits"},
        {"SOV 0x07", {0x07, 0xFD}, "sector 100, unexpected SOV value of 0x07"},
        {"SOV shown in upper case", {0x81, 'A', 0x7B, 0xFD}, "sector 100, unexpected SOV value of 0x7B"},
        {"SOV 0x00", {0x00}, "sector 100, unexpected SOV value of 0x00"},
        {"0xFE in place of the terminator", {0x81, 'A', 0xFE}, "sector 100 doesn't contain 0xFD terminator"},
        {"values up to byte 254 and no terminator at 255", fillTo(255), "sector 100 doesn't contain 0xFD terminator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sector of its own allocation: a read past byte 255 is caught by the address sanitizer.
        auto sector = std::make_unique<Sector>(dataSector(0x81, 1, c.values));
        const CheckStatus status = check(SectorList{SectorView(*sector)});
        // A passing sector leaves no errors and `lastsec` 100; a failing one yields exactly that
        // one message and `lastsec` 99.
        EXPECT_EQ(status.errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_EQ(status.lastsec, c.error.empty() ? 100 : 99);
    }
}

TEST(DataListing, NumberText) {
    const std::vector<std::pair<std::array<Byte, 8>, std::string>> raw = {
        {{0x00, 0x01, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00}, " 1.500000000000+00"},
        {{0x92, 0x12, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00}, "-2.500000000000-12"},
        {{0x45, 0x37, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12}, " 7.123456789012+35"},
        // Digits that are not BCD still show, as hexadecimal.
        {{0x00, 0x01, 0xAB, 0x00, 0x00, 0x00, 0x00, 0x00}, " 1.AB0000000000+00"},
    };
    // The expected text has a sign column (a blank or '-'), one digit, a point, twelve digits,
    // then a signed two-digit exponent.
    for (const auto& [bytes, text] : raw) EXPECT_EQ(dataNumberText(bytes), text);

    // The same form built from decimal values, through the listing.
    const std::vector<std::pair<std::string, std::string>> decimals = {
        {"1.5", " 1.500000000000+00"},          {"-2.5E-12", "-2.500000000000-12"},
        {"0", " 0.000000000000+00"},            {"-0.00042", "-4.200000000000-04"},
        {"123456.789", " 1.234567890000+05"},   {"9.999999999999E99", " 9.999999999999+99"},
        {"1234567890123", " 1.234567890123+12"},
    };
    // All the values go into one logical record, so the listing is a single heading followed by
    // one line per value, in the order they were added. The last value comes from the double
    // overload, -0.125.
    DataFileBuilder builder;
    std::vector<std::string> expected = {"### Logical Record 0"};
    for (const auto& [decimal, text] : decimals) {
        builder.number(decimal);
        expected.push_back(text);
    }
    builder.number(-0.125).endOfData();
    expected.push_back("-1.250000000000-01");
    EXPECT_EQ(list(builder.sectors()), expected);
}

TEST(DataListing, StringsAndTheLinesForValuesThatCannotBeListed) {
    struct Case {
        const char* what;
        Bytes values;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"an empty string", {0x80, 0xFD}, {"\"\""}},
        {"a control byte escaped", {0x83, 'A', 0x0D, 'B', 0xFD}, {"\"A\\0DB\""}},
        {"quote and backslash copied, 0x7F shown, 0x80 escaped", {0x84, '"', '\\', 0x7F, 0x80, 0xFD},
         {"\"\"\\\x7F\\80\""}},
        {"SOV 0xFC ends the values", {0x81, 'A', 0xFC, 0x81, 'B', 0xFD}, {"\"A\""}},
        {"an unexpected SOV ends the sector", {0x81, 'A', 0x07, 0x81, 'B', 0xFD},
         {"\"A\"", "Unexpected SOV value of 0x07"}},
        {"an unexpected SOV in upper case", {0x7B}, {"Unexpected SOV value of 0x7B"}},
        {"a number that does not fit", concat(fillTo(247), kNumberOne),
         {"# SOV indicates a number, but there aren't enough bytes left in the sector"}},
        {"a string that does not fit", concat(fillTo(200), concat({0x80 + 55}, Bytes(55, 'y'))),
         {"# SOV indicates string length that doesn't fit in sector"}},
        {"values run to byte 254", concat(fillTo(246), kNumberOne), {" 1.000000000000+00"}},
    };
    ZarnHandler_data handler;
    // The expected lines show the escaping rules. Bytes below 0x20 and from 0x80 up become a
    // backslash and two upper-case hex digits. A quote, a backslash and 0x7F are copied as they
    // are. An unexpected SOV prints a line and drops the rest of the sector. A value that does not
    // fit prints a line beginning with "#".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sector = std::make_unique<Sector>(dataSector(0x81, 1, c.values));
        const BlockListing listing = handler.listOneBlock(*sector, Options{});
        // A sector with control 0x81 never ends the listing, whatever its values.
        EXPECT_FALSE(listing.done);
        // Values laid out by fillTo list first; only the lines after them matter here.
        ASSERT_GE(listing.lines.size(), c.lines.size());
        const std::vector<std::string> tail(listing.lines.end() - static_cast<std::ptrdiff_t>(c.lines.size()),
                                            listing.lines.end());
        EXPECT_EQ(tail, c.lines);
    }
    // A control byte of 0xB3 ends the listing with no lines, even though the sector holds a
    // string.
    const BlockListing marker = handler.listOneBlock(dataSector(0xB3, 1, {0x81, 'A', 0xFD}), Options{});
    EXPECT_TRUE(marker.done);
    EXPECT_TRUE(marker.lines.empty());
}

TEST(DataListing, TheListingGoesOnAfterASectorsLastLineAndStopsAtABadHeader) {
    const std::vector<Sector> file = {
        dataSector(0x81, 1, {0x07}),
        dataSector(0x81, 1, {0x81, 'B', 0xFD}),
        dataSector(0x01, 1, {0x81, 'C', 0xFD}),
        dataSector(0x81, 1, {0x81, 'D', 0xFD}),
    };
    // Each 0x81 sector opens a new logical record heading, even after a sector whose values
    // stopped early. The bad header names the sector by its position in the run (2), not by the
    // start of 500, and nothing after it is listed, so "D" never appears.
    EXPECT_EQ(list(file, 500), (std::vector<std::string>{
                                   "### Logical Record 0",
                                   "Unexpected SOV value of 0x07",
                                   "### Logical Record 1",
                                   "\"B\"",
                                   "Sector 2 of data file has bad header byte 0x01",
                               }));
}

TEST(DataListing, AMarkerWithSequenceByteOneGetsAHeadingAndEndsTheListing) {
    const std::vector<Sector> file = {
        dataSector(0x82, 1, {0x81, 'A', 0xFD}),
        dataSector(0x81, 2, {0x81, 'B', 0xFD}),
        dataSector(0xA0, 1, {0x81, 'C', 0xFD}),
        dataSector(0x81, 1, {0x81, 'D', 0xFD}),
    };
    // The 0xA0 sector with sequence byte 1 gets its own heading but none of its values, and the
    // sector after it is not listed. An empty run lists nothing, not even a heading.
    EXPECT_EQ(list(file), (std::vector<std::string>{"### Logical Record 0", "\"A\"", "\"B\"",
                                                    "### Logical Record 1"}));
    EXPECT_TRUE(list({}).empty());
}

TEST(DataListing, AnEditSectorIsARecordOfFourStrings) {
    // An edit sector passes the data checker and lists as four strings of 62 bytes. The second
    // string is "HELLO", the byte 0x03 and 56 blanks: 62 bytes, although the escape "\03" takes
    // three characters in the text.
    const std::vector<Sector> edit = EditFileBuilder::type2("NOTES").line("HELLO").sectors();
    EXPECT_FALSE(check(viewsOf(edit)).failed);
    EXPECT_EQ(list(edit), (std::vector<std::string>{
                              "### Logical Record 0",
                              "\"*FILE = NOTES" + std::string(62 - 13, ' ') + "\"",
                              "\"HELLO\\03" + std::string(62 - 6, ' ') + "\"",
                              "\"" + std::string(62, ' ') + "\"",
                              "\"" + std::string(62, ' ') + "\"",
                          }));
}

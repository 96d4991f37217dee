// The BASIC lister: program records back into source lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "handlers/zarnHandler_basic.h"

namespace {

using Lines = std::vector<std::string>;

// A record holding `bytes` from byte 0; the rest of the sector is `fill`.
Sector record(std::vector<Byte> bytes, Byte fill = 0x00) {
    Sector s;
    s.fill(fill);
    std::copy(bytes.begin(), bytes.end(), s.begin());
    return s;
}

// A body record with one line numbered 10 whose text is `text`.
Sector oneLine(std::vector<Byte> text) {
    std::vector<Byte> bytes = {0x00, 0xFF, 0x00, 0x10};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), {0x0D, 0x00, 0x00, 0xFD});
    return record(bytes);
}

}  // namespace

TEST(BasicLister, WorkedExampleListsTwoLines) {
    const Sector s = record({0x00, 0xFF, 0x00, 0x10, 0x20, 0xA0, 0x22, 0x41, 0xA0, 0x22, 0x3A, 0xA2, 0x48,
                             0xA0, 0x3A, 0x58, 0x0D, 0x00, 0x00, 0xFF, 0x01, 0x20, 0x20, 0xD8, 0x23, 0x23,
                             0xA0, 0x3A, 0x96, 0x0D, 0x00, 0x00, 0xFF, 0x00, 0x30, 0x20, 0x96, 0xFD});
    EXPECT_EQ(listProgramRecord(s, 7), (Lines{"10 PRINT \"A\\A0\":REM H\\A0:X", "120 %##\\A0:\\96"}));
}

TEST(BasicLister, StatesDecideBetweenKeywordAndEscape) {
    struct Case {
        std::vector<Byte> text;
        std::string listed;
    };
    const Case cases[] = {
        {{0xFC, 0x22, 0xFC, 0x22, 0xA2, 0xFC, 0x3A, 0xD8, 0xFC}, "10\\FC\"\\FC\"REM \\FC:%\\FC"},
        // A remark ends at its colon; keywords after it are expanded again.
        {{0xA2, 0x41, 0x22, 0x3A, 0xA0}, "10REM A\":PRINT "},
        // A colon inside a string or an image statement changes nothing.
        {{0x22, 0x3A, 0xA0, 0x22, 0xA0}, "10\":\\A0\"PRINT "},
        {{0xD8, 0x22, 0x3A, 0x22, 0xA0, 0xA2}, "10%\":\"\\A0\\A2"},
        // Control characters are copied as they stand.
        {{0x01, 0x09, 0x7F}, "10\x01\t\x7F"},
        // 0xFF is a line number in every state; its nibbles are not validated.
        {{0x22, 0xFF, 0x00, 0x07, ',', 0xFF, 0x12, 0x34, ',', 0xFF, 0x0A, 0x00, ',', 0xFF, 0xFF, 0xFF},
         "10\"7,1234,1000,16665"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listProgramRecord(oneLine(c.text), 0), (Lines{c.listed}));
    }
}

TEST(BasicLister, TokenTableTexts) {
    const std::pair<int, std::string_view> entries[] = {
        {0x80, "LIST "},  {0x8D, "TEMP"}, {0x8F, "TAPE "}, {0xA2, "REM "},    {0xA4, "PLOT "}, {0xAF, "PLOT "},
        {0xB6, "R "},     {0xBF, "DC "},  {0xC0, "FN"},    {0xC3, "COS("},    {0xD1, "COS("},  {0xC7, "SIN("},
        {0xD0, "SIN("},   {0xCA, "TAN("}, {0xCF, "TAN("},  {0xCC, "#PI"},     {0xD6, "RE"},    {0xD8, "%"},
        {0xDF, "POS("},   {0xE0, "LS="},  {0xEA, "$"},     {0xF2, " ELSE "},  {0xF6, "HEXOF("}, {0xFB, "TIME"},
        {0x00, ""},       {0x22, ""},     {0x7F, ""},      {0xFC, ""},        {0xFF, ""},
    };
    for (const auto& [code, text] : entries) EXPECT_EQ(token[code], text) << code;
}

TEST(BasicLister, LineBoundaries) {
    // 0x0D ends the line whatever the two bytes after it hold, and ends a string too.
    EXPECT_EQ(listProgramRecord(record({0x00, 0xFF, 0x00, 0x10, 0x22, 0x41, 0x0D, 0x07, 0x07, 0xFF, 0x00, 0x20,
                                        0xA0, 0x0D, 0x00, 0x00, 0xFD}),
                                0),
              (Lines{"10\"A", "20PRINT "}));
    // A trailer is decoded like a body record; its 0xFE ends the scan.
    EXPECT_EQ(listProgramRecord(record({0x30, 0xFF, 0x00, 0x05, 0x96, 0x0D, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x06,
                                        0x0D, 0x00, 0x00}),
                                0),
              (Lines{"5END "}));
    // Without an end of line nothing is listed, however long the text.
    EXPECT_EQ(listProgramRecord(record({0x00, 0xFF, 0x00, 0x10}, 0x41), 0), Lines{});
    // A line number token in the last two bytes reads no byte past the sector.
    Sector tail = record({0x00}, 0x20);
    tail[253] = 0xFF;
    EXPECT_EQ(listProgramRecord(tail, 0), Lines{});
    tail[253] = 0x20;
    tail[254] = 0xFF;
    EXPECT_EQ(listProgramRecord(tail, 0), Lines{});
}

TEST(BasicLister, HeaderAndNonProgramRecords) {
    EXPECT_EQ(listProgramRecord(record({0x40, 'P', 'R', 'O', 'G', ' ', ' ', ' ', ' ', 0xFD}), 120),
              (Lines{"# Sector 120, program filename = 'PROG'"}));
    EXPECT_EQ(listProgramRecord(record({0x50, 'A', 0x01, 'B', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD}), 3),
              (Lines{"# Sector 3, program filename = 'A\\01B'"}));
    // The header bit without the data bit counts, whatever the trailer bit says.
    EXPECT_EQ(listProgramRecord(record({0x60, 'X', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0xFD}), 9),
              (Lines{"# Sector 9, program filename = 'X'"}));
    for (Byte control : {0x81, 0xC0, 0xA1}) {
        EXPECT_EQ(listProgramRecord(record({control, 0xFF, 0x00, 0x10, 0x0D, 0x00, 0x00, 0xFD}), 42),
                  (Lines{"# 42 doesn't look like a program record"}));
    }
}

TEST(BasicLister, ListOneBlock) {
    ZarnHandler_basic basic;
    Options opts;
    opts.sector = 50;

    const BlockListing end = basic.listOneBlock(record({0xA0, 0xFF, 0x00, 0x10, 0x0D, 0x00, 0x00, 0xFD}), opts);
    EXPECT_TRUE(end.done);
    EXPECT_TRUE(end.lines.empty());

    const Sector data = record({0xA1});
    EXPECT_EQ(basic.listOneBlock(data, opts).lines, (Lines{"# 50 doesn't look like a program record"}));
    opts.secnum = 61;
    const BlockListing listing = basic.listOneBlock(data, opts);
    EXPECT_FALSE(listing.done);
    EXPECT_EQ(listing.lines, (Lines{"# 61 doesn't look like a program record"}));

    // Laid out at width 78: each statement on its own line; header lines unchanged.
    opts.prettyprint = true;
    EXPECT_EQ(basic.listOneBlock(oneLine({0x20, 0xA0, 0x58, 0x3A, 0x96}), opts).lines,
              (Lines{"0010 PRINT X", "   : END "}));
    EXPECT_EQ(basic.listOneBlock(record({0x40, 'P', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0xFD}), opts).lines,
              (Lines{"# Sector 61, program filename = 'P'"}));
    std::vector<Byte> text(92, 'A');
    text[0] = 0x20;
    text[1] = 0xA2;
    EXPECT_EQ(basic.listOneBlock(oneLine(text), opts).lines,
              (Lines{"0010 REM " + std::string(69, 'A'), "     " + std::string(21, 'A')}));
}

TEST(BasicLister, ListBlocksNumbersEachSectorAndStopsAtTheEndMark) {
    ZarnHandler_basic basic;
    const Sector header = record({0x40, 'P', 'R', 'O', 'G', ' ', ' ', ' ', ' ', 0xFD});
    const Sector body = oneLine({0x20, 0x96});
    const Sector data = record({0x81});
    const Sector endMark = record({0xA0});
    Options opts;
    opts.sector = 100;
    EXPECT_EQ(basic.listBlocks({header, body, data, body, endMark, body}, opts),
              (Lines{"# Sector 100, program filename = 'PROG'", "10 END ", "# 102 doesn't look like a program record",
                     "10 END "}));
}

// Arbitrary sectors never make the lister or the layout read past the sector,
// fail or loop; the one-line forms and the decoded lines keep their shape.
TEST(BasicLister, ArbitrarySectorsListSafely) {
    std::mt19937 random(20260515);
    // Bytes that steer the decoder, drawn often so that lines and states occur.
    const Byte steering[] = {0x0D, 0x00, 0xFF, 0x22, 0x3A, 0xA2, 0xD8, 0x20, 0xFD, 0xFE, 0xFC, 0x0A};
    const Byte controls[] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x81, 0xA0};
    ZarnHandler_basic basic;
    for (int round = 0; round < 600; ++round) {
        Sector s;
        for (Byte& b : s) {
            b = random() % 3 == 0 ? steering[random() % std::size(steering)] : static_cast<Byte>(random());
        }
        if (round % 2 == 0) s[0] = controls[random() % std::size(controls)];
        const Lines lines = listProgramRecord(s, round);
        if ((s[0] & 0xC0) == 0x40) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with("# Sector ")) << lines[0];
        } else if ((s[0] & 0x80) != 0) {
            EXPECT_EQ(lines, (Lines{"# " + std::to_string(round) + " doesn't look like a program record"}));
        } else {
            const auto ends = static_cast<std::size_t>(std::count(s.begin() + 1, s.begin() + 255, 0x0D));
            EXPECT_LE(lines.size(), ends);
            for (const std::string& line : lines) {
                for (char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
            }
        }
        Options opts;
        opts.prettyprint = true;
        const BlockListing listing = basic.listOneBlock(s, opts);
        EXPECT_EQ(listing.done, s[0] == 0xA0);
    }
}

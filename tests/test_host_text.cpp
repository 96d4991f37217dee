// Data files as CSV and EDIT files from text: the values and lines they give,
// what they refuse, and round trips through the listers.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compose/DataCsv.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/EditText.h"
#include "handlers/zarnHandler_data.h"
#include "handlers/zarnHandler_edit.h"

namespace {

using Lines = std::vector<std::string>;

// Each listing goes through a newly made handler with default options, so it has no starting
// sector.
Lines listData(const std::vector<Sector>& sectors) {
    return ZarnHandler_data().listBlocks(viewsOf(sectors), Options{});
}

Lines listEdit(const std::vector<Sector>& sectors) {
    return ZarnHandler_edit().listBlocks(viewsOf(sectors), Options{});
}

// Each line gets its own line break, as if the listing had been saved to a file and read back.
std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

// The byte-order mark and CRLF are accepted, and the blank line gives no record, so three rows
// give records 0 to 2. A quoted cell is always a string, even "101". An unquoted cell is a number
// when it parses as one, with its surrounding blanks trimmed ("  7 "), and a string otherwise ("x
// y"). An empty cell is an empty string, a doubled quote becomes one quote, and UTF-8 é is stored
// as its Latin-1 byte, listed as \E9. "-0" is stored as 0, and 12345678901230000 fits because its
// trailing zeros are not significant.
TEST(DataCsv, CellsBecomeValues) {
    const std::vector<Sector> sectors = dataFileFromCsv(
        "\xEF\xBB\xBF\"ADA, COUNTESS\",101,-2.5E-12\r\n"
        "\n"
        "\"101\",  7 ,x y,,\"say \"\"hi\"\"\",\"two\nlines\",\"caf\xC3\xA9\"\n"
        "0.0005,1e99,-0,12345678901230000\n");
    EXPECT_EQ(listData(sectors), (Lines{"### Logical Record 0", "\"ADA, COUNTESS\"", " 1.010000000000+02",
                                        "-2.500000000000-12", "### Logical Record 1", "\"101\"", " 7.000000000000+00",
                                        "\"x y\"", "\"\"", "\"say \"hi\"\"", "\"two\\0Alines\"", "\"caf\\E9\"",
                                        "### Logical Record 2", " 5.000000000000-04", " 1.000000000000+99",
                                        " 0.000000000000+00", " 1.234567890123+16"}));
    // The last sector is the end-of-data marker.
    EXPECT_EQ(sectors.back()[0], 0xA0);
    EXPECT_EQ(sectors.size(), 4u);
}

TEST(DataCsv, RefusesCellsWithTheirPlace) {
    struct Case {
        std::string csv;
        std::size_t row;
        std::size_t column;
        std::string reason;
    };
    const Case cases[] = {
        {"1,12345678901234\n", 1, 2, "12345678901234: more than 13 significant digits"},
        {"\"A\"\n1E100\n", 2, 1, "1E100: the exponent lies outside the format's -99 to 99"},
        {"0.1E-99\n", 1, 1, "0.1E-99: the exponent lies outside the format's -99 to 99"},
        {"\"" + std::string(124, 'A') + "\"\n", 1, 1,
         "a string of 124 characters is longer than the 123 a value holds"},
        {"A,\"\xE2\x82\xAC\"\n", 1, 2, "a character outside Latin-1 cannot be stored"},
        {"A,B\"C\n", 1, 2, "a double quote inside a cell that does not start with one"},
        {"\"A\"B\n", 1, 1, "text after the closing double quote of a cell"},
        {"1\n\"open\n", 2, 1, "a quoted cell has no closing double quote"},
    };
    for (const Case& c : cases) {
        try {
            dataFileFromCsv(c.csv);
            ADD_FAILURE() << "accepted " << c.csv;
        } catch (const CsvValueError& e) {
            EXPECT_EQ(e.what(), c.reason) << c.csv;
            EXPECT_EQ(e.row(), c.row) << c.csv;
            EXPECT_EQ(e.column(), c.column) << c.csv;
        }
    }
}

TEST(DataCsv, NumbersAreWrittenWithAllTheirDigits) {
    const std::pair<std::string, std::string> cases[] = {
        {"101", "101"},         {"-1", "-1"},
        {"7.5", "7.5"},         {"0.0005", "0.0005"},
        {"1234567890123", "1234567890123"}, {"1.234567890123E-7", "1.234567890123E-7"},
        {"1E16", "1E+16"},       {"-9.99E99", "-9.99E+99"},
        {"0", "0"},             {"0.1234567890123", "0.1234567890123"},
    };
    // Integers and short fractions are written plainly, and the others in E form with a signed
    // exponent (1E16 becomes 1E+16). Each text keeps every significant digit, so it parses back to
    // the same bytes.
    for (const auto& [written, expected] : cases) {
        EXPECT_EQ(exactNumberText(bcdNumber(std::string_view(written))), expected) << written;
    }
    // Forms that no text gives back: a digit above 9, a negative zero, an
    // unnormalised mantissa, an examined-free sign bit.
    const std::array<Byte, 8> refused[] = {
        {0x00, 0x01, 0x5A, 0, 0, 0, 0, 0}, {0x0A, 0x01, 0, 0, 0, 0, 0, 0}, {0x10, 0, 0, 0, 0, 0, 0, 0},
        {0x00, 0x00, 0x50, 0, 0, 0, 0, 0}, {0x40, 0x01, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& bytes : refused) EXPECT_EQ(exactNumberText(bytes), std::nullopt);
}

// Random records of strings (every Latin-1 byte, any length a value holds)
// and numbers, some spanning several sectors, come back as the same sectors.
TEST(DataCsv, RandomFilesComeBackExactly) {
    // A fixed seed, so a failing round comes back the same on every run.
    std::mt19937 random(1515);
    for (int round = 0; round < 200; ++round) {
        DataFileBuilder data;
        const int records = 1 + static_cast<int>(random() % 6);
        for (int r = 0; r < records; ++r) {
            // Every fifth round allows up to 40 values in a record, enough to make records span
            // several sectors.
            const int values = 1 + static_cast<int>(random() % (round % 5 == 0 ? 40 : 6));
            for (int v = 0; v < values; ++v) {
                if (random() % 2 == 0) {
                    // Any length from 0 up to the most a value holds, each byte drawn at random,
                    // so every Latin-1 byte turns up.
                    std::vector<Byte> bytes(random() % (kMaxDataString + 1));
                    for (Byte& b : bytes) b = static_cast<Byte>(random());
                    data.string(std::span<const Byte>(bytes));
                } else {
                    // Joining two random numbers gives enough digits to take a mantissa of 1 to 13
                    // of them. The exponent from -85 to 84 keeps the normalised exponent between
                    // -85 and 96, inside the format's range.
                    std::string digits = std::to_string(random() % 10000000) + std::to_string(random() % 1000000);
                    const std::string number = (random() % 2 ? "-" : "") + digits.substr(0, 1 + random() % 13) + "E" +
                                               std::to_string(static_cast<int>(random() % 170) - 85);
                    data.number(std::string_view(number));
                }
            }
            data.endRecord();
        }
        const std::vector<Sector> sectors = data.endOfData().sectors();
        // The 0 is the starting sector that csvFromDataFile uses to place its refusals; the round
        // trip must rebuild the sectors byte for byte.
        const std::string csv = csvFromDataFile(viewsOf(sectors), 0);
        ASSERT_EQ(dataFileFromCsv(csv), sectors) << csv;
    }
}

TEST(DataCsv, RefusesWhatCsvCannotCarry) {
    // Gives the refusal message, or "accepted"; the starting sector 40 is what shows up as "sector
    // 40" in the messages.
    const auto refusal = [](const std::vector<Sector>& sectors) -> std::string {
        try {
            csvFromDataFile(viewsOf(sectors), 40);
        } catch (const CsvExportError& e) {
            return e.what();
        }
        return "accepted";
    };
    std::vector<Sector> damaged = DataFileBuilder().number("1.5").endOfData().sectors();
    // The message places the fault at byte 2, where the value starts, not at byte 5, where the
    // digit was damaged.
    damaged[0][5] = 0x0A;
    EXPECT_EQ(refusal(damaged),
              "sector 40, byte 2: a number with a damaged digit or in an unusual form, which CSV cannot carry exactly");
    EXPECT_EQ(refusal(DataFileBuilder().endRecord().endOfData().sectors()),
              "logical record 0 holds no values, which a CSV row cannot show");
    EXPECT_EQ(refusal(DataFileBuilder().string("A").endRecord().sectors()), "the data has no end-of-data marker");
    std::vector<Sector> badSov = DataFileBuilder().string("A").endOfData().sectors();
    badSov[0][2] = 0x07;
    EXPECT_EQ(refusal(badSov), "sector 40, byte 2: a value that CSV cannot carry (SOV 0x07)");
}

TEST(EditText, PlainTextBecomesAType1File) {
    // CRLF ends a line, a tab stays in the line, and UTF-8 é becomes the byte 0xE9. The text \E9
    // is also read as that byte, while \41 stays as its three characters, so the line lists back
    // as it was written. The type1 header line is padded with blanks.
    const std::vector<Sector> sectors = editFileFromText("NOTES", "FIRST\tTAB\r\n\ncaf\xC3\xA9 \\E9 \\41\n");
    EXPECT_EQ(sectors, EditFileBuilder::type1("NOTES").line("FIRST\tTAB").line("").line("caf\xE9 \xE9 \\41").sectors());
    EXPECT_EQ(listEdit(sectors), (Lines{"* FILE = NOTES          ", "FIRST\tTAB", "", "caf\\E9 \\E9 \\41"}));
}

// What the lister shows of files of both forms is stored again as the same
// sectors, under the name given (which the header line always carries); a
// name's letters from 0x81 up are listed in the escape form there.
TEST(EditText, ListingsComeBackExactly) {
    // The 150-character line is far over the 62 that a type2 line holds, so it tests a type1 line
    // past that limit.
    const std::string longLine(150, 'x');
    const std::pair<std::string, std::vector<Sector>> files[] = {
        {"DOC", EditFileBuilder::type1("DOC").line("A\tB").line("\xA0\x01\x80").line(longLine).line("").sectors()},
        {"DOC", EditFileBuilder::type1("DOC", 0x1A).line("LAST").sectors()},
        {"DOC", EditFileBuilder::type2("DOC").line("ONE").line("\xA0TAB\x09").line(std::string(62, 'Z')).sectors()},
        {"DOC", EditFileBuilder::type2("DOC").line("END IN A STRING OF ITS OWN").line(std::string(62, 'Q')).sectors()},
        {"D\xC9J\xC0 VU", EditFileBuilder::type1("D\xC9J\xC0 VU").line("*FILE = X").sectors()},
        {"\xA0\xE9T\xE9\xE9", EditFileBuilder::type2("\xA0\xE9T\xE9\xE9").line("A").sectors()},
        // A backslash and hexadecimal digits in a name stand for themselves.
        {"\\0FILE", EditFileBuilder::type1("\\0FILE").line("X").sectors()},
        {"\\0F\\C9", EditFileBuilder::type2("\\0F\\C9").line("X").sectors()},
    };
    for (const auto& [name, file] : files) {
        const std::string text = joined(listEdit(file));
        EXPECT_EQ(editFileFromText(name, text), file) << text;
    }
    // The name argument, not the header text, names the rebuilt file. A type2 header is written
    // "*FILE =", without the blank after the asterisk that type1 has.
    const std::vector<Sector> renamed = editFileFromText("OTHER", joined(listEdit(files[2].second)));
    EXPECT_EQ(listEdit(renamed)[0], "*FILE = OTHER");
    // A header line of another name keeps its length.
    const std::vector<Sector> long1 = EditFileBuilder::type1("\xC9T\xC9", 0x1A).line("A").sectors();
    EXPECT_EQ(editFileFromText("OTHER", joined(listEdit(long1))), EditFileBuilder::type1("OTHER", 0x1A).line("A").sectors());
}

// A "type1" header line whose trailing blanks an editor has stripped is still
// the header line, of the shortest length; a longer text is a line of text.
TEST(EditText, AHeaderLineWithoutItsTrailingBlanksIsTheHeader) {
    // A header stripped of all or some of its trailing blanks, one naming another file, or one
    // ending in CR, is taken as the header. The name argument replaces the name in each.
    const std::vector<Sector> expected = EditFileBuilder::type1("NOTES").line("HELLO").sectors();
    for (const std::string header : {"* FILE = NOTES", "* FILE = NOTES   ", "* FILE = OLDNAME", "* FILE = NOTES\r"}) {
        EXPECT_EQ(editFileFromText("NOTES", header + "\nHELLO\n"), expected) << header;
    }
    // This longer header text is not taken as the header; it is kept as the file's first line of
    // text, before HELLO.
    EXPECT_EQ(editFileFromText("NOTES", "* FILE = NINE CHARS\nHELLO\n"),
              EditFileBuilder::type1("NOTES").line("* FILE = NINE CHARS").line("HELLO").sectors());
}

// A "type2" line is filled out with blanks, and its listing leaves out its
// trailing blanks and tabs: they are fill, and the end byte follows the last
// character.
TEST(EditText, Type2LinesEndAtTheirLastCharacter) {
    // The trailing blank and tab, the two trailing blanks after the 62 Zs, and the no-break space
    // (Latin-1 0xA0) are all dropped. So a line of 62 characters plus trailing blanks is still
    // within the type2 limit.
    const std::vector<Sector> sectors =
        editFileFromText("DOC", "*FILE = DOC\nA \t\n" + std::string(62, 'Z') + "  \nLAST \xC2\xA0\n");
    EXPECT_EQ(sectors, EditFileBuilder::type2("DOC").line("A").line(std::string(62, 'Z')).line("LAST").sectors());
}

TEST(EditText, RefusesLinesWithTheirNumber) {
    const std::pair<std::string, std::string> cases[] = {
        {"ONE\nT\x03WO\n", "2: the byte 0x03 ends an EDIT file's text and cannot stand in a line"},
        {"*FILE = X\n" + std::string(63, 'L') + "\n", "2: a line of a \"type2\" file holds at most 62 characters"},
        {"\xE2\x82\xAC\n", "1: a character outside Latin-1 cannot be stored"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            editFileFromText("X", text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const EditTextError& e) {
            EXPECT_EQ(std::to_string(e.line()) + ": " + e.what(), expected);
        }
    }
}

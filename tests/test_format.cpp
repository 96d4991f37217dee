// sfmt: text fields take whole strings (NULs included) and count characters;
// number fields come out as printf writes them. UTF-8 validity.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/Sha256.h"
#include "support/textutil.h"

using namespace std::string_literals;

TEST(Format, TextFieldsKeepEveryByteAndCountCharacters) {
    const std::string nulName = "AB\0C"s;
    struct Case {
        std::string got;
        std::string expected;
    };
    const Case cases[] = {
        {sfmt("'%s'", nulName), "'AB\0C'"s},
        {sfmt("%-8s|", nulName), "AB\0C    |"s},
        {sfmt("%8s|", nulName), "    AB\0C|"s},
        {sfmt("%-6s|", std::string("Ä\0É", 5)), "Ä\0É   |"s},  // three characters, five bytes
        {sfmt("%.2s|", std::string_view("ÄÉÖ")), "ÄÉ|"},
        {sfmt("%s and %s", "literal", std::string_view("view")), "literal and view"},
        {sfmt("%-3s|", "toolong"), "toolong|"},
        {sfmt("%s", static_cast<const char*>(nullptr)), "(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Format, NumberFieldsAsPrintfWritesThem) {
    struct Case {
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {sfmt("%05d", -1), "-0001"},
        {sfmt("%05d", 123456), "123456"},
        {sfmt("%5ld|%-5ld|", 42L, 42L), "   42|42   |"},
        {sfmt("%02x %02X", static_cast<std::uint8_t>(0xAB), 0xCDu), "ab CD"},
        {sfmt("%02x", -1), "ffffffff"},  // an int's own bits
        {sfmt("%02x", static_cast<signed char>(-1)), "ff"},
        {sfmt("%zu %u", std::size_t{18446744073709551615u}, 7u), "18446744073709551615 7"},
        {sfmt("%d", 4000000000u), "4000000000"},
        {sfmt("%c%c", 'o', 'k'), "ok"},
        {sfmt("%.2f", 2.5), "2.50"},
        {sfmt("100%% of %d", 3), "100% of 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Utf8, OnlyWellFormedTextIsValid) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain \x7F", true},
        {"\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // two, three and four bytes
        {"\xC3", false},                                // cut short
        {"A\x84", false},                               // stray continuation byte
        {"\xC0\xAF", false},                            // overlong
        {"\xED\xA0\x80", false},                        // surrogate
        {"\xF4\x90\x80\x80", false},                    // above U+10FFFF
        {"\xE2\x82", false},                            // cut short at the end
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

// The digest of lines is the digest of their text, each line ended by a line
// break, wherever the lines fall against the blocks it gathers them in.
TEST(Digest, LinesDigestAsTheirTextWithLineBreaks) {
    EXPECT_EQ(sha256HexOfLines(std::vector<std::string>{"abc"}),
              "edeaaff3f1774ad2888673770c6d64097e391bc362d7d6fb34982ddf0efd18cb");
    EXPECT_EQ(sha256HexOfLines(std::vector<std::string>{}), sha256Hex(std::string_view("")));
    std::vector<std::string> lines;
    std::string text;
    for (std::size_t length : {0, 1, 8190, 8191, 8192, 8193, 20000, 7, 0}) {
        lines.push_back(std::string(length, static_cast<char>('a' + lines.size())));
        text += lines.back() + "\n";
        EXPECT_EQ(sha256HexOfLines(lines), sha256Hex(text)) << lines.size() << " lines";
    }
}

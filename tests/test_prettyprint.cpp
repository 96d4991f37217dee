// The BASIC-2 LISTD layout of one listed line.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/textutil.h"
#include "handlers/zarnHandler_basic.h"

namespace {

using Lines = std::vector<std::string>;

struct Layout {
    std::string line;
    int width;
    bool basic2;
    Lines expected;
};

void expectLayouts(const std::vector<Layout>& cases) {
    for (const Layout& c : cases) {
        EXPECT_EQ(prettyprint(c.line, c.width, c.basic2), c.expected) << c.line << " at width " << c.width;
    }
}

}  // namespace

TEST(PrettyPrint, StatementsOnePerLine) {
    expectLayouts({
        {"20 REM this is a test:PRINT 12+34", 80, true, {"0020 REM this is a test", "   : PRINT 12+34"}},
        {"10 REM", 80, true, {"0010 REM"}},
        {"40 % this a Basic-2 #### image : statement", 80, true, {"0040 % this a Basic-2 #### image : statement"}},
        {"40 % this a Wang BASIC #### image : statement",
         80,
         false,
         {"0040 % this a Wang BASIC #### image ", "   : statement"}},
        {"960 PRINT HEX(0C):PRINT A$;S1(1),S(1);TAB(41);S(2);TAB(57);S1(2);\" \";STR(A0$,1,1);:PRINT :RETURN ",
         80,
         true,
         {"0960 PRINT HEX(0C)", "   : PRINT A$;S1(1),S(1);TAB(41);S(2);TAB(57);S1(2);\" \";STR(A0$,1,1);",
          "   : PRINT ", "   : RETURN "}},
        {"5 A=1:  B=2", 80, true, {"0005 A=1", "   :  B=2"}},
        {"100 PRINT \"A:B\";X:GOTO 10", 80, true, {"0100 PRINT \"A:B\";X", "   : GOTO 10"}},
        // A remark ends at its colon even inside quotes; a string literal without
        // its closing quote runs to the end of the line.
        {"7 REM a \"b:c\"", 80, true, {"0007 REM a \"b", "   : c\""}},
        {"8 PRINT \"a:b", 80, true, {"0008 PRINT \"a:b"}},
        {"9 X=1:REM", 80, true, {"0009 X=1", "   : REM"}},
    });
}

TEST(PrettyPrint, LineNumberForms) {
    expectLayouts({
        {"# Sector 12, program filename = 'PROG'", 80, true, {"# Sector 12, program filename = 'PROG'"}},
        {"", 80, true, {""}},
        {"  7 X=1", 80, true, {"0007 X=1"}},
        {"12345 PRINT", 80, true, {"1234 5 PRINT"}},
        {"10", 80, true, {}},
        {"10 ", 80, true, {}},
        {"10 X=1:", 80, true, {"0010 X=1"}},
        // A line feed before the last character keeps the line as it is; a final
        // one is left out.
        {"10 X\n=1", 80, true, {"10 X\n=1"}},
        {"10 X=1\n", 80, true, {"0010 X=1"}},
    });
}

TEST(PrettyPrint, Wrapping) {
    const std::string longRemark =
        "30 REM this is a really really really really really really really really really really really really "
        "really really really really really really really long statement";
    expectLayouts({
        {longRemark,
         64,
         true,
         {"0030 REM this is a really really really really really really rea",
          "     lly really really really really really really really really",
          "      really really really really long statement"}},
        // Up to width 6 the pieces carry no indent; from 7 on they do.
        {"10 PRINT X", 6, true, {"0010 P", "RINT X"}},
        {"10 PRINT X", 7, true, {"0010 PR", "     IN", "     T ", "     X"}},
        {"10 AB", 1, true, {"0", "0", "1", "0", " ", "A", "B"}},
        // Exactly the width is not wrapped; continuation lines wrap too.
        {"10 X=12:Y=3456", 9, true, {"0010 X=12", "   : Y=34", "     56"}},
        // Characters, not bytes, are counted.
        {"10 PRINT \"\xC3\xA9\xC3\xA9\xC3\xA9\"", 13, true, {"0010 PRINT \"\xC3\xA9", "     \xC3\xA9\xC3\xA9\""}},
    });
    EXPECT_THROW(prettyprint("10 X", 0), std::invalid_argument);
}

// The two layouts left open: an empty statement is shown as its introduction
// alone, and blanks up to the end of the line are no statement.
TEST(PrettyPrint, EmptyAndBlankStatements) {
    expectLayouts({
        {"10 :X=1", 80, true, {"0010 ", "   : X=1"}},
        {"10 X=1::Y=2", 80, true, {"0010 X=1", "   : ", "   : Y=2"}},
        {"10 X=1: :Y=2", 80, true, {"0010 X=1", "   : ", "   : Y=2"}},
        {"10 X=1:  :Y=2", 80, true, {"0010 X=1", "   :  ", "   : Y=2"}},
        {"10 ::", 80, true, {"0010 ", "   : "}},
        {"10   ", 80, true, {}},
        {"10 X=1:  ", 80, true, {"0010 X=1"}},
        {"10 X=1:   ", 3, true, {"001", "0 X", "=1"}},
    });
}

// Arbitrary lines never fail or loop; every piece fits the width, and with an
// indent every character other than blanks and colons comes out in order.
TEST(PrettyPrint, ArbitraryLinesKeepTheirText) {
    std::mt19937 random(7321);
    const std::string pieces[] = {" ", ":", "\"", "REM ", "%", "X", "1", "\n", "\xC3\xA9", "\\A0", "PRINT ", "\x80"};
    const auto keep = [](std::string_view text) {
        std::string kept;
        for (char c : text) {
            if (c != ' ' && c != ':') kept += c;
        }
        return kept;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string line(random() % 3, ' ');
        line += std::to_string(random() % 100000);
        const int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) line += pieces[random() % std::size(pieces)];
        const int width = 1 + static_cast<int>(random() % 40);
        const bool basic2 = random() % 2 == 0;
        const Lines lines = prettyprint(line, width, basic2);
        if (line.find('\n') != std::string::npos && line.find('\n') + 1 < line.size()) {
            EXPECT_EQ(lines, Lines{line});
            continue;
        }
        std::string content;
        for (const std::string& out : lines) {
            EXPECT_LE(utf8Length(out), static_cast<std::size_t>(width)) << line;
            if (width > 6) content += out.substr(5);
        }
        if (width > 6) {
            const std::size_t digits = line.find_first_not_of(' ');
            const std::string rest = line.substr(std::min({line.find_first_not_of("0123456789", digits), digits + 4, line.size()}));
            EXPECT_EQ(keep(content), keep(rest.ends_with('\n') ? rest.substr(0, rest.size() - 1) : rest)) << line;
        }
    }
}

// BASIC source into program records, and back through the lister.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "compose/ProgramRecords.h"
#include "compose/basicTokenizer.h"
#include "fixture/RandomProgram.h"
#include "handlers/zarnHandler_basic.h"
#include "support/format.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<Byte>;

std::string joinLines(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Every line that the records of a program file list as, header line first.
Lines listRecords(const std::vector<Sector>& records) {
    SectorList views(records.begin(), records.end());
    return ZarnHandler_basic().listBlocks(views, Options{});
}

// The text bytes of one tokenized line numbered 10: between the line number and 0x0D.
Bytes textOf(std::string_view line) {
    const Bytes bytes = tokenizeBasicLine(line);
    return Bytes(bytes.begin() + 3, bytes.end() - 3);
}

// True when the source line `text` is read as the stored line `line` (its
// 0x0D and two zeros left out).
bool readsBackAs(const std::string& text, std::span<const Byte> line) {
    if (text.find('\n') != std::string::npos) return false;  // it would be two lines of a host file
    try {
        const Bytes bytes = tokenizeBasicLine(text);
        return std::equal(bytes.begin(), bytes.end() - 3, line.begin(), line.end());
    } catch (const BasicSourceError&) {
        return false;
    }
}

// Programs as a user writes them, with every keyword text of the token table.
const Lines kBowling = {
    "10 REM BOWLING SCORES: KEEPS TEN FRAMES",
    "20 DIM S(10),N$16",
    "30 INPUT \"PLAYER NAME\",N$",
    "40 FOR I=1 TO 10 STEP 1",
    "50 PRINT \"FRAME\";I;\": PINS?\";:INPUT P",
    "60 IF P>10 THEN 50",
    "70 LET S(I)=P:T=T+P",
    "80 NEXT I",
    "90 PRINT \"SAY \"\"HI\"\": \";N$;\" HAS \";T",
    "100 IF T>=200 THEN PRINT \"GREAT!\" ELSE PRINT \"KEEP AT IT\"",
    "110 GOSUB 500",
    "120 END ",
    "500 REM SHOW \"BEST\": FRAME",
    "510 M=MAX(S(1),S(2)):M=MIN(M,300):PRINT TAB(10);\"BEST \";M",
    "520 RETURN ",
};
const Lines kMaths = {
    "10 DEFFN'1(X)=SQR(X*X+1)",
    "20 DEFFNA(X)=ABS(X)+INT(X)+FIX(X)+SGN(X)",
    "30 Y=COS(#PI)+SIN(0)+TAN(1)+ATN(1)+EXP(1)+LOG(2)+LGT(10)+RND(1)",
    "40 Z=ARCSIN(0.5)+ARCCOS(0.5)+ARCTAN(1)",
    "50 A=ROUND(Y,2)+MOD(7,3)+LEN(A$)+VAL(B$)+NUM(C$)+POS(D$=\"A\")",
    "60 B$=HEX(41)&STR(A$,1,2):C$=BIN(65):HEXPRINT B$",
    "70 PRINT HEXOF(B$);VER(A$,\"###\");AT(5,10);",
    "80 SELECT PRINT 215(80),CI 001,CO 005,D ",
    "90 A$=DATE:B$=TIME:SPACE:K=ERR",
    "100 ON ERROR GOTO 900",
    "110 ON X GOSUB 200,300",
    "120 IF A AND B OR C XOR D THEN 130",
    "130 MAT READ M:MAT PRINT M",
    "140 PLOT <10,20,\"*\">",
    "900 STOP \"MATHS\"",
};
const Lines kFiles = {
    "10 SELECT DISK 310:SELECT TAPE 10A",
    "20 DATA LOAD DC OPEN F \"FILE1\"",
    "30 DATA SAVE DC #1,A$,B$:DATA RESAVE DC #1,A$",
    "40 DATA LOAD BA T (10,R)A$()",
    "50 DATA SAVE DA T (20)A$",
    "60 DSKIP 3:BACKSPACE 2:DBACKSPACE BEG ",
    "70 LOAD DC T \"SUB1\":SAVE DC T \"PROG\"",
    "80 SCRATCH DISK T LS=10,END =100",
    "90 MOVE T \"A\" TO R:COPY FR(0,99) TO T(100)",
    "100 VERIFY T (0,100):LIMITS T \"X\",A,B,C",
    "110 DATA LOAD DC CLOSE ALL:REWIND :SKIP 2",
    "120 CONVERT A$ TO X:PACK (##)A$ FROM X:UNPACK (##)A$ TO X",
    "130 LINPUT A$:KEYIN A$,10,20:INIT (00)A$",
    "140 ROTATE A$,1:ADD A$,B$:BOOL6 A$,B$:$GIO SUB (A$)",
    "150 TRACE :TRACE OFF :TEMP ",
    "160 PRINTUSING 500,X,Y",
    "170 DAC 10:DSC 20:BT",
    "180 COM A,B:CLEAR :RUN :LIST :RENUMBER :CONTINUE ",
    "190 RESTORE 1:READ A,B:DATA 1,2",
    "200 G=1:P=2:PRINT R ;D ;\"\\C9T\\C9\":REM P G # $ % \\A2:PRINT 5%",
    "210 X=1:  % ##:\"NOT A STRING",
    "500 % ###.## ###.##:\"QUOTE\" REM \\FC",
    "510 %##:##",
    "520 PRINT \"\tTAB\",\\FC",
};

}  // namespace

// The lines of a short program go into the trailer record, as the machine
// writes them; the bytes after its terminator are zero.
TEST(BasicTokenizer, WorkedExampleGivesItsBytes) {
    const std::vector<Sector> records =
        tokenizeProgram("DEMO", "10 PRINT \"A\\A0\":REM H\\A0:X\n120 %##\\A0:\\96\n");
    ASSERT_EQ(records.size(), 2u);
    const Bytes trailer = {0x20, 0xFF, 0x00, 0x10, 0x20, 0xA0, 0x22, 0x41, 0xA0, 0x22, 0x3A, 0xA2, 0x48,
                           0xA0, 0x3A, 0x58, 0x0D, 0x00, 0x00, 0xFF, 0x01, 0x20, 0x20, 0xD8, 0x23, 0x23,
                           0xA0, 0x3A, 0x96, 0x0D, 0x00, 0x00, 0xFE};
    EXPECT_EQ(Bytes(records[1].begin(), records[1].begin() + trailer.size()), trailer);
    EXPECT_TRUE(std::all_of(records[1].begin() + trailer.size(), records[1].end(), [](Byte b) { return b == 0; }));
    const Bytes header = {0x40, 'D', 'E', 'M', 'O', ' ', ' ', ' ', ' ', 0xFD};
    EXPECT_EQ(Bytes(records[0].begin(), records[0].begin() + header.size()), header);
}

// Each keyword text alone becomes one token byte; a text at two codes takes the
// lower one; the texts that are as often variables or symbols stay characters.
TEST(BasicTokenizer, EveryKeywordTextBecomesItsToken) {
    const std::vector<int> plain = {0xB6, 0xB7, 0xD7, 0xD9, 0xDB, 0xEA};
    const std::vector<std::pair<int, int>> twins = {{0xAF, 0xA4}, {0xD1, 0xC3}, {0xD0, 0xC7}, {0xCF, 0xCA}};
    for (int code = 0x80; code <= 0xFB; ++code) {
        const std::string_view text = token[code];
        const bool leadingBlank = text.starts_with(' ');
        const std::string line = std::string("10") + (leadingBlank ? "" : " ") + std::string(text);
        std::string expected = leadingBlank ? "" : " ";
        if (std::ranges::find(plain, code) != plain.end()) {
            expected += text;
        } else {
            int made = code;
            for (const auto& [high, low] : twins) {
                if (code == high) made = low;
            }
            expected += static_cast<char>(made);
        }
        EXPECT_EQ(textOf(line), Bytes(expected.begin(), expected.end())) << line;
    }
}

TEST(BasicTokenizer, ContextDecidesTheBytes) {
    struct Case {
        std::string line;
        Bytes text;
    };
    const Case cases[] = {
        // The image mark only where a statement begins; never inside a string.
        {"10 PRINT 5%", {0x20, 0xA0, '5', '%'}},
        {"10 X=1: %#", {0x20, 'X', '=', '1', ':', 0x20, 0xD8, '#'}},
        {"10 REM A:%#", {0x20, 0xA2, 'A', ':', 0xD8, '#'}},
        {"10 PRINT \"%\"", {0x20, 0xA0, '"', '%', '"'}},
        // No keywords inside strings, remarks and image statements.
        {"10 \"PRINT \":PRINT ", {0x20, '"', 'P', 'R', 'I', 'N', 'T', ' ', '"', ':', 0xA0}},
        {"10 %PRINT :PRINT ", {0x20, 0xD8, 'P', 'R', 'I', 'N', 'T', ' ', ':', 'P', 'R', 'I', 'N', 'T', ' '}},
        // The longest keyword text wins.
        {"10 GOSUB DBACKSPACE ", {0x20, 0x9A, 0xBB}},
        // The escape form (upper-case digits) stands for its byte wherever it
        // stands; 0xFF takes the two bytes of its line number, escaped too.
        {"10 X\\FC\\A0\\B6\\5C\\25", {0x20, 'X', 0xFC, 0xA0, 0xB6, '\\', '%'}},
        {"10 \"\\A0\\41\\a0\\\\0A\"", {0x20, '"', 0xA0, 'A', '\\', 'a', '0', '\\', 0x0A, '"'}},
        {"10 GOSUB \\FF\\01\\00:\\D2DA)", {0x20, 0x9A, 0xFF, 0x01, 0x00, ':', 0xD2, 'D', 'A', ')'}},
        // Latin-1 text in a string is stored as its bytes; control characters as they stand.
        {"10 \"\xC3\xA9\t\"", {0x20, '"', 0xE9, '\t', '"'}},
        {"10", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(textOf(c.line), c.text) << c.line;
    // Blanks before the line number are dropped; escaped ones are stored.
    EXPECT_EQ(tokenizeBasicLine("  7 X"), (Bytes{0xFF, 0x00, 0x07, 0x20, 'X', 0x0D, 0x00, 0x00}));
    EXPECT_EQ(tokenizeBasicLine("\\20 \\207"), (Bytes{0x20, 0x20, 0xFF, 0x00, 0x07, 0x0D, 0x00, 0x00}));
    EXPECT_EQ(tokenizeBasicLine("9999"), (Bytes{0xFF, 0x99, 0x99, 0x0D, 0x00, 0x00}));
}

// The line number that a statement names is stored as the machine stores it,
// 0xFF and packed BCD: after GOTO, GOSUB, THEN, ELSE, RESTORE and PRINTUSING,
// and each number of the list after ON ... GOTO / GOSUB. Digits anywhere else
// stay characters.
TEST(BasicTokenizer, LineReferencesAreStoredAsLineNumbers) {
    struct Case {
        std::string line;
        Bytes text;
    };
    const Case cases[] = {
        {"10 GOTO 100", {0x20, 0x9C, 0xFF, 0x01, 0x00}},
        {"10 GOSUB 2000", {0x20, 0x9A, 0xFF, 0x20, 0x00}},
        {"10 IF X THEN 20 ELSE 30", {0x20, 0x9F, 'X', ' ', 0xB1, 0xFF, 0x00, 0x20, 0xF2, 0xFF, 0x00, 0x30}},
        {"10 RESTORE 5", {0x20, 0xA3, 0xFF, 0x00, 0x05}},
        {"10 PRINTUSING 60,X", {0x20, 0xA7, 0xFF, 0x00, 0x60, ',', 'X'}},
        // Without the keyword's blank, with more blanks, with leading zeros.
        {"10 GOTO0100", {0x20, 0x9C, 0xFF, 0x01, 0x00}},
        {"10 GOTO  7", {0x20, 0x9C, ' ', 0xFF, 0x00, 0x07}},
        // Every number of an ON list, and only of its list.
        {"10 ON X GOTO 1,2, 3", {0x20, 0x94, 'X', ' ', 0x9C, 0xFF, 0x00, 0x01, ',', 0xFF, 0x00, 0x02, ',', ' ', 0xFF,
                                 0x00, 0x03}},
        {"10 ON X GOSUB 5:PRINT 6,7", {0x20, 0x94, 'X', ' ', 0x9A, 0xFF, 0x00, 0x05, ':', 0xA0, '6', ',', '7'}},
        {"10 GOTO 5,6", {0x20, 0x9C, 0xFF, 0x00, 0x05, ',', '6'}},
        // Digits in expressions, strings, remarks, image statements and HEX(.
        {"10 X=100:GOTO X", {0x20, 'X', '=', '1', '0', '0', ':', 0x9C, 'X'}},
        {"10 PRINT \"GOTO 5\"", {0x20, 0xA0, '"', 'G', 'O', 'T', 'O', ' ', '5', '"'}},
        {"10 REM GOTO 5", {0x20, 0xA2, 'G', 'O', 'T', 'O', ' ', '5'}},
        {"10 %GOTO 5", {0x20, 0xD8, 'G', 'O', 'T', 'O', ' ', '5'}},
        {"10 GOSUB '12", {0x20, 0x9A, '\'', '1', '2'}},
        {"10 GOTO 5 6", {0x20, 0x9C, 0xFF, 0x00, 0x05, ' ', '6'}},
        // An escape where a reference would stand is that byte, a character.
        {"10 GOTO \\3100", {0x20, 0x9C, '1', '0', '0'}},
    };
    for (const Case& c : cases) EXPECT_EQ(textOf(c.line), c.text) << c.line;
    EXPECT_THROW(tokenizeBasicLine("10 GOTO 12345"), BasicSourceError);
}

TEST(BasicTokenizer, RefusesWhatCannotBeStored) {
    const std::string longest = "10 REM " + std::string(246, 'A');  // 254 bytes stored
    EXPECT_EQ(tokenizeBasicLine(longest).size(), 254u);
    const std::pair<std::string, std::string> cases[] = {
        {"PRINT X", "a line must begin with its line number: PRINT X"},
        {"   ", "a line must begin with its line number"},
        {"12345 X", "a line number has at most four digits"},
        {"10 X=\"\xE2\x82\xAC\"", "a character outside Latin-1 cannot be stored"},
        {"10 X=\xC3\xA9", "the character \xC3\xA9 can stand only in a string, a remark or an image statement"},
        {"10 PRINT \"\xC3\xBF\"", "the character \xC3\xBF cannot be stored in a line"},
        {"10 X\rY", "a carriage return cannot stand inside a line"},
        {"10 X\\0D", "a carriage return cannot stand inside a line"},
        {"10 \"\\FE\"", "the byte \\FE ends a record and cannot stand inside a line"},
        {"10 GOTO \\FF", "a line-number token \\FF takes the two bytes of its number, each written as \\XX"},
        {"10 GOTO \\FF\\0100", "a line-number token \\FF takes the two bytes of its number, each written as \\XX"},
        {longest + "A", "the line takes 255 bytes, more than the 254 of one record"},
    };
    for (const auto& [line, message] : cases) {
        try {
            tokenizeBasicLine(line);
            ADD_FAILURE() << "accepted " << line;
        } catch (const BasicSourceError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(message)) << e.what();
        }
    }
    try {
        tokenizeProgram("P", "10 X\n\nPRINT\n");
        ADD_FAILURE() << "accepted a line without number";
    } catch (const BasicSourceError& e) {
        EXPECT_EQ(std::string(e.what()), "source line 3: a line must begin with its line number: PRINT");
    }
    EXPECT_THROW(tokenizeProgram("NINECHARS", "10 X"), BasicSourceError);
    EXPECT_THROW(tokenizeProgram("\xE2\x82\xAC", "10 X"), BasicSourceError);
}

TEST(BasicTokenizer, LinesArePackedWholeIntoRecords) {
    Lines source;
    for (int n = 1; n <= 40; ++n) source.push_back(std::to_string(100 + n) + " PRINT X");  // 9 bytes each
    std::string text = "\n  \n";
    for (const std::string& line : source) text += line + "\r\n";
    const std::vector<Sector> records = tokenizeProgram("PACKED", text);
    ASSERT_EQ(records.size(), 3u);
    // 28 lines fill bytes 1 to 252; a 29th would leave no room for the terminator.
    EXPECT_EQ(records[1][0], 0x00);
    EXPECT_EQ(records[1][253], 0xFD);
    // The trailer record holds the last 12 lines.
    EXPECT_EQ(records[2][0], 0x20);
    EXPECT_EQ(records[2][1 + 12 * 9], 0xFE);
    EXPECT_EQ(records[2][1], 0xFF);
    EXPECT_EQ(records[2][2], 0x01);
    EXPECT_EQ(records[2][3], 0x29);
    Lines expected = {"# Sector 0, program filename = 'PACKED'"};
    expected.insert(expected.end(), source.begin(), source.end());
    EXPECT_EQ(listRecords(records), expected);
    // A program without lines is a header and a trailer without lines.
    const std::vector<Sector> empty = tokenizeProgram("EMPTY", "");
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[1][0], 0x20);
    EXPECT_EQ(empty[1][1], 0xFE);
}

TEST(BasicTokenizer, ControlRecord) {
    const Sector two = programControlRecord(0x0102);
    const Sector three = programControlRecord(0x010203, true);
    EXPECT_EQ(Bytes(two.begin(), two.begin() + 4), (Bytes{0x20, 0x01, 0x02, 0x00}));
    EXPECT_EQ(Bytes(three.begin(), three.begin() + 4), (Bytes{0x20, 0x01, 0x02, 0x03}));
    EXPECT_THROW(programControlRecord(0x10000), std::out_of_range);
    EXPECT_THROW(programControlRecord(0x1000000, true), std::out_of_range);
}

TEST(BasicTokenizer, RealisticProgramsListBackExactly) {
    std::string all;
    for (const Lines* program : {&kBowling, &kMaths, &kFiles}) all += joinLines(*program);
    for (int code = 0x80; code <= 0xFB; ++code) {
        EXPECT_NE(all.find(token[code]), std::string::npos) << "no program uses " << token[code];
    }
    for (const Lines* program : {&kBowling, &kMaths, &kFiles}) {
        Lines expected = {"# Sector 0, program filename = 'TEST'"};
        expected.insert(expected.end(), program->begin(), program->end());
        EXPECT_EQ(listRecords(tokenizeProgram("TEST", joinLines(*program))), expected);
    }
}

// Random lines of keyword texts, quotes, colons, image marks, escapes and
// characters: the source written for their records is stored again as the
// very same bytes, and it is the lister's own line wherever that line reads
// back as those bytes.
TEST(BasicTokenizer, RandomLinesComeBackExactly) {
    std::mt19937 random(424242);
    std::vector<std::string> pieces = {" ", ":", "\"", "%", "\\", "\\A0", "\\FC", "\\FF\\12\\34", "\\41", "A",
                                       "1", "$", "#", "\t", "\x01", "R ", "D", "E", "M", "'", "(", ")"};
    for (int code = 0x80; code <= 0xFB; ++code) pieces.emplace_back(token[code]);
    int listedAsSource = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 25);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        std::string line(random() % 4 == 0 ? random() % 3 : 0, ' ');
        line += std::to_string(random() % 10000) + (text.starts_with('1') ? " " : "") + text;
        const std::vector<Sector> records = tokenizeProgram("R", line);
        const Lines source = programRecordSource(records[1], 1);
        ASSERT_EQ(source.size(), 1u) << line;
        EXPECT_EQ(tokenizeProgram("R", source[0]), records) << line << " written as " << source[0];
        const std::string listed = listRecords(records)[1];
        if (readsBackAs(listed, programRecordLines(records[1])[0])) {
            EXPECT_EQ(source[0], listed) << line;
            ++listedAsSource;
        }
    }
    EXPECT_GT(listedAsSource, 1000);
}

// Lines of random stored bytes (every token code where a statement begins,
// letters that spell keywords, tokens inside HEX(, backslashes before hex
// digits, control bytes, line-number references): their escaped source stores
// exactly those bytes, and the source written for the records stores them
// again. Where the lister's line reads back as the line's bytes, that line is
// the source.
TEST(BasicTokenizer, RandomStoredBytesComeBackThroughTheirSource) {
    std::mt19937 random(2200);
    std::set<int> statementTokens;
    int escapedLines = 0;
    for (int round = 0; round < 400; ++round) {
        const std::vector<StoredLine> lines = randomStoredLines(random, 1 + static_cast<int>(random() % 30));
        const std::vector<Sector> records = tokenizeProgram("R", escapedSource(lines));
        std::vector<std::span<const Byte>> stored;
        std::string source;
        for (std::size_t i = 1; i < records.size(); ++i) {
            for (std::span<const Byte> line : programRecordLines(records[i])) stored.push_back(line);
            for (const std::string& line : programRecordSource(records[i], 0)) source += line + "\n";
        }
        ASSERT_EQ(stored.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Bytes expected = storedBytes(lines[i]);
            ASSERT_EQ(Bytes(stored[i].begin(), stored[i].end()), expected) << escapedSource({lines[i]});
            int state = ST_ATOMIC;
            bool statementStart = true;
            for (Byte b : lines[i].text) {
                if (statementStart && state == ST_ATOMIC && b >= 0x80 && b <= 0xFB) statementTokens.insert(b);
                statementStart = (state == ST_ATOMIC && b == ':') || (statementStart && b == ' ');
                state = listerStateAfter(state, b);
            }
        }
        ASSERT_EQ(tokenizeProgram("R", source), records) << source;

        std::size_t at = 0;
        for (std::span<const Byte> line : stored) {
            const std::size_t end = source.find('\n', at);
            const std::string written = source.substr(at, end - at);
            at = end + 1;
            const std::string listed = listProgramLine(line);
            if (readsBackAs(listed, line)) {
                EXPECT_EQ(written, listed);
            } else {
                ++escapedLines;
            }
        }
    }
    EXPECT_EQ(statementTokens.size(), 0xFCu - 0x80u);
    EXPECT_GT(escapedLines, 1000);
}

// The source of one stored line numbered 10: the lister's text, with exactly
// the bytes written "\XX" whose listed text would read back as something else.
TEST(BasicTokenizer, SourceEscapesWhatWouldReadBackOtherwise) {
    struct Case {
        Bytes text;
        std::string source;
    };
    const Case cases[] = {
        // Nothing to escape: the lister's line.
        {{0x20, 0xA0, '"', 'A', 0xA0, '"', ':', 0xA2, 'H', 0xA0, ':', 'X'}, "10 PRINT \"A\\A0\":REM H\\A0:X"},
        {{0x20, 'R', ' ', '#', '1', ',', 'P', '$', 0xCB, 0xC7, 0xA4}, "10 R #1,P$ARCSIN(PLOT "},
        // A backslash before two hexadecimal digits; not before others.
        {{0x20, 0xA0, '"', '\\', 'A', '0', '"', '\\', 'a', '0'}, "10 PRINT \"\\5CA0\"\\a0"},
        // Codes whose texts the tokenizer keeps as characters, and second codes.
        {{0x20, 0xB6, 0xB7, 0xD7, 0xD9, 0xDB, 0xEA}, "10 \\B6\\B7\\D7\\D9\\DB\\EA"},
        {{0x20, 0xAF, 0xD1, 0xD0, 0xCF, 0xA4}, "10 \\AF\\D1\\D0\\CFPLOT "},
        // Letters that spell a keyword, alone or with a token's text before them.
        {{0x20, 'P', 'R', 'I', 'N', 'T', 'X', '=', 'A', 'R', 'E'}, "10 \\50RINTX=A\\52E"},
        {{0x20, 0xCB, 'S', 'I', 'N', '(', 'X', ')'}, "10 ARC\\53IN(X)"},
        {{0x20, 0xE5, '(', 0xE5}, "10 \\E5(HEX"},
        // Tokens inside HEX( stand among its digits.
        {{0x20, 'X', '$', '=', 0xD2, '4', '1', 0xBD, ')', 0xBD}, "10 X$=HEX(41\\BD)DA "},
        // The image mark where a statement begins, and only there.
        {{0x20, '%', '#', ':', 'X', 0xD8, '#'}, "10 \\25#:X\\D8#"},
        // A line feed; other control bytes stand as they are.
        {{0x20, '"', 0x0A, '\t', 0x01, '"'}, "10 \"\\0A\t\x01\""},
        // A digit right after the line number.
        {{'5', 0x96}, "10\\35END "},
        // A line-number reference where a statement names a line is its
        // number; elsewhere, or where a digit follows it, it is escaped. Digits
        // stored as characters there are escaped.
        {{0x20, 0x9C, 0xFF, 0x01, 0x00, ':', '"', 0xFF, 0x00, 0x22, '"'}, "10 GOTO 100:\"\\FF\\00\\22\""},
        {{0x20, 0x94, 'X', 0x9A, 0xFF, 0x01, 0x00, ',', 0xFF, 0x02, 0x00}, "10 ON XGOSUB 100,200"},
        {{0x20, 0xA0, 0xFF, 0x01, 0x00}, "10 PRINT \\FF\\01\\00"},
        {{0x20, 0x9C, 0xFF, 0x01, 0x00, '5'}, "10 GOTO \\FF\\01\\005"},
        {{0x20, 0x9C, 0xFF, 0x0A, 0x00}, "10 GOTO \\FF\\0A\\00"},
        {{0xFF, 0x00, 0x10}, "10\\FF\\00\\10"},
        {{0x20, 0xB1, '2', '0'}, "10 THEN \\320"},
    };
    for (const Case& c : cases) {
        const Sector record = programBodyRecord({programLine(10, c.text)});
        EXPECT_EQ(programRecordSource(record, 0), Lines{c.source}) << c.source;
        EXPECT_EQ(textOf(c.source), c.text) << c.source;
    }
    // Lines that are not laid out as put lays them out, and records that hold
    // no lines, come out as the lister shows them.
    const Sector stray = programBodyRecord({{'X', 0xFF, 0x00, 0x10, 0xB6, 0x0D, 0x00, 0x00}});
    EXPECT_EQ(programRecordSource(stray, 0), Lines{"X10R "});
    // Blanks stored before a line number are escaped.
    const Sector indented = programBodyRecord({{' ', 0xFF, 0x00, 0x10, 0x20, 'X', 0x0D, 0x00, 0x00}});
    EXPECT_EQ(programRecordSource(indented, 0), Lines{"\\2010 X"});
    EXPECT_EQ(tokenizeBasicLine("\\2010 X"), (Bytes{' ', 0xFF, 0x00, 0x10, 0x20, 'X', 0x0D, 0x00, 0x00}));
    const Sector header = programHeaderRecord("PROG");
    EXPECT_EQ(programRecordSource(header, 5), listProgramRecord(header, 5));
}

// A program file's source text, and the records it gives back where they
// follow from the stored lines: they are always those that reading the text
// gives, on random lines and on the hard cases (lines out of order or given
// twice, bytes the text leaves out, lines too long to store again, blanks
// before a line number, records that are no program records, names that
// can't be stored); where the records don't follow, reading the text decides.
TEST(BasicTokenizer, ProgramSourceGivesBackWhatReadingItGives) {
    struct Outcome {
        bool readBack = false;
        bool refused = false;  // reading the text back refuses it
    };
    const auto check = [](const std::vector<Sector>& records, std::string_view name, const std::string& what) {
        const SectorList views(records.begin(), records.end());
        const ProgramSource program = programFileSource(views, 7, name);
        std::string expected;
        for (std::size_t i = 1; i < records.size(); ++i) {
            for (const std::string& line : programRecordSource(records[i], 7 + static_cast<long>(i))) {
                expected += line + "\n";
            }
        }
        EXPECT_EQ(program.text, expected) << what;
        Outcome outcome{program.readBack.has_value(), false};
        try {
            const std::vector<Sector> again = tokenizeProgram(name, program.text);
            if (program.readBack) {
                EXPECT_EQ(*program.readBack, again) << what;
            }
        } catch (const BasicSourceError&) {
            outcome.refused = true;
            EXPECT_FALSE(program.readBack) << what;
        }
        return outcome;
    };
    const auto stored = [](const Lines& source) {
        std::vector<Bytes> lines;
        for (const std::string& line : source) lines.push_back(tokenizeBasicLine(line));
        return lines;
    };

    const std::vector<Bytes> bowling = stored(kBowling);
    const std::vector<Sector> plain = programFile("BOWLING", bowling);
    EXPECT_TRUE(check(plain, "BOWLING", "plain").readBack);
    EXPECT_EQ(*programFileSource(SectorList(plain.begin(), plain.end()), 0, "BOWLING").readBack, plain);
    EXPECT_TRUE(check(programFile("\xC9T\xC9", stored(kMaths)), "\u00C9T\u00C9", "a Latin-1 name").readBack);
    EXPECT_TRUE(check(programFile("FILES", stored(kFiles)), "FILES", "every keyword").readBack);

    std::vector<Bytes> swapped = bowling;
    std::swap(swapped[2], swapped[3]);
    const Outcome outOfOrder = check(programFile("B", swapped), "B", "out of order");
    EXPECT_FALSE(outOfOrder.readBack);
    EXPECT_FALSE(outOfOrder.refused);
    std::vector<Bytes> twice = bowling;
    twice.push_back(bowling.back());
    EXPECT_TRUE(check(programFile("B", twice), "B", "given twice").refused);
    // Stale bytes after an end of line: the text leaves them out, so the
    // records it gives back differ from the file's.
    std::vector<Bytes> stale = bowling;
    stale[1].end()[-1] = 0x34;
    const std::vector<Sector> staleRecords = programFile("B", stale);
    const SectorList staleViews(staleRecords.begin(), staleRecords.end());
    EXPECT_TRUE(check(staleRecords, "B", "stale bytes").readBack);
    EXPECT_NE(*programFileSource(staleViews, 0, "B").readBack, staleRecords);
    // Letters that spell a keyword are escaped, and read back from the text.
    EXPECT_FALSE(check(programFile("B", {programLine(10, Bytes{' ', 'P', 'R', 'I', 'N', 'T'})}), "B", "letters").readBack);
    // The longest line a record holds, and one whose end of line stands
    // last in its record, which takes more room once it is stored again.
    EXPECT_TRUE(check(programFile("B", {programLine(10, Bytes(248, 'X'))}), "B", "fits").readBack);
    Sector filled{};
    filled[0] = 0x20;
    std::fill(filled.begin() + 1, filled.end(), Byte{'X'});
    filled[1] = 0xFF;
    filled[2] = 0x00;
    filled[3] = 0x10;
    filled[254] = 0x0D;
    EXPECT_TRUE(check({programHeaderRecord("B"), filled}, "B", "too long").refused);
    EXPECT_FALSE(check(programFile("B", {{' ', 0xFF, 0x00, 0x10, 'X', 0x0D, 0x00, 0x00}}), "B", "a blank").readBack);
    std::vector<Sector> dataRecord = plain;
    dataRecord[1][0] = 0x80;
    EXPECT_FALSE(check(dataRecord, "BOWLING", "a data record").readBack);
    EXPECT_TRUE(check(plain, "TOOLONGNAME", "a long name").refused);

    // Random lines of stored bytes, or the lines of the programs above
    // numbered anew; in order or not, some given twice, some with stale bytes.
    Lines texts;
    for (const Lines* program : {&kBowling, &kMaths, &kFiles}) {
        for (const std::string& line : *program) texts.push_back(line.substr(line.find(' ')));
    }
    std::mt19937 random(2201);
    int readBack = 0;
    int readAgain = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<Bytes> lines;
        const int count = 1 + static_cast<int>(random() % 20);
        if (round % 2 == 0) {
            for (const StoredLine& line : randomStoredLines(random, count)) lines.push_back(storedBytes(line));
        } else {
            for (int number = 0; static_cast<int>(lines.size()) < count;) {
                number += 1 + static_cast<int>(random() % 50);
                Bytes bytes = tokenizeBasicLine(std::to_string(number) + texts[random() % texts.size()]);
                lines.emplace_back(bytes.begin(), bytes.end() - 3);
            }
        }
        for (Bytes& bytes : lines) bytes.insert(bytes.end(), {0x0D, 0x00, random() % 8 == 0 ? Byte{0x01} : Byte{0x00}});
        if (random() % 4 == 0) std::swap(lines.front(), lines.back());
        if (random() % 8 == 0) lines.push_back(lines.front());
        const Outcome outcome = check(programFile("R", lines), "R", sfmt("round %d", round));
        ++(outcome.readBack ? readBack : readAgain);
    }
    EXPECT_GT(readBack, 30);
    EXPECT_GT(readAgain, 30);
}

// Source as users type it: keywords without their blank, leading zeros, lines
// out of order; the listing is the lister's own form.
TEST(BasicTokenizer, UsersSourceListsInTheListersForm) {
    const std::vector<Sector> records =
        tokenizeProgram("T", "0030 END\n20 PRINTX:GOTO10\n10 FORI=1TO9:IFI>5THEN20:NEXTI\n40 X$=HEX(DA0D)\n");
    EXPECT_EQ(listRecords(records), (Lines{"# Sector 0, program filename = 'T'", "10 FOR I=1TO 9:IF I>5THEN 20:NEXT I",
                                           "20 PRINT X:GOTO 10", "30 END ", "40 X$=HEX(DA0D)"}));
    try {
        tokenizeProgram("T", "10 X\n20 Y\n10 Z\n");
        ADD_FAILURE() << "accepted a line number twice";
    } catch (const BasicSourceError& e) {
        EXPECT_EQ(e.sourceLine(), 3u);
        EXPECT_EQ(e.reason(), "line number 10 is given twice (first on source line 1)");
    }
    EXPECT_EQ(textOf("00010 X"), textOf("10 X"));
    EXPECT_THROW(tokenizeBasicLine("010000 X"), BasicSourceError);
}

// What the machine would not have taken as it stands is stored all the same,
// with one warning each, at the source line it stands on.
TEST(BasicTokenizer, WarningsNameWhatTheMachineWouldNotTake) {
    // 193 characters with the escape as one; line 90 has the 192 the machine takes.
    const std::string longLine = "60 REM " + std::string(185, 'A') + "\\A0";
    const TokenizedProgram program = tokenizeSource(
        "W", "10 PRINT 1\n20 for i=1 to 5:NEXT I\n\n30 GOTO 99:GOSUB 10\n  40 X=1\n50\tX=2\n" + longLine +
                 "\n70 ON X GOTO 10,98\n80 PRINT \"for\";HEX(ab):REM to\n90 REM " + std::string(185, 'B') + "\n");
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {2, "keywords in lower case are kept as letters: for, to"},
        {4, "line 99, referred to here, is not in the program"},
        {5, "blanks before the line number are dropped"},
        {6, "a tab after the line number is stored as a character, where the machine has a blank"},
        {7, "the line has 193 characters, more than the 192 that the machine takes"},
        {8, "line 98, referred to here, is not in the program"},
    };
    std::vector<std::pair<std::size_t, std::string>> warned;
    for (const SourceWarning& warning : program.warnings) warned.emplace_back(warning.sourceLine, warning.reason);
    EXPECT_EQ(warned, expected);
    // Stored as written: the lower-case words as letters, the missing line as
    // a reference, the tab as a character; the blanks are dropped.
    const Lines listed = listRecords(program.records);
    EXPECT_EQ(listed[2], "20 for i=1 to 5:NEXT I");
    EXPECT_EQ(listed[3], "30 GOTO 99:GOSUB 10");
    EXPECT_EQ(listed[4], "40 X=1");
    EXPECT_EQ(listed[5], "50\tX=2");
    EXPECT_TRUE(tokenizeSource("P", joinLines(kBowling)).warnings.empty());
}

// What zarnutil's list and listd print reads back as the program it shows:
// the listing's header line is left out, and the LISTD layout's statement
// and wrapped lines join their line again.
TEST(BasicTokenizer, ListAndListdOutputReadBack) {
    const Lines program = {
        "10 REM LAID OUT BY LISTD",
        "20 FOR I=1 TO 10:IF I>5 THEN 40:PRINT \"A:B\";I:NEXT I",
        "30 PRINT \"" + std::string(150, 'W') + "\":GOTO 10",
        "40 % ##:##",
        "50 END ",
    };
    const std::vector<Sector> records = tokenizeProgram("LAYOUT", joinLines(program));
    const Lines listing = listRecords(records);
    Lines listd;
    for (const std::string& line : listing) {
        const Lines laidOut = prettyprint(line, 78, true);
        listd.insert(listd.end(), laidOut.begin(), laidOut.end());
    }
    ASSERT_GT(listd.size(), listing.size() + 4) << "the layout splits and wraps";
    for (const Lines* text : {&listing, static_cast<const Lines*>(&listd)}) {
        EXPECT_EQ(tokenizeProgram("LAYOUT", "\n" + joinLines(*text)), records) << joinLines(*text);
        EXPECT_EQ(listedProgramName("\r\n" + joinLines(*text)), "LAYOUT");
    }
    // A name's escapes stand for its bytes; a header line elsewhere is no
    // header, and a statement line needs a line before it.
    EXPECT_EQ(listedProgramName("# Sector 7, program filename = 'CAF\\C9'\n"), "CAF\xC9");
    EXPECT_EQ(listedProgramName("10 X\n# Sector 7, program filename = 'X'\n"), std::nullopt);
    EXPECT_EQ(listedProgramName("# Sector, program filename = 'X'\n"), std::nullopt);
    EXPECT_THROW(tokenizeProgram("X", "10 X\n# Sector 7, program filename = 'X'\n"), BasicSourceError);
    EXPECT_THROW(tokenizeProgram("X", "   : PRINT\n"), BasicSourceError);
    // An indented line after a line of 78 characters continues only a line
    // that LISTD laid out.
    const std::string seventyEight = "10 REM " + std::string(71, 'R');
    EXPECT_EQ(listRecords(tokenizeProgram("X", seventyEight + "\n     20 X\n")).size(), 3u);
    EXPECT_EQ(listRecords(tokenizeProgram("X", "00" + seventyEight.substr(0, 76) + "\n     20 X\n")).size(), 2u);
}

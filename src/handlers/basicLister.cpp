// The BASIC lister: program records back into BASIC source text.
#include <cstddef>
#include <string>
#include <vector>

#include "disk/contentNames.h"
#include "disk/ZarnFilename.h"
#include "support/textutil.h"
#include "disk/programRecord.h"
#include "handlers/zarnHandler_basic.h"

namespace {

constexpr Byte kFirstToken = 0x80;

// Keyword texts of the token bytes 0x80 to 0xFB, in code order. Most carry a
// trailing blank, functions their opening parenthesis; PLOT, COS(, SIN( and
// TAN( each stand at two codes.
constexpr std::string_view kKeywords[] = {
    "LIST ",    "CLEAR ",   "RUN ",        "RENUMBER ", "CONTINUE ", "SAVE ",   "LIMITS ",     "COPY ",
    "KEYIN ",   "DSKIP ",   "AND ",        "OR ",       "XOR ",      "TEMP",    "DISK ",       "TAPE ",
    "TRACE ",   "LET ",     "FIX(",        "DIM ",      "ON ",       "STOP ",   "END ",        "DATA ",
    "READ ",    "INPUT ",   "GOSUB ",      "RETURN ",   "GOTO ",     "NEXT ",   "FOR ",        "IF ",
    "PRINT ",   "LOAD ",    "REM ",        "RESTORE ",  "PLOT ",     "SELECT ", "COM ",        "PRINTUSING ",
    "MAT ",     "REWIND ",  "SKIP ",       "BACKSPACE ", "SCRATCH ", "MOVE ",   "CONVERT ",    "PLOT ",
    "STEP ",    "THEN ",    "TO ",         "BEG ",      "OPEN ",     "CI ",     "R ",          "D ",
    "CO ",      "LGT(",     "OFF ",        "DBACKSPACE ", "VERIFY ", "DA ",     "BA ",         "DC ",
    "FN",       "ABS(",     "SQR(",        "COS(",      "EXP(",      "INT(",    "LOG(",        "SIN(",
    "SGN(",     "RND(",     "TAN(",        "ARC",       "#PI",       "TAB(",    "DEFFN",       "TAN(",
    "SIN(",     "COS(",     "HEX(",        "STR(",      "ATN(",      "LEN(",    "RE",          "#",
    "%",        "P",        "BT",          "G",         "VAL(",      "NUM(",    "BIN(",        "POS(",
    "LS=",      "ALL",      "PACK",        "CLOSE",     "INIT",      "HEX",     "UNPACK",      "BOOL",
    "ADD",      "ROTATE",   "$",           "ERROR",     "ERR",       "DAC ",    "DSC ",        "SUB",
    "LINPUT ",  "VER(",     " ELSE ",      "SPACE",     "ROUND(",    "AT(",     "HEXOF(",      "MAX(",
    "MIN(",     "MOD(",     "DATE",        "TIME",
};
static_assert(std::size(kKeywords) == 0xFC - kFirstToken, "one keyword text per code 0x80 to 0xFB");

constexpr Byte kEndOfFile = 0xA0;  // control byte of the sector after a file's last record

}  // namespace

const std::array<std::string_view, 256> token = [] {
    std::array<std::string_view, 256> table{};
    for (std::size_t i = 0; i < std::size(kKeywords); ++i) table[kFirstToken + i] = kKeywords[i];
    return table;
}();

namespace {

// True when the lister shows text byte `c` (0x80 to 0xFC) in state `state` as
// its escape "\XX" rather than as a keyword.
bool listerEscapes(int state, Byte c) { return state != ST_ATOMIC || token[c].empty(); }

}  // namespace

void appendListedText(std::string& text, int state, Byte c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (listerEscapes(state, c)) {
        text += escapeByte(c);
    } else {
        text += token[c];
    }
}

std::vector<std::span<const Byte>> programRecordLines(SectorView blk) {
    std::vector<std::span<const Byte>> lines;
    std::size_t start = 1;
    std::size_t cp = 1;
    while (cp < 255 && blk[cp] != kBodyTerminator && blk[cp] != kTrailerTerminator) {
        if (blk[cp] == kEndOfLine) {
            lines.push_back(blk.subspan(start, cp - start));
            // The two bytes after the end of line are skipped whatever they hold.
            cp += 3;
            start = cp;
        } else {
            cp += blk[cp] == kLineNumberToken && cp < 254 ? 3 : 1;
        }
    }
    // Text after the last end of line belongs to no complete line.
    return lines;
}

std::string listProgramLine(std::span<const Byte> line) {
    std::string text;
    text.reserve(2 * line.size());
    int state = ST_ATOMIC;
    // Appended piece by piece, without a string for each: listings are long.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Byte c = line[i];
        if (c == kLineNumberToken && i + 2 < line.size()) {
            text += std::to_string(lineNumberValue(line[i + 1], line[i + 2]));
            i += 2;
        } else {
            appendListedText(text, state, c);
            state = listerStateAfter(state, c);
        }
    }
    return text;
}

std::vector<std::string> listProgramRecord(SectorView blk, long secnum) {
    if ((blk[0] & 0xC0) == 0x40) return {sfmt("# Sector %ld, program filename = '%s'", secnum, headerName(blk))};
    if ((blk[0] & 0x80) != 0) return {sfmt("# %ld doesn't look like a program record", secnum)};
    std::vector<std::string> lines;
    for (std::span<const Byte> line : programRecordLines(blk)) lines.push_back(listProgramLine(line));
    return lines;
}

BlockListing ZarnHandler_basic::listOneBlock(SectorView blk, const Options& opts) {
    if (blk[0] == kEndOfFile) return BlockListing{true, {}};
    std::vector<std::string> lines = listProgramRecord(blk, opts.secnum.value_or(opts.sector));
    if (!opts.prettyprint) return BlockListing{false, std::move(lines)};
    return BlockListing{false, prettyListing(lines)};
}

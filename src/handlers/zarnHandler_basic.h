// Module zarnHandler_basic: tokenized Wang BASIC and BASIC-2 program files.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/programRecord.h"
#include "handlers/zarnHandler_base.h"

class ZarnHandler_basic : public ZarnHandler_base {
public:
    std::string name() const override { return "program"; }
    std::string nameLong() const override { return "Wang BASIC and BASIC-2 program files"; }
    std::string fileType() const override { return "P "; }

    CheckStatus checkBlocks(const SectorList& blocks, Options& opts) override;
    BlockListing listOneBlock(SectorView blk, const Options& opts) override;

    // Records warnings only.
    void checkHeaderRecord(long sec, SectorView blk, const std::string& cat_fname);
    // Records at most one error.
    void checkBodyRecord(long sec, SectorView blk, Byte terminator_byte);
};

// Lister states.
inline constexpr int ST_ATOMIC = 0;
inline constexpr int ST_IN_QUOTES = 1;
inline constexpr int ST_IN_REM = 2;
inline constexpr int ST_IN_IMAGE = 3;

// Keyword texts by token byte; an empty entry is no token.
extern const std::array<std::string_view, 256> token;

// The lister's state after it has shown byte `c` in state `state`. Inline:
// the lister and the tokenizer ask it for every byte.
inline int listerStateAfter(int state, Byte c) {
    if (state == ST_ATOMIC && c == kRemToken) return ST_IN_REM;
    if (state == ST_ATOMIC && c == kImageToken) return ST_IN_IMAGE;
    if (state == ST_ATOMIC && c == '"') return ST_IN_QUOTES;
    if (state == ST_IN_QUOTES && c == '"') return ST_ATOMIC;
    if (state == ST_IN_REM && c == ':') return ST_ATOMIC;
    return state;
}
// Appends what the lister shows for the text byte `c` in state `state`: the
// character, the keyword text or the escape "\XX".
void appendListedText(std::string& text, int state, Byte c);

// The complete lines of a body or trailer record as the lister reads them: the
// bytes from each line's start up to its 0x0D, which is left out. A line-number
// token before byte 254 always keeps its two bytes, whatever they hold.
std::vector<std::span<const Byte>> programRecordLines(SectorView blk);
// One line of `programRecordLines` as the lister shows it.
std::string listProgramLine(std::span<const Byte> line);

// The text lines of one program record; `secnum` is shown in the one-line forms.
std::vector<std::string> listProgramRecord(SectorView blk, long secnum);

// Lays one listed BASIC line out in the BASIC-2 LISTD style.
std::vector<std::string> prettyprint(std::string_view origline, int width = 80, bool basic2 = true);
// The LISTD layout of program lines: each line laid out one statement per
// line at width 78, BASIC-2 style, as listing a program with `prettyprint` does.
std::vector<std::string> prettyListing(const std::vector<std::string>& lines);

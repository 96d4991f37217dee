// Module zarnHandler_edit: text files of the EDIT editor, stored as four
// 62-byte strings per sector and closed by a trailer sector.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "handlers/zarnHandler_base.h"

// Bytes with a meaning in an EDIT file's text.
inline constexpr Byte kEditEndByte = 0x03;  // ends the text; nothing after it is listed
inline constexpr Byte kEditType1LineEnd = 0x1E;
inline constexpr Byte kEditType1Tab = 0x09;
inline constexpr Byte kEditType2Tab = 0xA0;

// The tab byte of the "type1" or the "type2" form.
constexpr Byte editTab(bool type1) { return type1 ? kEditType1Tab : kEditType2Tab; }

// True when the lister writes text byte `b` of the "type1" or "type2" form in
// its escape form "\XX": every byte outside 0x20 to 0x80 but the end byte and
// the form's line end and tab.
bool editListsEscaped(Byte b, bool type1);

class ZarnHandler_edit : public ZarnHandler_base {
public:
    std::string name() const override { return "edit"; }
    std::string nameLong() const override { return "EDIT editor source code text file"; }

    // The file name (8 characters, untrimmed) and the first line's form, "type1"
    // or "type2"; an empty name and "none" when the first line names no file.
    static std::pair<std::string, std::string> getFilename(SectorView blk);

    // Records errors only; an empty run is "this is a null file".
    CheckStatus checkBlocks(const SectorList& blocks, Options& opts) override;
    // A single sector lists as nothing: the text only makes sense as a whole file.
    BlockListing listOneBlock(SectorView blk, const Options& opts) override;
    // The text lines of the file. A first sector that cannot be listed says so
    // to the options' message sink at once and lists nothing.
    std::vector<std::string> listBlocks(const SectorList& blocks, const Options& opts) override;
};

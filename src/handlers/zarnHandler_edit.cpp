/*
 * Checks and lists text files of the EDIT editor, in which each sector holds four fixed-length
 * strings between a control byte, a sequence byte and an end-of-block byte, and a trailer sector
 * closes the file. checkBlocks and listBlocks both walk the sectors in order and stop at the first
 * trailer. Both read the first sector's form from getFilename and give up when it is "none". In
 * the "type1" form, text flows across string and sector boundaries and 0x1E splits it into lines.
 * In the "type2" form, each string is one line.
 */
#include "handlers/zarnHandler_edit.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "disk/contentNames.h"
#include "support/textutil.h"

namespace {

using editSector::kStringLength;
using editSector::kSovOffsets;

// The high nibble alone decides, so any first byte from 0xA0 to 0xAF marks a trailer.
bool isTrailer(SectorView blk) { return (blk[0] & 0xF0) == 0xA0; }

std::span<const Byte> textString(SectorView blk, std::size_t index) { return editSector::string(blk, index); }

// A "type1" first line holds the header line "FILE = name" as k bytes from
// string offset 3 (k is the byte at offset 2). For listing, it becomes a line
// of its own that starts with "* "; a 0x1E that already closed it is a blank.
std::array<Byte, kStringLength> type1FirstString(std::span<const Byte> first) {
    // listBlocks only calls this after checking that k is 0x16 to 0x1A, so 3 + k stays inside the
    // string.
    const std::size_t k = first[2];
    std::array<Byte, kStringLength> text{};
    // The result is exactly one string long: "* " (2 bytes), the k name bytes, a line end (1 byte)
    // and the rest from offset 3 + k (length - 3 - k bytes). With k = 0x18 (24) and 62-byte
    // strings, that is 2 + 24 + 1 + 35 = 62.
    auto to = std::copy_n("* ", 2, text.begin());
    to = std::copy_n(first.begin() + 3, k, to);
    // first[2 + k] is the last name byte. When it is already a line end, it becomes a blank, so
    // the line end added below does not make a second, empty line.
    if (first[2 + k] == kEditType1LineEnd) *(to - 1) = ' ';
    *to++ = kEditType1LineEnd;
    std::copy(first.begin() + 3 + static_cast<std::ptrdiff_t>(k), first.end(), to);
    return text;
}

}  // namespace

bool editListsEscaped(Byte b, bool type1) {
    // The lister handles these three bytes itself before escaping. The type2 tab 0xA0 lies above
    // 0x80 and would otherwise be escaped. In type2, 0x1E is not excluded and is escaped.
    if (b == kEditEndByte || (type1 && b == kEditType1LineEnd) || b == editTab(type1)) return false;
    return b < 0x20 || b > 0x80;
}

std::pair<std::string, std::string> ZarnHandler_edit::getFilename(SectorView blk) {
    switch (editNameForm(blk)) {
        case EditNameForm::type1: return {latin1ToUtf8(editFileName(blk)), "type1"};
        case EditNameForm::type2: return {latin1ToUtf8(editFileName(blk)), "type2"};
        case EditNameForm::none: break;
    }
    return {"", "none"};
}

CheckStatus ZarnHandler_edit::checkBlocks(const SectorList& blocks, Options& opts) {
    // s follows the sector being examined, so status() reports the last sector reached.
    const long start = beginCheck(opts);
    if (blocks.empty()) {
        error(start, "this is a null file");
        return status(start, opts);
    }
    long s = start;
    std::string form;  // known once the first sector has been examined
    bool endSeen = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SectorView blk = blocks[i];
        s = start + static_cast<long>(i);
        if (isTrailer(blk)) {
            if (i == 0) error(s, "first sector was trailer record");
            // form is still empty when the trailer is the first sector, so only a type1 file that
            // got past sector 0 must show the end byte first.
            if (form == "type1" && !endSeen) {
                error(s, sfmt("sector %ld: end byte 0x03 not seen before the trailer record", s));
            }
            break;
        }
        // endSeen comes from the previous sector, so any non-trailer sector after the end byte is
        // an error.
        if (endSeen) {
            error(s, sfmt("sector %ld: end byte \\03 byte seen; expected trailer record next", s));
            break;
        }
        if (blk[0] != editSector::kControl) {
            error(s, sfmt("sector %ld started with unexpected control byte 0x%02x; expected 0x81", s, blk[0]));
            break;
        }
        if (blk[1] != editSector::kSequence) {
            error(s, sfmt("sector %ld started with unexpected sector sequence byte 0x%02x; expected 0x01", s, blk[1]));
            break;
        }
        // Each of the four strings must begin with the kSov byte at its offset.
        if (std::any_of(kSovOffsets.begin(), kSovOffsets.end(), [&](std::size_t at) { return blk[at] != editSector::kSov; })) {
            error(s, sfmt("sector %ld: expected to see four strings of 62 bytes each", s));
            break;
        }
        if (blk[254] != 0xFD) {
            error(s, sfmt("sector %ld: end of block byte was 0x%02x (expected 0xfd)", s, blk[254]));
            break;
        }
        // Any byte of the sector counts, byte 255 outside the strings too.
        endSeen = std::find(blk.begin(), blk.end(), kEditEndByte) != blk.end();
        // The form is fixed by sector 0 alone. Later sectors are checked only for layout and the
        // end byte.
        if (i == 0) {
            form = getFilename(blk).second;
            if (form == "none") {
                error(s, sfmt("sector %ld: first line didn't contain the filename", s));
                break;
            }
        }
        if (mustStop(opts)) break;
    }
    return status(s, opts);
}

BlockListing ZarnHandler_edit::listOneBlock(SectorView, const Options&) { return BlockListing{true, {}}; }

std::vector<std::string> ZarnHandler_edit::listBlocks(const SectorList& blocks, const Options& opts) {
    // Messages are dropped when the options carry no sink.
    const auto say = [&](const std::string& line) {
        if (opts.messages != nullptr) opts.messages->say(line);
    };
    std::vector<std::string> lines;
    std::string current;
    bool type1 = false;
    // firstString is declared outside the loop because strings[0] keeps a span onto it after the
    // first pass.
    std::array<Byte, kStringLength> firstString{};

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SectorView blk = blocks[i];
        if (isTrailer(blk)) break;
        std::array<std::span<const Byte>, 4> strings;
        for (std::size_t n = 0; n < strings.size(); ++n) strings[n] = textString(blk, n);

        if (i == 0) {
            const std::string form = getFilename(blk).second;
            if (form == "none") {
                say("sector 0: first line didn't contain the filename");
                return lines;
            }
            type1 = form == "type1";
            if (type1) {
                const std::span<const Byte> first = strings[0];
                // This range keeps type1FirstString's copy inside the string.
                if (first[2] < 0x16 || first[2] > 0x1A) {
                    say(sfmt("%s %s %s", "relative sector 0: ",
                             sfmt("first line of file started with 0x%02x 0x%02x 0x%02x ", first[0], first[1], first[2]),
                             "(expected 0x02 0x01 (0x16..0x1a))"));
                    return lines;
                }
                firstString = type1FirstString(first);
                strings[0] = firstString;
            }
        }

        for (std::span<const Byte> text : strings) {
            const auto end = std::find(text.begin(), text.end(), kEditEndByte);
            const bool endHere = end != text.end();
            for (Byte b : text.first(static_cast<std::size_t>(end - text.begin()))) {
                // In type1, current carries over between strings and sectors until a 0x1E closes
                // it.
                if (type1 && b == kEditType1LineEnd) {
                    lines.push_back(std::move(current));
                    current.clear();
                } else if (b == editTab(type1)) {
                    current += '\t';
                } else if (editListsEscaped(b, type1)) {
                    current += escapeByte(b);
                } else {
                    current += codePointToUtf8(b);
                }
            }
            if (!type1) {
                // Each string is one line, filled out with blanks.
                current.erase(current.find_last_not_of(" \t") + 1);
                lines.push_back(std::move(current));
                current.clear();
            }
            // Text after the end byte, and the strings after it, are not listed.
            if (endHere) break;
        }
    }
    // This flushes a last type1 line that no 0x1E closed.
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

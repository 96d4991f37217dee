// The program file check: the record sequence (header, bodies, trailer), the
// control bytes, and the line structure inside each body and trailer record.
#include "handlers/zarnHandler_basic.h"

#include <algorithm>
#include <optional>

#include "disk/ZarnFilename.h"
#include "support/textutil.h"
#include "disk/programRecord.h"

namespace {

// The two bytes after `pos`, as the messages show them: "%02X" each. A line
// number token or an end of line at offset 254 has its second byte beyond the
// sector; that place is shown as "--" rather than read.
std::string twoBytesAfter(SectorView blk, std::size_t pos) {
    auto hex = [&](std::size_t at) { return at < blk.size() ? sfmt("%02X", blk[at]) : std::string("--"); };
    return hex(pos + 1) + hex(pos + 2);
}

bool byteIs(SectorView blk, std::size_t at, Byte value) { return at < blk.size() && blk[at] == value; }

bool validBcdAt(SectorView blk, std::size_t at) { return at < blk.size() && valid_bcd_byte(blk[at]); }

}  // namespace

CheckStatus ZarnHandler_basic::checkBlocks(const SectorList& blocks, Options& opts) {
    const long start = beginCheck(opts);
    // A program file always holds a header and a trailer record: a file with
    // no sectors at all is reported rather than passed as clean.
    if (blocks.empty()) {
        error(start, "this is a null file");
        return status(start, opts);
    }
    const bool oneBlock = blocks.size() == 1;
    const std::string catName = opts.cat_fname.value_or("");
    Byte flag = 0x00;
    std::optional<long> trailerSec;
    long s = start;

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SectorView blk = blocks[i];
        s = start + static_cast<long>(i);
        const Byte control = blk[0];
        if (control & kDataBit) {
            error(s, sfmt("sector %ld indicates it is a data record", s));
            return status(s, opts);
        }

        const bool isHeader = control & kHeaderBit;
        const bool isTrailer = !isHeader && (control & kTrailerBit);
        if (isHeader) flag = control & kFlagBit;
        const Byte terminator = isTrailer ? kTrailerTerminator : kBodyTerminator;
        const Byte expected = (isHeader ? kHeaderBit : isTrailer ? kTrailerBit : Byte{0}) | flag;

        if ((control & 0xF0) != expected) {
            warning(s, sfmt("sector %ld has control byte of 0x%02x; 0x%02x expected", s, control & 0xF0, expected));
        }
        if (isHeader) {
            if (i == 0) {
                checkHeaderRecord(s, blk, catName);
            } else {
                error(s, sfmt("sector %ld indicates it is a header record", s));
            }
        } else if (i == 0 && !oneBlock) {
            warning(s, sfmt("sector %ld should have been a header record", s));
        } else {
            checkBodyRecord(s, blk, terminator);
        }

        // The trailer bit ends the file even on a record taken as a header.
        if (control & kTrailerBit) {
            trailerSec = s;
            break;
        }
        if (mustStop(opts)) break;
    }

    if (opts.used && trailerSec && *trailerSec > 0) {
        const long computed = *trailerSec - start + 2;
        if (*opts.used != computed) {
            warning(*trailerSec,
                    sfmt("catalog claims %ld used sectors, but file uses %ld sectors", *opts.used, computed));
        }
    }
    return status(s, opts);
}

void ZarnHandler_basic::checkHeaderRecord(long sec, SectorView blk, const std::string& cat_fname) {
    const std::string name = ZarnFilename(blk.subspan(1, 8)).asStr();
    if (!cat_fname.empty() && cat_fname != name) {
        warning(sec, sfmt("file %s's header block indicates file name '%s'", cat_fname, name));
    }
    if (blk[9] != 0xFD) {
        warning(sec,
                sfmt("%s's header record (sector %ld) must have a 0xFD terminator in the 10th byte", name, sec));
    }
}

void ZarnHandler_basic::checkBodyRecord(long sec, SectorView blk, Byte terminator_byte) {
    const auto found = std::find(blk.begin(), blk.end(), terminator_byte);
    if (found == blk.end()) {
        error(sec, sfmt("(sector %ld) does not contain a 0x%02X terminator byte", sec, terminator_byte));
        return;
    }
    const auto pos = static_cast<std::size_t>(found - blk.begin());
    if (pos < 7 && pos != 1) {
        error(sec, sfmt("(sector %ld) contains a 0x%02X terminator byte, but it is too soon", sec, terminator_byte));
        return;
    }

    bool seekCr = false;  // false: expecting a line number; true: inside a line's text
    std::size_t cp = 1;
    while (cp < pos) {
        const Byte c = blk[cp];
        if (!seekCr) {
            if (c == ' ') {
                ++cp;
            } else if (c != kLineNumberToken) {
                error(sec, sfmt("(sector %ld) didn't find a line number token, 0xFF, where expected; 0x%02X found",
                                sec, c));
                return;
            } else if (!validBcdAt(blk, cp + 1) || !validBcdAt(blk, cp + 2)) {
                error(sec, sfmt("(sector %ld) should begin with a bcd line number, but found 0x%s", sec,
                                twoBytesAfter(blk, cp)));
                return;
            } else {
                cp += 3;
                seekCr = true;
            }
        } else if (c != kEndOfLine) {
            ++cp;
        } else if (!byteIs(blk, cp + 1, 0x00) || !byteIs(blk, cp + 2, 0x00)) {
            error(sec, sfmt("(sector %ld) contains an EOL (0x0D) which isn't followed by 0x0000; found 0x%s", sec,
                            twoBytesAfter(blk, cp)));
            return;
        } else {
            cp += 3;
            seekCr = false;
        }
    }
    if (seekCr) error(sec, sfmt("(sector %ld) terminated with a partial program line at offset %zu", sec, cp));
}

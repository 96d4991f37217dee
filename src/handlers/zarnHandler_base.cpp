/*
 * Default handler behaviour and the shared check state: a check opens with beginCheck, records
 * messages through error and warning, and closes with status, which copies both lists into a
 * CheckStatus.
 */
#include "handlers/zarnHandler_base.h"

CheckStatus ZarnHandler_base::checkBlocks(const SectorList&, Options&) { return CheckStatus{}; }

BlockListing ZarnHandler_base::listOneBlock(SectorView, const Options&) { return BlockListing{true, {}}; }

std::vector<std::string> ZarnHandler_base::listBlocks(const SectorList& blocks, const Options& opts) {
    Options copy = opts;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The sector number is absolute: with opts.sector 100, the third block (i = 2) is listed
        // with secnum 102.
        copy.secnum = opts.sector + static_cast<long>(i);
        BlockListing listing = listOneBlock(blocks[i], copy);
        lines.insert(lines.end(), std::make_move_iterator(listing.lines.begin()),
                     std::make_move_iterator(listing.lines.end()));
        if (listing.done) break;
    }
    return lines;
}

void ZarnHandler_base::clearErrors() {
    _errors = {};
    _warnings = {};
    _firsterr = 0;
    _firstwarn = 0;
}

void ZarnHandler_base::error(long secnum, std::string text) {
    // The first error sets the sector outright, since the stored 0 is only a placeholder; later
    // ones keep the lowest.
    if (_errors.empty() || secnum < _firsterr) _firsterr = secnum;
    _errors.push_back(std::move(text));
}

void ZarnHandler_base::warning(long secnum, std::string text) {
    if (_warnings.empty() || secnum < _firstwarn) _firstwarn = secnum;
    _warnings.push_back(std::move(text));
}

CheckStatus ZarnHandler_base::status(long sec, const Options& opts) const {
    CheckStatus result;
    result.failed = mustStop(opts);
    result.errors = _errors;
    result.warnings = _warnings;
    if (!_errors.empty()) {
        // The sector before the earliest problem: an error first recorded at sector 12 gives 11.
        result.lastsec = _firsterr - 1;
    } else if (!_warnings.empty()) {
        result.lastsec = _firstwarn - 1;
    } else {
        result.lastsec = sec;
    }
    return result;
}

int ZarnHandler_base::applyDefaultWarnlimit(Options& opts) {
    // An absent limit becomes 0, so mustStop then halts a walk at the first warning.
    if (!opts.warnlimit) opts.warnlimit = 0;
    return *opts.warnlimit;
}

long ZarnHandler_base::beginCheck(Options& opts) {
    applyDefaultWarnlimit(opts);
    clearErrors();
    return opts.sector;
}

bool ZarnHandler_base::mustStop(const Options& opts) const {
    return !_errors.empty() || static_cast<long>(_warnings.size()) > opts.warnlimit.value_or(0);
}

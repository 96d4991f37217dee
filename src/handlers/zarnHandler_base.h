// The common base of the file-content handlers: the check state, the status
// record of a check, and the default listing loop.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "disk/zarnTypes.h"

// The result of every check. It owns its lists: a later check never changes it.
struct CheckStatus {
    bool failed = false;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    long lastsec = 0;
};

// The listing of one sector: `done` ends the listing after this sector.
struct BlockListing {
    bool done = false;
    std::vector<std::string> lines;
};

class ZarnHandler_base {
public:
    virtual ~ZarnHandler_base() = default;

    virtual std::string name() const { return "short description"; }
    virtual std::string nameLong() const { return ZarnHandler_base::name(); }
    // The two-character catalog file type that the handler serves.
    virtual std::string fileType() const { return "D "; }

    // Stores the default `warnlimit` (0) into the caller's own options when absent.
    virtual CheckStatus checkBlocks(const SectorList& blocks, Options& opts);
    virtual BlockListing listOneBlock(SectorView blk, const Options& opts);
    // The default loop: listOneBlock per block with its own `secnum`, until done.
    virtual std::vector<std::string> listBlocks(const SectorList& blocks, const Options& opts);

    void clearErrors();
    void error(long secnum, std::string text);
    void warning(long secnum, std::string text);
    CheckStatus status(long sec, const Options& opts) const;

protected:
    // Stores the default warning limit in the caller's options; returns the limit.
    static int applyDefaultWarnlimit(Options& opts);
    // The opening of every check: the default warning limit, a fresh check state.
    // Returns the absolute number of the run's first sector.
    long beginCheck(Options& opts);
    // True once the walk must stop: an error, or more warnings than allowed.
    bool mustStop(const Options& opts) const;

    std::vector<std::string> _errors;
    std::vector<std::string> _warnings;
    long _firsterr = 0;
    long _firstwarn = 0;
};

// Shared types of the whole system: sectors, lists of sectors, handler options.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/MessageSink.h"
#include "support/bytes.h"

inline constexpr std::size_t kSectorSize = 256;

// A read-only view of one sector held by the image (or by any 256-byte buffer).
using SectorView = std::span<const Byte, kSectorSize>;

// A 256-byte buffer of one's own, for building a changed sector before storing it.
using Sector = std::array<Byte, kSectorSize>;

// An ordered run of sectors; the views point into the image's own storage.
using SectorList = std::vector<SectorView>;

// The options that go into every handler call. Each key of the record is a
// field; an absent key is an empty optional.
struct Options {
    long sector = 0;                       // absolute number of the run's first sector
    std::optional<long> secnum;            // absolute number of the block being listed
    std::optional<long> used;              // used-sector count recorded by the catalog
    std::optional<std::string> cat_fname;  // catalog name, trailing blanks removed
    bool prettyprint = false;              // lay BASIC lines out one statement per line
    std::optional<int> warnlimit;          // warnings tolerated before a check fails
    MessageSink* messages = nullptr;       // where a listing says what it can't list; none: dropped
};

// What zarnshelf learns of one image: a record of the image, one per platter
// and one per cataloged file, with each file's listing kept beside it for the
// searches. A record holds only what the image's bytes tell, never where the
// image was found, so that a copy of it anywhere shares the record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"

// The version of the analysis. Whatever changes what a record says (a new
// field, a changed check) counts it up, so that records kept from an older
// analysis are not taken for current ones.
inline constexpr int kAnalysisVersion = 1;

struct ImageFacts {
    std::uint64_t bytes = 0;  // of the image file (for an archive, of its image member)
    std::string sha256;       // of those bytes
    // Why the image could not be read; nothing below it is known then.
    std::optional<std::string> error;
    int platters = 0;
    int sectorsPerPlatter = 0;
    std::string media;  // as the metadata report names it
    std::string label;  // its lines as shown, joined by line feeds
    bool writeProtected = false;
};

struct PlatterFacts {
    int platter = 0;  // from 0
    bool catalog = false;
    // The rest is known only for a platter with a catalog.
    std::string index;  // "old", "new", "tribyte"
    int indexSectors = 0;
    int currentEnd = 0;
    int endOfArea = 0;
    // Files and free sectors are unknown when the index can't be read.
    std::optional<int> files;
    std::optional<int> freeSectors;
    bool problems = false;
    std::vector<std::string> messages;  // the check's lines for the platter
};

struct FileFacts {
    int platter = 0;  // from 0
    std::string name;  // UTF-8, trailing blanks removed
    std::array<Byte, 8> nameBytes{};
    std::string type;    // the catalog type without its trailing blank: "P", "P'", "D", "?"
    std::string state;   // "valid" or "scratched"
    std::string format;  // "program", "data", "edit", "unknown"
    int start = 0;
    int end = 0;
    int used = 0;
    int free = 0;
    bool problems = false;
    std::vector<std::string> messages;  // the file check's lines
    // Of the used content sectors, a program's header name blanked; none
    // without a plausible control record.
    std::optional<std::string> sha256;
    // Of the listing without a program's or EDIT file's header line; none
    // without a listing.
    std::optional<std::string> textSha256;
    std::optional<int> lines;
};

struct ImageRecord {
    ImageFacts image;
    std::vector<PlatterFacts> platters;
    std::vector<FileFacts> files;  // by platter, then in the catalog listing's order
};

// The listing of each file of a record, in the record's order: none where
// the file has none.
using FileListings = std::vector<std::optional<std::vector<std::string>>>;

// True when the record says that something is wrong: the image is unreadable,
// or a check found a problem.
bool hasProblems(const ImageRecord& record);

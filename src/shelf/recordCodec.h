// The stored form of records and listings, for the cache: compact, quick to
// read back, and checked, so that a damaged or foreign file is refused
// rather than misread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shelf/ImageRecord.h"

// A record without its programs' statement fingerprints, which are most of
// its bytes and which few readers need: they are stored on their own.
std::string encodeRecord(const ImageRecord& record);
// None for bytes that are not a whole, undamaged record of this analysis version.
std::optional<ImageRecord> decodeRecord(std::string_view bytes);

// The statement fingerprints of each file of the record.
std::string encodeStatements(const ImageRecord& record);
// Fills in the fingerprints of each file of `record`; false (and `record` as
// it was) for bytes that are not whole, undamaged fingerprints of as many files.
bool decodeStatements(std::string_view bytes, ImageRecord& record);

// What a subcommand wrote of one image, with the path left out (see
// recordFields.h), and what the walk needs of the record it was written
// from; kept so that an image known to the cache is not written again.
struct StoredRendering {
    std::string text;
    bool problems = false;             // hasProblems(record)
    std::optional<std::string> error;  // why the image could not be read
};
std::string encodeRendering(const StoredRendering& rendering);
std::optional<StoredRendering> decodeRendering(std::string_view bytes);

// The valid programs of an image with their statement fingerprints: what
// the search for versions reads of each image, kept as one text of its own so
// that it reads neither the record nor the other files' fingerprints.
struct ProgramEntry {
    std::size_t file = 0;  // its position among the record's files
    int platter = 0;
    std::string name;
    std::size_t statements = 0;  // how many of the image's fingerprints are its
    bool operator==(const ProgramEntry&) const = default;
};
struct ImagePrograms {
    std::vector<ProgramEntry> programs;
    std::vector<std::uint64_t> fingerprints;  // of each program in turn
    bool operator==(const ImagePrograms&) const = default;
};
std::string encodePrograms(const ImagePrograms& image);
// None for bytes that are not whole, undamaged programs whose counts add up.
std::optional<ImagePrograms> decodePrograms(std::string_view bytes);

std::string encodeListings(const FileListings& listings);
std::optional<FileListings> decodeListings(std::string_view bytes);

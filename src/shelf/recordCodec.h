// The stored form of records and listings, for the cache: compact, quick to
// read back, and checked, so that a damaged or foreign file is refused
// rather than misread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

std::string encodeListings(const FileListings& listings);
std::optional<FileListings> decodeListings(std::string_view bytes);

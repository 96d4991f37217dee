// The stored form of records and listings, for the cache: compact, quick to
// read back, and checked, so that a damaged or foreign file is refused
// rather than misread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shelf/ImageRecord.h"

std::string encodeRecord(const ImageRecord& record);
// None for bytes that are not a whole, undamaged record of this analysis version.
std::optional<ImageRecord> decodeRecord(std::string_view bytes);

std::string encodeListings(const FileListings& listings);
std::optional<FileListings> decodeListings(std::string_view bytes);

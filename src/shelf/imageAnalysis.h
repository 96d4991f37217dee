// Reads what one image holds into its record: the image's header, each
// platter's catalog and check, each cataloged file with its check, content
// hashes and listing, all agreeing field by field with what zarnutil shows.
#pragma once

#include <span>
#include <string>

#include "handlers/handlerList.h"
#include "shelf/ImageRecord.h"
#include "support/bytes.h"

struct ImageAnalysis {
    ImageRecord record;
    FileListings listings;  // one per file of the record
};

// The analysis of the bytes of an image file (for an archive, of its image
// member), whose digest is `sha256`. Bytes that are no image give a record
// with its error only.
ImageAnalysis analyseImage(std::span<const Byte> fileBytes, const std::string& sha256, HandlerList& handlers);

// The record of an image that could not be read at all, for `why`.
ImageAnalysis unreadableImage(std::span<const Byte> fileBytes, const std::string& sha256, const std::string& why);

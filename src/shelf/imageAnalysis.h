// Reads what one image holds into its record: the image's header, each
// platter's catalog and check, each cataloged file with its check, content
// hashes and listing, all agreeing field by field with what zarnutil shows.
#pragma once

#include <cstdint>
#include <string>

#include "disk/ZarnDisk.h"
#include "handlers/handlerList.h"
#include "shelf/ImageRecord.h"

struct ImageAnalysis {
    ImageRecord record;
    FileListings listings;  // one per file of the record
};

// The analysis of the image read into `disk`, whose file (for an archive, its
// image member) is `bytes` long with the digest `sha256`.
ImageAnalysis analyseImage(ZarnDisk& disk, std::uint64_t bytes, const std::string& sha256, HandlerList& handlers);

// The record of an image file that could not be read, for `why`.
ImageAnalysis unreadableImage(std::uint64_t bytes, const std::string& sha256, const std::string& why);

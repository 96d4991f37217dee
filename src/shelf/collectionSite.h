// What the site of a collection shows of one image: the texts that zarnutil
// and zarnfs would show for it (metadata, catalog listings, listings, pretty
// listings, dumps, check messages, exported files), read again from the image
// for what its record does not keep.
#pragma once

#include <string>
#include <vector>

#include "shelf/shelfRun.h"
#include "site/SiteModel.h"

// The image of the walk, read again from its file. An image that can't be
// read (now or when its record was made) shows why.
SiteImage siteImageOf(const ShelfImage& image);

// What decides an image's pages: its content (the digest of its file, the
// version of the analysis) and the copies and versions linked from them.
std::string siteKey(const ShelfImage& image, const std::vector<SiteRelative>& relatives);

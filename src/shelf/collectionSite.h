// What the site of a collection shows of one image: the texts that zarnutil
// and zarnfs would show for it (metadata, catalog listings, listings, pretty
// listings, dumps, check messages, exported files), read again from the image
// for what its record does not keep.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shelf/shelfRun.h"
#include "site/SiteModel.h"

// The other copies of each file in a collection: the files with the same
// listing text (the text digest of their records), wherever they are.
class CollectionCopies {
public:
    // Takes the files of one image's record.
    void add(const std::string& path, const ImageRecord& record);
    // The other files of the collection whose listing is the file's.
    std::vector<SiteRelative> of(const std::string& path, const FileFacts& file) const;

private:
    std::map<std::string, std::vector<SiteRelative>> byText_;
};

// The image of the walk, read again from its file, with the copies of its
// files. An image that can't be read (now or when its record was made) shows
// why.
SiteImage siteImageOf(const ShelfImage& image, const CollectionCopies& copies);

// What decides an image's pages: its content (the digest of its file, the
// version of the analysis) and the copies linked from them.
std::string siteKey(const ShelfImage& image, const CollectionCopies& copies);

// What the site of a collection shows of one image: the texts that zarnutil
// and zarnfs would show for it (metadata, catalog listings, listings, pretty
// listings, dumps, check messages, exported files), read again from the image
// for what its record does not keep.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "analysis/FilePlace.h"
#include "analysis/programFamilies.h"
#include "shelf/shelfRun.h"
#include "site/SiteModel.h"

// The other copies and versions of each file in a collection, as dups finds
// them: the files with the same listing text; the programs with the same
// normalized listing (renumbered or re-spaced copies); and the programs of
// the same family of versions.
class CollectionCopies {
public:
    // Takes the files of one image's record, and its programs' statements
    // out of it.
    void add(const std::string& path, ImageRecord& record);
    // Joins the programs into families of versions, and counts the relatives
    // of each file, once every image is added. The search runs on `jobs`
    // threads.
    void findVersions(double threshold = kDefaultSimilarity, std::size_t jobs = 1);
    // The other copies and versions of the file: copies of its text first,
    // then renumbered or re-spaced copies, then versions; the first
    // kRelativesShown of them, and how many there are.
    SiteRelatives of(const std::string& path, const FileFacts& file) const;
    // A digest of what decides the copies and versions: the path and content
    // of each image added, in the order added, and the analysis they were
    // found by. The same images give the same copies and versions.
    std::string contents() const;

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Known {
        SiteRelative file;
        FilePlace place;
        const std::vector<std::uint32_t>* sameText = nullptr;
        const std::vector<std::uint32_t>* sameNormalized = nullptr;  // none for other than programs
        std::uint32_t family = kNone;
        std::size_t relatives = 0;  // all of them, however many are shown
    };
    // A program copied onto hundreds of disks has hundreds of relatives, and
    // each of them the same: their lists are shared, and walked only as far
    // as a page shows them.
    std::vector<Known> files_;  // by id
    std::map<FilePlace, std::uint32_t> idOf_;
    std::map<std::string, std::vector<std::uint32_t>> byText_;
    std::map<std::string, std::vector<std::uint32_t>> byNormalized_;
    std::vector<ProgramStatements> programs_;
    std::vector<ProgramFamily> families_;
    std::vector<std::vector<std::uint32_t>> familyIds_;  // each family's members by id, in its order
    std::string images_;  // the digests of each image's path and content
};

// The other copies and versions of each file of the image's record, in the
// record's order.
std::vector<SiteRelatives> imageRelatives(const ShelfImage& image, const CollectionCopies& copies);

// The image of the walk, read again from its file, with the copies of its
// files (imageRelatives). An image that can't be read (now or when its record
// was made) shows why.
SiteImage siteImageOf(const ShelfImage& image, const std::vector<SiteRelatives>& relatives);

// What decides an image's pages: its content (the digest of its file, the
// version of the analysis) and the copies linked from them (imageRelatives).
std::string siteKey(const ShelfImage& image, const std::vector<SiteRelatives>& relatives);

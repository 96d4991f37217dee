// Copies in a collection: files that are equal by a key (a digest of their
// sectors, of their listing, of their normalized listing), and images that
// hold the same files as another or only files found in another.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analysis/FilePlace.h"

struct KeyedFile {
    FilePlace place;
    std::string key;
};

struct FileGroup {
    std::string key;
    std::vector<FilePlace> members;  // two or more, sorted
    bool differentNames = false;     // not all members have the same name
};

// The files that share a key with another, a group per key, the groups in the
// order of their first members.
std::vector<FileGroup> exactGroups(std::vector<KeyedFile> files);

struct ImageContents {
    std::string path;
    std::string sha256;               // of the image's bytes
    std::vector<std::string> files;   // the digests of its valid files
    // False when something of the image can't be compared by digest: it
    // could not be read, or a valid file has no digest.
    bool filesKnown = true;
};

struct ImageContainment {
    std::string path;
    std::vector<std::string> in;  // the images that hold all its files, sorted
};

struct ImageDuplicates {
    // Images with the same bytes, or with the same files (the same set of
    // digests, one at least, all known): each list sorted, the lists in the
    // order of their first paths.
    std::vector<std::vector<std::string>> copies;
    // Images whose files, one at least and all known, are all found in
    // another image that is not a copy of it; by path.
    std::vector<ImageContainment> contained;
};

ImageDuplicates imageDuplicates(std::span<const ImageContents> images);

// Where a file of a collection is: the image's path as found, the platter and
// the file's name as the catalog listing shows it. Places sort by path bytes,
// then platter, then name, the order in which results are shown.
#pragma once

#include <compare>
#include <string>

struct FilePlace {
    std::string path;
    int platter = 0;  // from 0
    std::string name;

    auto operator<=>(const FilePlace&) const = default;
};

#include "analysis/catalogListing.h"

#include <algorithm>
#include <optional>

#include "disk/zarnlib.h"

std::vector<ListedFile> selectedFiles(const Catalog& catalog, const std::vector<std::string>& wildcards,
                                      MessageSink& messages) {
    std::vector<ListedFile> files;
    for (const ZarnFilename& name : catalog.expandWildcards(wildcards, messages)) {
        const std::optional<CatalogFile> file = catalog.getFile(name);
        if (!file) continue;
        const bool plausible = file->fileExtentIsPlausible();
        files.push_back({*file, plausible ? file->getUsed() : 0, plausible ? file->getFree() : 0});
    }
    return files;
}

void sortListedFiles(std::vector<ListedFile>& files, const CatalogSort& sort) {
    std::stable_sort(files.begin(), files.end(), [&](const ListedFile& a, const ListedFile& b) {
        if (sort.byStart) return a.file.getStart() < b.file.getStart();
        if (sort.byUsed) return a.used < b.used;
        return a.file.getFilename() < b.file.getFilename();
    });
    if (sort.reversed) std::reverse(files.begin(), files.end());
}

std::string fileAnnotation(const FileVerdict& verdict) {
    return verdict.first ? "non-standard or bad format" : verdict.second;
}

std::string indexMark(int indexType) {
    switch (indexType) {
        case static_cast<int>(IndexStyle::Old): return " ";
        case static_cast<int>(IndexStyle::New): return "'";
        default: return "&";
    }
}

std::string indexStyleWord(int indexType) {
    switch (indexType) {
        case static_cast<int>(IndexStyle::Old): return "old";
        case static_cast<int>(IndexStyle::New): return "new";
        case static_cast<int>(IndexStyle::TriByte): return "tribyte";
        default: return "";
    }
}

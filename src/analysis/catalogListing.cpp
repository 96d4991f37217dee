/*
 * Turns a platter's catalog into listing data and text: the selected files get their shown counts
 * and are put in order, then are laid out as fixed-width lines under the header lines, with each
 * file's verdict turned into a bracketed annotation.
 */
#include "analysis/catalogListing.h"

#include <algorithm>
#include <optional>

#include "disk/zarnlib.h"
#include "support/format.h"

std::vector<ListedFile> selectedFiles(const Catalog& catalog, const std::vector<std::string>& wildcards,
                                      MessageSink& messages) {
    std::vector<ListedFile> files;
    // A name that the expansion yields but getFile can't resolve is dropped here without a message
    // of its own.
    for (const ZarnFilename& name : catalog.expandWildcards(wildcards, messages)) {
        const std::optional<CatalogFile> file = catalog.getFile(name);
        if (!file) continue;
        const bool plausible = file->fileExtentIsPlausible();
        files.push_back({*file, plausible ? file->getUsed() : 0, plausible ? file->getFree() : 0});
    }
    return files;
}

void sortListedFiles(std::vector<ListedFile>& files, const CatalogSort& sort) {
    // A start-sector sort wins over a used-count sort when both are set; with neither set, names
    // compare by their bytes.
    std::stable_sort(files.begin(), files.end(), [&](const ListedFile& a, const ListedFile& b) {
        if (sort.byStart) return a.file.getStart() < b.file.getStart();
        if (sort.byUsed) return a.used < b.used;
        return a.file.getFilename() < b.file.getFilename();
    });
    // Reversing after the stable sort also flips files with equal keys, so ties come out in
    // reverse selection order.
    if (sort.reversed) std::reverse(files.begin(), files.end());
}

std::string fileAnnotation(const FileVerdict& verdict) {
    return verdict.first ? "non-standard or bad format" : verdict.second;
}

std::string indexMark(int indexType) {
    switch (indexType) {
        case static_cast<int>(IndexStyle::Old): return " ";
        case static_cast<int>(IndexStyle::New): return "'";
        // Any value other than old or new, tri-byte included, gets the ampersand.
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

std::vector<std::string> catalogHeaderLines(const Catalog& catalog) {
    // Each count is padded to five digits: 24 index sectors shows as 00024.
    return {sfmt("INDEX SECTORS = %05d%s", catalog.numIndexSectors(), indexMark(catalog.getIndexType())),
            sfmt("END CAT. AREA = %05d", catalog.endCatalogArea()), sfmt("CURRENT END   = %05d", catalog.currentEnd()),
            "", "NAME     TYPE  START   END   USED   FREE"};
}

std::string catalogFileLine(const ListedFile& listed, const std::string& annotation, const std::string& shownName) {
    const CatalogFile& file = listed.file;
    // A file with no annotation gets no brackets, so its line ends at the free count.
    const std::string ending = annotation.empty() ? "" : "   [" + annotation + "]";
    return sfmt("%s  %s  %05d  %05d  %05d  %05d%s", shownName, file.getStatus(), file.getStart(), file.getEnd(),
                listed.used, listed.free, ending);
}

// What the catalog listing of a platter shows, as data: the files that
// wildcards select with the counts shown for them, their order, the verdict's
// annotation and the index style's mark. The fronts lay it out.
#pragma once

#include <string>
#include <vector>

#include "analysis/check.h"
#include "disk/CatalogFile.h"
#include "support/MessageSink.h"

// One listed file with the counts shown for it: a file whose extent is not
// plausible shows 0 used and 0 free sectors.
struct ListedFile {
    CatalogFile file;
    int used;
    int free;
};

// How a listing orders its files: by name bytes unless by start sector or by
// used-sector count, and then reversed on request.
struct CatalogSort {
    bool byStart = false;
    bool byUsed = false;
    bool reversed = false;
};

// The files that the wildcards select, in selection order, each as lookup by
// name finds it; a name that lookup can't reach is left out. Ignored patterns
// are said to `messages`. The platter must have a catalog.
std::vector<ListedFile> selectedFiles(const Catalog& catalog, const std::vector<std::string>& wildcards,
                                      MessageSink& messages);
// Sorts stably, so that files with equal keys keep their order.
void sortListedFiles(std::vector<ListedFile>& files, const CatalogSort& sort);
// "non-standard or bad format" for a bad file, else the format text ("edit"),
// else nothing.
std::string fileAnnotation(const FileVerdict& verdict);
// The mark after the index sector count: " " old style, "'" new, "&" tri-byte.
std::string indexMark(int indexType);
// The index style's word: "old", "new" or "tribyte"; empty for a platter
// without a catalog.
std::string indexStyleWord(int indexType);
// The five lines of a listing before its file lines: the index sector count
// with the style's mark, the end of the catalog area, the current end, an
// empty line and the column heading.
std::vector<std::string> catalogHeaderLines(const Catalog& catalog);
// A file's line of the listing, `shownName` standing for the name in its
// column of 8 characters (the name itself, or a link around it on a web page).
std::string catalogFileLine(const ListedFile& listed, const std::string& annotation, const std::string& shownName);

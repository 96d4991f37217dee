/*
 * Lists the catalog of one or more platters and switches a platter's catalog index between its old
 * and new styles. The listing picks files by wildcard, sorts them, and annotates each line with
 * the file check's verdict; in HTML mode, each name links to a page that shows the file. A damaged
 * catalog on one platter is reported, and the command goes on to the remaining platters. An index
 * change first checks every platter, and it converts none of them if any platter holds a file that
 * index lookup cannot reach.
 */
#include "shell/catalogCommands.h"

#include <optional>

#include "analysis/catalogListing.h"
#include "analysis/check.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"
#include "shell/PrintedMessages.h"
#include "shell/Session.h"

namespace {

// The link to the web page that lists the file.
std::string fileLink(const ZarnDisk& image, const std::string& name) {
    // The disk's file name and the catalog name are both form-encoded, so spaces or "&" in either
    // cannot break the query.
    return "vmedia.html?diskname=" + formEncode(image.getFilename()) + "&filename=" + formEncode(name) +
           "&prettyprint=1";
}

std::string fileLine(ZarnDisk& image, FileVerdicts& verdicts, const ListedFile& listed, bool html) {
    const CatalogFile& file = listed.file;
    const std::string name = file.getFilename().asStr();
    // The name comes from the disk: on a web page it is escaped, and the
    // column keeps the width of the name as it reads.
    std::string shownName = padRight(name, 8);
    if (html) {
        // Padding happens before escaping, so characters such as "<", which grow into entities,
        // still count as one column.
        shownName = "<a href=\"" + fileLink(image, name) + "\">" + htmlEscape(shownName, true) + "</a>";
    }
    return catalogFileLine(listed, fileAnnotation(verdicts.of(file.getFilename())), shownName);
}

// True when the platter's index can be converted; otherwise says on `errors`
// which file stands in the way.
bool conversionPossible(const Catalog& catalog, bool toNew, Printer& errors) {
    // Only a conversion to the opposite style needs the check; an index already in the target
    // style, or any other type, passes.
    if (catalog.getIndexType() != static_cast<int>(toNew ? IndexStyle::Old : IndexStyle::New)) return true;
    const std::optional<ZarnFilename> lost = catalog.firstUnreachableName();
    if (!lost) return true;
    // Platters are shown from 1, so the 0-based platter 0 prints as "Platter 1".
    errors.line(sfmt("Platter %d: '%s' lies beyond an empty index slot where lookup can't find it; "
                     "no catalog index was converted",
                     catalog.platter() + 1, lost->asStr()));
    return false;
}

}  // namespace

void catalog(ZarnDisk& image, int platter, const CatalogSort& sort, const std::vector<std::string>& wildcards,
             bool html, std::span<ZarnHandler_base* const> handlers) {
    const Catalog& cat = image.catalog.at(platter);
    if (!cat.hasCatalog()) {
        out().line("This disk doesn't appear to have a catalog");
        return;
    }

    PrintedMessages messages;
    // Messages about the wildcard selection print before the header.
    std::vector<ListedFile> files = selectedFiles(cat, wildcards, messages);
    sortListedFiles(files, sort);

    for (const std::string& line : catalogHeaderLines(cat)) out().line(line);
    // Built once per platter, then consulted for every listed file.
    FileVerdicts verdicts(image, platter, handlers);
    for (const ListedFile& listed : files) out().line(fileLine(image, verdicts, listed, html));
}

std::string cmdCatalog::longHelp() const {
    return "cat [-s|-u] [-r] [<wildcard list>]\n"
           "    List files on disk, or those matching any supplied wildcard.\n"
           "    Wildcards use \"?\" to match one char, \"*\" to match no or many.\n"
           "    Use flag \"-s\" to sort by starting address instead of name.\n"
           "    Use flag \"-u\" to sort by used sector count intead of name.\n"
           "    Use flag \"-r\" to reverse the sorting order.";
}

void cmdCatalog::doCommand(ZarnDisk& image, const Platters& platters, const Args& args) {
    CatalogSort sort;
    std::size_t first = 0;
    // Leading flags only: a flag after a wildcard is a wildcard.
    for (; first < args.size(); ++first) {
        // "-s" and "-u" exclude each other and the last one wins, while "-r" combines with either:
        // "-u -s -r" sorts by start address, reversed.
        if (args[first] == "-s") {
            sort.byStart = true;
            sort.byUsed = false;
        } else if (args[first] == "-u") {
            sort.byUsed = true;
            sort.byStart = false;
        } else if (args[first] == "-r") {
            sort.reversed = true;
        } else {
            break;
        }
    }
    std::vector<std::string> wildcards(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    // No wildcard means every file.
    if (wildcards.empty()) wildcards.push_back("*");

    const std::string hyphens(20, '-');
    for (std::size_t i = 0; i < platters.size(); ++i) {
        // A heading, with a blank line before all but the first, appears only when several
        // platters are listed.
        if (platters.size() > 1) {
            if (i > 0) out().line();
            out().line(sfmt("%s Platter #%d %s", hyphens, platters[i] + 1, hyphens));
        }
        try {
            catalog(image, platters[i], sort, wildcards, session().generate_html, session().handlers);
        } catch (const DamagedCatalog& damage) {
            reportDamagedCatalog(session(), damage);
        }
    }
}

std::string cmdIndex::longHelp() const {
    return "index [old | new]\n"
           "    Without any argument, display the current catalog index type, or\n"
           "    specify \"old\" or \"new\" index type to change the catalog file map.\n"
           "    The 2200 family can only read disk with the old style index, while\n"
           "    VP and MVP OS 2.5 and higher can read and write both.";
}

void cmdIndex::doCommand(ZarnDisk& image, const Platters& platters, const Args& args) {
    // At most one argument, and only "old" or "new".
    if (args.size() > 1 || (args.size() == 1 && args[0] != "old" && args[0] != "new")) {
        rejectArguments();
        return;
    }
    if (args.empty()) {
        for (int platter : platters) {
            const int type = image.catalog.at(platter).getIndexType();
            const char* style = type == static_cast<int>(IndexStyle::Old)   ? "is the old style"
                                : type == static_cast<int>(IndexStyle::New) ? "is the new style"
                                                             : "is tri-byte (and this util doesn't support it well";
            out().line(sfmt("Platter %d: the catalog index %s", platter + 1, style));
        }
        return;
    }
    // A file that lookup cannot reach cannot be carried into a rebuilt index:
    // such a platter stops the whole command before any index changes. A
    // platter whose index can't be read at all is passed over.
    const bool toNew = args[0] == "new";
    Platters readable;
    bool possible = true;
    for (int platter : platters) {
        try {
            // Using &= instead of stopping early lets every platter be checked, so each blocking
            // file gets reported in one run.
            possible &= conversionPossible(image.catalog.at(platter), toNew, session().errors());
            // Only platters whose catalog could be read are converted later.
            readable.push_back(platter);
        } catch (const DamagedCatalog& damage) {
            reportDamagedCatalog(session(), damage);
        }
    }
    if (!possible) {
        session().couldNot();
        return;
    }
    for (int platter : readable) {
        // A tri-byte index stays as it is.
        if (image.catalog.at(platter).convertIndex(toNew) == IndexConversion::triByte) {
            refuse("Can't deal with tri-byte catalogs yet");
        }
    }
}

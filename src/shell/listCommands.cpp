/*
 * Backs the `list`, `listd` and `dump` commands. Each one first checks that one platter was
 * chosen. Then filenameOrSectorRange turns the arguments into a ListTarget, either a cataloged
 * file found through getOneFilename or a sector range. Listing sends a file to listCatalogedFile
 * and a range to listArbitraryBlocks, which tries the handlers one sector at a time and falls back
 * to hex; dumping sends either kind to the disk's dump routines. Failures print their reason to
 * the session's error printer, and the command then calls couldNot. A DamagedCatalog thrown while
 * resolving is reported by pastDamagedCatalog, which retries a lone number as a one-sector range.
 */
#include "shell/listCommands.h"

#include "disk/Catalog.h"
#include "disk/ZarnDisk.h"
#include "disk/sectorDump.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "handlers/fileListing.h"
#include "handlers/handlerChoice.h"
#include "shell/PrintedMessages.h"
#include "shell/Session.h"

namespace {

// The commands show one platter at a time; true when the list holds one.
bool singlePlatter(Session& session, const Platters& platters) {
    // An empty list is refused too, so callers may use platters.front() once this returns true.
    if (platters.size() == 1) return true;
    session.refuse("This command can only operate on a single platter");
    return false;
}

// Runs `work` on the arguments. A damaged catalog header lets no name be looked
// up: after saying so, a single number still names its sector (as the range
// from that sector to itself, which is resolved without the catalog).
template <typename Work>
void pastDamagedCatalog(Session& session, const Args& args, Work work) {
    try {
        work(args);
    } catch (const DamagedCatalog& damage) {
        reportDamagedCatalog(session, damage);
        // Passing the number twice takes the two-argument path in filenameOrSectorRange, which
        // skips the name lookup; a lone name or a pair of numbers is not retried.
        if (args.size() == 1 && decimalValue(args.front())) work(Args{args.front(), args.front()});
    }
}

}  // namespace

std::optional<ZarnFilename> getOneFilename(ZarnDisk& image, int platter, const std::string& arg, Printer& errors) {
    // A pattern that is ignored leaves nothing to list or dump.
    PrintedMessages whyNot(errors);
    // The pattern's complaints go through whyNot to errors; a pattern that matches nothing gives
    // an empty list and no further message here.
    const std::vector<ZarnFilename> matches = image.catalog.at(platter).expandWildcards({arg}, whyNot);
    if (matches.empty()) return std::nullopt;
    // All the matches are printed as one name list, so the user sees which names a narrower
    // pattern must tell apart.
    if (matches.size() > 1) {
        errors.line("This command accepts a single filename, and more than one matched:");
        std::vector<std::string> names;
        names.reserve(matches.size());
        for (const ZarnFilename& name : matches) names.push_back(name.asStr());
        errors.line(nameList(names));
        return std::nullopt;
    }
    return matches.front();
}

std::optional<ListTarget> filenameOrSectorRange(ZarnDisk& image, int platter, const Args& args, Printer& errors) {
    const Catalog& catalog = image.catalog.at(platter);
    // A single word is tried as a name only on a cataloged platter. If no single name comes back,
    // control falls through and the word is read as a sector number, so "12" lists sector 12 when
    // no file matches it.
    if (args.size() == 1 && catalog.hasCatalog()) {
        if (const std::optional<ZarnFilename> name = getOneFilename(image, platter, args.front(), errors)) {
            std::optional<CatalogFile> file = catalog.getFile(*name);
            // The expansion reads every slot, the lookup only the name's probe
            // order: an entry behind an empty slot is seen but not reachable.
            if (!file) {
                errors.line(sfmt("'%s' is in the catalog index, but lookup by name doesn't reach it",
                                 name->asStr()));
                return std::nullopt;
            }
            if (!file->fileExtentIsPlausible()) {
                errors.line("The file extent doesn't make sense");
                return std::nullopt;
            }
            const int start = file->getStart();
            // The run stops two sectors short of the used count: with start 100 and used 5, the
            // end is 103, so sectors 100 through 103 are named.
            const int end = start + file->getUsed() - 2;
            return ListTarget{std::move(file), start, end};
        }
    }

    std::optional<int> start;
    std::optional<int> end;
    if (args.size() == 1) {
        // One number is a one-sector range, so "7" gives start = end = 7. A word that isn't a
        // decimal number leaves both empty, and so does a third word.
        start = end = decimalValue(args[0]);
    } else if (args.size() == 2) {
        start = decimalValue(args[0]);
        end = decimalValue(args[1]);
    }
    if (!start || !end) {
        errors.line("Expecting a filename, a sector number, or pair of sector numbers");
        return std::nullopt;
    }
    const int numSectors = image.numSectors();
    // Both ends must lie in 0 to numSectors - 1 before any sector is read.
    if (*start < 0 || *start >= numSectors || *end < 0 || *end >= numSectors) {
        errors.line("sector start or end is not a valid sector number for this disk");
        errors.line(sfmt("Valid range: sector 0 to %d", numSectors - 1));
        return std::nullopt;
    }
    // Ranges may come in either order: "20 10" is handled as 10 through 20.
    if (*start > *end) std::swap(*start, *end);
    return ListTarget{std::nullopt, *start, *end};
}

std::optional<std::vector<std::string>> listFile(ZarnDisk& image, int platter, const Args& args, bool listd,
                                                 std::span<ZarnHandler_base* const> handlers, Printer& errors) {
    const std::optional<ListTarget> target = filenameOrSectorRange(image, platter, args, errors);
    if (!target) return std::nullopt;

    if (!target->file) {
        SectorList blocks;
        // The range is inclusive, so 10 through 20 reads 11 sectors.
        blocks.reserve(static_cast<std::size_t>(target->end - target->start + 1));
        for (int n = target->start; n <= target->end; ++n) blocks.push_back(image.getRawSector(platter, n));
        return listArbitraryBlocks(blocks, listd, target->start, handlers);
    }

    // The catalog says why a file has no listing; the listers' own remarks
    // are part of the listing.
    PrintedMessages whyNot(errors);
    PrintedMessages messages;
    return listCatalogedFile(*target->file, listd, handlers, messages, &whyNot);
}

std::vector<std::string> listArbitraryBlocks(const SectorList& blocks, bool listd, int firstSector,
                                             std::span<ZarnHandler_base* const> handlers) {
    std::vector<std::string> lines;
    if (blocks.empty()) return lines;
    SectorList one{blocks.front()};  // each sector is checked as a run of its own
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Headings count from firstSector, so blocks[0] of a range that starts at 40 is headed
        // sector 40, and opts.sector carries that same number.
        const int n = firstSector + static_cast<int>(i);
        lines.push_back(sfmt("============== sector %d ==============", n));
        // The one-element list is reused, and each pass puts the current sector into it before the
        // handler test.
        one[0] = blocks[i];
        Options opts;
        opts.sector = n;
        opts.prettyprint = listd;
        std::vector<std::string> blockLines;
        // Only a handler whose fit test reports no problems lists the sector; any other sector is
        // shown as hex lines indented by two spaces.
        if (const std::optional<HandlerFit> fit = fittingHandler(one, opts, FitTest::noProblems, std::nullopt, handlers)) {
            blockLines = fit->handler->listOneBlock(blocks[i], opts).lines;
        } else {
            blockLines = sectorHexLines(blocks[i], "  ");
        }
        lines.insert(lines.end(), std::make_move_iterator(blockLines.begin()),
                     std::make_move_iterator(blockLines.end()));
    }
    return lines;
}

bool dumpFile(ZarnDisk& image, int platter, const Args& args, Printer& errors) {
    const std::optional<ListTarget> target = filenameOrSectorRange(image, platter, args, errors);
    if (!target) return false;
    // A file goes through fileDump, which may refuse it; a sector range is dumped directly and
    // never carries a refusal.
    const FileDump dump = target->file ? fileDump(image, platter, *target->file)
                                       : FileDump{dumpLines(image, platter, target->start, target->end), std::nullopt};
    if (dump.refusal) {
        errors.line(*dump.refusal);
        return false;
    }
    // The whole dump is built before printing, so a refused file prints no partial output.
    for (const std::string& line : dump.lines) out().line(line);
    return true;
}

std::string cmdList::longHelp() const {
    return "list {<filename> | <secnumber> | <secnumber> <secnumber>}\n"
           "    Produce listing of the named file or for a range of sectors.\n"
           "    It can list the contents of data files only if they were created\n"
           "    conventionally, via DATASAVE commands.";
}

void cmdList::doCommand(ZarnDisk& image, const Platters& platters, const Args& args) {
    if (!singlePlatter(session(), platters)) return;
    // `listd` runs this same method through cmdList; only prettyprinted() differs.
    if (args.empty() || args.size() > 2) {
        refuse("This command expects a single filename as an argument, or two sector addresses");
        // The usage shown is that of `list`, also for `listd`.
        OutputRedirect toErrors(session().errors());
        cmdUsage("list");
        return;
    }
    pastDamagedCatalog(session(), args, [&](const Args& words) {
        const std::optional<std::vector<std::string>> lines =
            listFile(image, platters.front(), words, prettyprinted(), session().handlers, session().errors());
        if (!lines) {
            session().couldNot();
            return;
        }
        // With HTML output each line is escaped, so the listing's text isn't read as markup.
        for (const std::string& line : *lines) out().line(session().generate_html ? htmlEscape(line) : line);
    });
}

std::string cmdListD::longHelp() const {
    return "listd {<filename> | <secnumber> | <secnumber> <secnumber>}\n"
           "    Produce listing of the named file or for a range of sectors.\n"
           "    The output is \"decompressed\" (prettyprinted), ala the BASIC-2\n"
           "    LISTD (list decompressed) command.";
}

std::string cmdDump::longHelp() const {
    return "dump {<filename> | <secnumber> | <secnumber> <secnumber> }\n"
           "    Prints a sector-by-sector dump in hex and ascii of the specified file.\n"
           "    If the specified filename doesn't exist but looks like a number, the\n"
           "    that sector will be dumped.  If there is a pair of numbers, then\n"
           "    all sectors in that range, inclusive, will be dumped.";
}

void cmdDump::doCommand(ZarnDisk& image, const Platters& platters, const Args& args) {
    if (!singlePlatter(session(), platters)) return;
    // There is no argument-count check here: filenameOrSectorRange rejects zero words, or more
    // than two, with its own message.
    pastDamagedCatalog(session(), args, [&](const Args& words) {
        if (!dumpFile(image, platters.front(), words, session().errors())) session().couldNot();
    });
}

/*
 * Builds one image's record by walking each platter: its catalog facts and check, then each
 * cataloged file in catalog order with its check verdict, sector digest, listing and listing
 * digests. analyseImage fills the image facts and calls analysePlatter for each platter.
 * analysePlatter appends the platter's entry before its files and pushes each file's facts and
 * listing together, so record.files and listings stay the same length and order. A platter that
 * throws has its partial entry and its files removed and replaced by one problem entry.
 * unreadableImage gives a record holding only size, digest and error.
 */
#include "shelf/imageAnalysis.h"

#include <algorithm>
#include <map>
#include <optional>

#include "analysis/catalogListing.h"
#include "analysis/check.h"
#include "analysis/normalizedListing.h"
#include "disk/zarnlib.h"
#include "handlers/fileListing.h"
#include "support/Sha256.h"
#include "support/textutil.h"

namespace {

// Messages of a listing that the record does not keep.
class DroppedMessages : public MessageSink {
public:
    void say(std::string_view) override {}
};

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    // Lines are joined with a line feed between them and none at the end; an empty list gives an
    // empty string.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string formatOf(const CatalogFile& file, const FileVerdict& verdict) {
    // The check's verdict decides edit and unknown first. Only after that does the catalog type
    // decide, with an implausible file control record also giving unknown.
    if (verdict.second == "edit") return "edit";
    if (verdict.second == "unknown" || !file.fileControlRecordIsPlausible()) return "unknown";
    const std::string type = file.getType();
    if (type == "P ") return "program";
    if (type == "D ") return "data";
    return "unknown";
}

// A sector is taken as a program header when its top two bits are 01, which covers first bytes
// 0x40 to 0x7F.
bool isProgramHeader(SectorView sector) { return (sector[0] & 0xC0) == 0x40; }

// The content sectors' digest; the name in a program's header record is
// blanked, so that a renamed copy has the same digest.
std::optional<std::string> contentDigest(const CatalogFile& file) {
    // With no catalog entry or no readable content there is no digest, so the file gets no sectors
    // key.
    if (!file.entry()) return std::nullopt;
    const std::optional<SectorList> content = file.entry()->fileContent();
    if (!content) return std::nullopt;
    Sha256 digest;
    for (std::size_t i = 0; i < content->size(); ++i) {
        const SectorView sector = (*content)[i];
        // Only the first sector of a "P " file that passes isProgramHeader is altered. Bytes 1 to
        // 8 of a copy are set to spaces, and the disk's sector is left unchanged.
        if (i == 0 && file.getType() == "P " && isProgramHeader(sector)) {
            Sector blanked;
            std::copy(sector.begin(), sector.end(), blanked.begin());
            std::fill(blanked.begin() + 1, blanked.begin() + 9, Byte{' '});
            digest.update(blanked);
        } else {
            digest.update(sector);
        }
    }
    return digest.hexDigest();
}

// The listing lines that the text digest covers: without the header line
// that names the file (a program's header record, an EDIT file's first line).
std::span<const std::string> textLines(const CatalogFile& file, const std::string& format,
                                       const std::vector<std::string>& listing) {
    std::span<const std::string> lines(listing);
    // An edit file always drops its first line. A program, or an unknown "P " file, drops it only
    // when its first content sector passes isProgramHeader. An empty listing stays empty.
    bool header = format == "edit";
    if (format == "program" || (format == "unknown" && file.getType() == "P ")) {
        const std::optional<SectorList> content = file.entry()->fileContent();
        header = content && !content->empty() && isProgramHeader(content->front());
    }
    return header && !lines.empty() ? lines.subspan(1) : lines;
}

FileFacts fileFacts(int platter, const ListedFile& listed, const CheckedFile* checked) {
    const CatalogFile& file = listed.file;
    FileFacts facts;
    facts.platter = platter;
    facts.name = file.getFilename().asStr();
    facts.nameBytes = file.getFilename().get();
    facts.type = rstripWhitespace(file.getType());
    // Any status beginning with 'S' counts as scratched, and every other status counts as valid.
    facts.state = file.getStatus().starts_with('S') ? "scratched" : "valid";
    facts.start = file.getStart();
    facts.end = file.getEnd();
    facts.used = listed.used;
    facts.free = listed.free;
    // A file the check did not report gets format unknown and keeps the defaults for problems and
    // messages.
    if (checked != nullptr) {
        facts.problems = checked->verdict.first;
        facts.messages = checked->lines;
        facts.format = formatOf(file, checked->verdict);
    } else {
        facts.format = "unknown";
    }
    facts.sha256 = contentDigest(file);
    return facts;
}

void analysePlatter(ZarnDisk& disk, int platter, HandlerList& handlers, ImageAnalysis& analysis) {
    const Catalog& catalog = disk.catalog.at(platter);
    PlatterFacts facts;
    facts.platter = platter;
    facts.catalog = catalog.hasCatalog();
    if (!facts.catalog) {
        analysis.record.platters.push_back(std::move(facts));
        return;
    }
    facts.index = indexStyleWord(catalog.getIndexType());
    facts.indexSectors = catalog.numIndexSectors();
    facts.currentEnd = catalog.currentEnd();
    facts.endOfArea = catalog.endCatalogArea();
    // This clamps to 0 when the current end lies past the end of the catalog area.
    facts.freeSectors = std::max(0, facts.endOfArea - facts.currentEnd);

    CollectedMessages findings;
    std::vector<CheckedFile> checked;
    facts.problems = checkPlatterKeepingFiles(disk, platter, handlers, findings, checked);
    facts.messages = findings.lines();
    // `checked` is not changed after this, so the pointers held by checkOf stay valid through the
    // file loop.
    std::map<ZarnFilename, const CheckedFile*> checkOf;
    for (const CheckedFile& file : checked) checkOf.emplace(file.name, &file);

    std::vector<ListedFile> files;
    try {
        DroppedMessages dropped;
        files = selectedFiles(catalog, {"*"}, dropped);
    } catch (const DamagedCatalog&) {
        // The platter's check results are kept, but its file count stays at its default and no
        // files are pushed.
        analysis.record.platters.push_back(std::move(facts));  // the index can't be read: no files known
        return;
    }
    sortListedFiles(files, CatalogSort{});
    facts.files = static_cast<int>(files.size());
    // The platter's entry goes in before its files, which lets the failure handler in analyseImage
    // find this platter's files at the end.
    analysis.record.platters.push_back(std::move(facts));

    for (const ListedFile& listed : files) {
        const auto check = checkOf.find(listed.file.getFilename());
        FileFacts file = fileFacts(platter, listed, check == checkOf.end() ? nullptr : check->second);
        DroppedMessages dropped;
        // A listing that fails comes back as nullopt and leaves the text digest, line count and
        // statements unset. It is still pushed, to keep listings aligned with files.
        std::optional<std::vector<std::string>> listing = listCatalogedFile(listed.file, false, handlers, dropped);
        if (listing) {
            const std::span<const std::string> text = textLines(listed.file, file.format, *listing);
            file.textSha256 = sha256HexOfLines(text);
            // This counts the lines after the header, which is what listingText later uses to drop
            // the header.
            file.lines = static_cast<int>(text.size());
            // Only programs get a normalized digest and statements, and programEntries later
            // selects only files with statements.
            if (file.format == "program") {
                NormalizedDigests normalized = normalizedDigests(text);
                file.normalizedSha256 = std::move(normalized.linesSha256);
                file.statements = std::move(normalized.statements);
                // Kept sorted: the search for versions compares sorted lists,
                // and sorts here, on the worker, cost it nothing later.
                std::ranges::sort(file.statements);
            }
        }
        analysis.record.files.push_back(std::move(file));
        analysis.listings.push_back(std::move(listing));
    }
}

}  // namespace

bool hasProblems(const ImageRecord& record) {
    // An image has problems when it has an error, or when any platter or any file has problems.
    if (record.image.error) return true;
    return std::ranges::any_of(record.platters, [](const PlatterFacts& platter) { return platter.problems; }) ||
           std::ranges::any_of(record.files, [](const FileFacts& file) { return file.problems; });
}

ImageAnalysis unreadableImage(std::uint64_t bytes, const std::string& sha256, const std::string& why) {
    ImageAnalysis analysis;
    analysis.record.image.bytes = bytes;
    analysis.record.image.sha256 = sha256;
    analysis.record.image.error = why;
    return analysis;
}

ImageAnalysis analyseImage(ZarnDisk& disk, std::uint64_t bytes, const std::string& sha256, HandlerList& handlers) {
    ImageAnalysis analysis;
    ImageFacts& image = analysis.record.image;
    image.bytes = bytes;
    image.sha256 = sha256;
    image.platters = disk.numPlatters();
    image.sectorsPerPlatter = disk.numSectors();
    image.media = disk.mediaName();
    image.label = joinedLines(disk.labelLines());
    image.writeProtected = disk.getWriteProtect() != 0;
    for (int platter = 0; platter < disk.numPlatters(); ++platter) {
        try {
            analysePlatter(disk, platter, handlers, analysis);
        } catch (const std::exception& failure) {
            // What the platter's sectors make of the library's reading, said
            // as a problem of that platter; the other platters go on.
            PlatterFacts facts;
            facts.platter = platter;
            facts.catalog = disk.catalog.at(platter).hasCatalog();
            facts.problems = true;
            facts.messages.push_back(std::string("Platter could not be read: ") + failure.what());
            // This removes the entry analysePlatter may already have pushed for this platter, so
            // the platter appears only once.
            std::erase_if(analysis.record.platters, [&](const PlatterFacts& p) { return p.platter == platter; });
            // Platters are walked in order, so this platter's files are the last ones. When it has
            // none, find returns end and nothing is erased.
            const auto firstFile = std::ranges::find(analysis.record.files, platter, &FileFacts::platter);
            // Listings are cut at the same offset as the files, so the two stay aligned.
            analysis.listings.erase(analysis.listings.begin() + (firstFile - analysis.record.files.begin()),
                                    analysis.listings.end());
            analysis.record.files.erase(firstFile, analysis.record.files.end());
            analysis.record.platters.push_back(std::move(facts));
        }
    }
    return analysis;
}

/*
 * Answers questions about one cataloged file from the index entry looked up once, at construction.
 * Each getter passes through to that entry, or returns a fixed fallback when the name had none.
 * getSectors adds the checks needed before content is handed out.
 */
#include "disk/CatalogFile.h"

#include "disk/ZarnDisk.h"
#include "support/textutil.h"

CatalogFile::CatalogFile(const Catalog& catalog, const ZarnFilename& name)
    : catalog_(catalog), name_(name), entry_(catalog.getIndexEntry(name)) {}

std::string CatalogFile::getType() const { return entry_ ? entry_->getFileType() : "?"; }
std::string CatalogFile::getStatus() const { return entry_ ? entry_->getFileStatus() : "invalid"; }
int CatalogFile::getStart() const { return entry_ ? entry_->getFileStart() : 0; }
int CatalogFile::getEnd() const { return entry_ ? entry_->getFileEnd() : 0; }
std::pair<int, int> CatalogFile::getExtent() const { return {getStart(), getEnd()}; }
int CatalogFile::getUsed() const { return entry_ ? entry_->getFileUsedSectors() : 0; }
int CatalogFile::getFree() const { return entry_ ? entry_->getFileFreeSectors() : 0; }
bool CatalogFile::fileExtentIsPlausible() const { return entry_ && entry_->fileExtentIsPlausible(); }
bool CatalogFile::fileControlRecordIsPlausible() const { return entry_ && entry_->fileControlRecordIsPlausible(); }

std::optional<SectorList> CatalogFile::getSectors(MessageSink& messages) const {
    // The state and type checks come first, so the extent and control record of a scratched or
    // untyped entry are never examined or reported.
    if (!entry_ || entry_->stateByte() != IndexRecord::kValid || entry_->getFileType() == "?") return std::nullopt;
    const auto [start, end] = entry_->getFileExtent();
    const ZarnDisk& image = catalog_.image();
    // The extent must run forward and end inside one platter: with 1024 sectors, end 1023 passes
    // and end 1024 is refused.
    if (end < start || end >= image.numSectors()) {
        messages.say(sfmt("'%s': bad file extent information", name_.asStr()));
        return std::nullopt;
    }
    std::optional<SectorList> sectors = entry_->fileContent();
    if (!sectors) messages.say(sfmt("'%s': implausible file control record", name_.asStr()));
    return sectors;
}

// The view of one cataloged file, found by name when the view is made. The
// entry is a snapshot; without one the view gives fixed "not found" answers.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "disk/Catalog.h"
#include "disk/ZarnFilename.h"
#include "disk/ZarnIndex.h"
#include "disk/zarnTypes.h"
#include "support/MessageSink.h"

class CatalogFile {
public:
    CatalogFile(const Catalog& catalog, const ZarnFilename& name);

    const ZarnFilename& getFilename() const { return name_; }
    const Catalog& catalog() const { return catalog_; }
    // True when lookup found an entry for the name.
    bool isValid() const { return entry_.has_value(); }
    const std::optional<ZarnIndex>& entry() const { return entry_; }

    // "P ", "P'", "D " or "?"; "?" without an entry.
    std::string getType() const;
    // The entry's status text; "invalid" without an entry.
    std::string getStatus() const;
    int getStart() const;
    int getEnd() const;
    std::pair<int, int> getExtent() const;
    // Used and free sector counts; both need a plausible extent (0 without an entry).
    int getUsed() const;
    int getFree() const;
    bool fileExtentIsPlausible() const;
    bool fileControlRecordIsPlausible() const;

    // The file's content: the first used - 1 sectors of its extent, as views of
    // the image's own sectors. None for a missing, scratched or untyped entry,
    // and none with a line to `messages` for a damaged extent or control record.
    std::optional<SectorList> getSectors(MessageSink& messages) const;

private:
    Catalog catalog_;
    ZarnFilename name_;
    std::optional<ZarnIndex> entry_;
};

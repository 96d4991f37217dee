// The text of a cataloged file, as the list commands show it: chosen by its
// catalog type, a program lists without a check, a data file is EDIT text when
// the EDIT check finds no error, and otherwise data.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/CatalogFile.h"
#include "handlers/zarnHandler_base.h"
#include "support/MessageSink.h"

// The listing of the file, or none after a line to `messages` that says why
// (a control record that makes no sense, a damaged extent, no handler for
// its type); none without a line for a scratched file. `listd` lays BASIC
// lines out one statement per line. What a lister can't list goes to
// `messages` too, where it arises.
std::optional<std::vector<std::string>> listCatalogedFile(const CatalogFile& file, bool listd,
                                                          std::span<ZarnHandler_base* const> handlers,
                                                          MessageSink& messages);

// TEMPORARY: the BASIC lister lands with the lister work; this definition only
// lets the class link until then.
#include <stdexcept>

#include "handlers/zarnHandler_basic.h"

BlockListing ZarnHandler_basic::listOneBlock(SectorView, const Options&) {
    throw std::logic_error("the BASIC lister is not built yet");
}

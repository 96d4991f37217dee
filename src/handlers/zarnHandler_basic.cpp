// TEMPORARY: the BASIC program checks land with the handlers work; these
// definitions only let the class link until then.
#include "handlers/zarnHandler_basic.h"

#include <stdexcept>

CheckStatus ZarnHandler_basic::checkBlocks(const SectorList&, Options&) {
    throw std::logic_error("the BASIC program check is not built yet");
}
void ZarnHandler_basic::checkHeaderRecord(long, SectorView, const std::string&) {
    throw std::logic_error("the BASIC program check is not built yet");
}
void ZarnHandler_basic::checkBodyRecord(long, SectorView, Byte) {
    throw std::logic_error("the BASIC program check is not built yet");
}

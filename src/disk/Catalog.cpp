#include "disk/Catalog.h"

#include <stdexcept>

#include "disk/ZarnDisk.h"

Catalog::Catalog(ZarnDisk& image, int platter) : image_(&image), platter_(platter) {
    if (platter < 0 || platter >= image.numPlatters()) throw std::invalid_argument("no such platter");
}

int Catalog::getIndexType() const {
    // A platter without sectors has no sector 0 and so no catalog.
    if (image_->numSectors() == 0) return 0x7F;
    return image_->getRawSector(platter_, 0)[0] & 0x7F;
}

bool Catalog::hasCatalog() const {
    const int type = getIndexType();
    return type >= 0 && type <= 2;
}

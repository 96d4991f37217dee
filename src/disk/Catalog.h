// The catalog of one platter. It holds only its image and platter number and
// reads the sectors it needs at each call, so every change is seen at once.
#pragma once

class ZarnDisk;

class Catalog {
public:
    // `platter` must be below the image's platter count.
    Catalog(ZarnDisk& image, int platter);

    ZarnDisk& image() const { return *image_; }
    int platter() const { return platter_; }

    // Byte 0 of the platter's sector 0, bit 7 ignored (0 to 127).
    int getIndexType() const;
    // True for the old, new and tri-byte index styles (types 0, 1 and 2).
    bool hasCatalog() const;

private:
    ZarnDisk* image_;
    int platter_;
};

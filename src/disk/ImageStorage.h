// The one contiguous buffer that holds every sector of an image. Kept in its own
// class so the allocation strategy can be tuned in one place.
#pragma once

#include <cstddef>
#include <span>

#include "disk/zarnTypes.h"

class ImageStorage {
public:
    ImageStorage() = default;
    // Zero-filled storage of `size` bytes: below 2 MiB from the heap, from 2 MiB
    // on an anonymous private mapping advised for huge pages, so that filling
    // it costs little more than the copy itself.
    explicit ImageStorage(std::size_t size);
    ~ImageStorage();
    ImageStorage(ImageStorage&& other) noexcept;
    ImageStorage& operator=(ImageStorage&& other) noexcept;
    ImageStorage(const ImageStorage&) = delete;
    ImageStorage& operator=(const ImageStorage&) = delete;

    std::span<Byte> bytes() { return {data_, size_}; }
    std::span<const Byte> bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    void release();
    Byte* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // whole huge pages actually mapped; 0 for heap storage
};

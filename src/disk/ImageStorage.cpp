#include "disk/ImageStorage.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

ImageStorage::ImageStorage(std::size_t size) : size_(size) {
    if (size == 0) return;
    // A small image (a floppy) comes from the heap, which hands the same
    // memory to the next image read: no page to map and clear each time, and
    // a whole huge page would cost more to clear than the image itself.
    if (size < kHugePage) {
        data_ = static_cast<Byte*>(std::calloc(size, 1));
        if (data_ == nullptr) throw std::bad_alloc();
        return;
    }
    // Huge pages need 2 MiB alignment: map a little more than asked, keep an
    // aligned window of whole huge pages and give the rest back.
    const std::size_t windowSize = (size + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t mappedSize = windowSize + kHugePage;
    void* mapping = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<Byte*>(mapping);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    Byte* aligned = base + ((kHugePage - address % kHugePage) % kHugePage);
    if (aligned > base) munmap(base, static_cast<std::size_t>(aligned - base));
    Byte* windowEnd = aligned + windowSize;
    if (windowEnd < base + mappedSize) munmap(windowEnd, static_cast<std::size_t>(base + mappedSize - windowEnd));
#ifdef MADV_HUGEPAGE
    madvise(aligned, windowSize, MADV_HUGEPAGE);
#endif
    data_ = aligned;
    mapped_ = windowSize;
}

ImageStorage::~ImageStorage() { release(); }

ImageStorage::ImageStorage(ImageStorage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

ImageStorage& ImageStorage::operator=(ImageStorage&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void ImageStorage::release() {
    if (data_ != nullptr && mapped_ == 0) std::free(data_);
    if (data_ != nullptr && mapped_ != 0) munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

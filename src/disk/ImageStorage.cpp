#include "disk/ImageStorage.h"

#include <sys/mman.h>

#include <new>
#include <utility>

ImageStorage::ImageStorage(std::size_t size) : size_(size) {
    if (size == 0) return;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(mapping, size, MADV_HUGEPAGE);
#endif
    data_ = static_cast<Byte*>(mapping);
}

ImageStorage::~ImageStorage() { release(); }

ImageStorage::ImageStorage(ImageStorage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ImageStorage& ImageStorage::operator=(ImageStorage&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void ImageStorage::release() {
    if (data_ != nullptr) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

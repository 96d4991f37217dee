// Arrays of tens of megabytes that are filled once and then read at random
// (the indexes of a search over a whole collection). Their memory is mapped
// for transparent huge pages where the system offers them on request: the
// first touch of each 2 MiB then costs one page fault, not 512, and lookups
// miss the TLB less. Smaller arrays come from the usual allocator. Elements
// made without a value are not filled in: each is written before it is read.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
class LargeArrayAllocator {
public:
    using value_type = T;
    static constexpr std::size_t kLargeBytes = std::size_t{4} << 20;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    LargeArrayAllocator() = default;
    template <typename U>
    explicit LargeArrayAllocator(const LargeArrayAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLargeBytes) return std::allocator<T>().allocate(n);
        // A mapping a huge page longer than asked, cut to start on a huge page.
        const std::size_t length = mappedLength(bytes);
        void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start) ::munmap(mapped, aligned - start);
        if (const std::uintptr_t end = start + length + kHugePage; end > aligned + length) {
            ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
        }
        // Only a request: without huge pages the memory is as good.
        ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLargeBytes) {
            std::allocator<T>().deallocate(p, n);
            return;
        }
        ::munmap(p, mappedLength(bytes));
    }

    // An element made without a value is left as the memory holds it (zero
    // where it was mapped fresh): these arrays are written in full before
    // they are read, and filling them first would touch every page twice.
    template <typename U>
    void construct(U* element) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(element)) U;
    }
    template <typename U, typename... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }

private:
    static std::size_t mappedLength(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
};

template <typename T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;

#pragma once

// An allocator for the workbook reader's large buffers (the file's bytes, the sheet's cells).
// On Linux a block of 2 MB or more is aligned to 2 MB and offered to the kernel for
// transparent huge pages: filling it then takes one page fault every 2 MB instead of every
// 4 KB, and page faults are what reading a large workbook spends most on, on virtual machines
// above all. Elsewhere, and for smaller blocks, it is the ordinary allocator. Pages of a block
// that are never written take no memory either way.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace purgeval::xls {

template <typename T> struct HugePageAllocator
{
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U> &) { }

    T *allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T) - kHugePage)
            throw std::bad_array_new_length();
#ifdef __linux__
        std::size_t bytes = count * sizeof(T);
        if (bytes >= kHugePage) {
            std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
            void *block = std::aligned_alloc(kHugePage, rounded);
            if (!block)
                throw std::bad_alloc();
            ::madvise(block, rounded, MADV_HUGEPAGE); // advice only: failure changes nothing
            return static_cast<T *>(block);
        }
#endif
        return std::allocator<T>().allocate(count);
    }

    void deallocate(T *block, std::size_t count)
    {
#ifdef __linux__
        if (count * sizeof(T) >= kHugePage) {
            std::free(block);
            return;
        }
#endif
        std::allocator<T>().deallocate(block, count);
    }

    template <typename U> bool operator==(const HugePageAllocator<U> &) const
    {
        return true;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
};

} // namespace purgeval::xls

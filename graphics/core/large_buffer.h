// An allocator for the few big buffers a sheet needs: its pixels and the
// file's bytes. Allocations of several megabytes come from their own mapping,
// aligned to 2 MiB and offered to transparent huge pages, which turns the
// thousands of first-touch page faults of a large sheet into a handful and
// makes freeing it cheap. Elements are left uninitialised by resize(), since
// every user overwrites them at once.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace graphics {

template <class T>
struct LargeAllocator {
    using value_type = T;

    static constexpr std::size_t hugePage = std::size_t{2} << 20;
    static constexpr std::size_t ownMappingFrom = std::size_t{4} << 20;

    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        std::size_t bytes = count * sizeof(T);
        if (bytes < ownMappingFrom) return static_cast<T*>(::operator new(bytes));
        std::size_t span = roundUp(bytes);
        void* mapped = mmap(nullptr, span + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        auto start = reinterpret_cast<std::uintptr_t>(mapped);
        std::uintptr_t aligned = (start + hugePage - 1) & ~(hugePage - 1);
        if (aligned > start) munmap(mapped, aligned - start);
        std::size_t tail = (start + span + hugePage) - (aligned + span);
        if (tail > 0) munmap(reinterpret_cast<void*>(aligned + span), tail);
        madvise(reinterpret_cast<void*>(aligned), span, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* pointer, std::size_t count) noexcept
    {
        std::size_t bytes = count * sizeof(T);
        if (bytes < ownMappingFrom) {
            ::operator delete(pointer);
        } else {
            munmap(pointer, roundUp(bytes));
        }
    }

    template <class U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(static_cast<Args&&>(args)...);
    }

    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    static std::size_t roundUp(std::size_t bytes) { return (bytes + hugePage - 1) & ~(hugePage - 1); }
};

}  // namespace graphics

// An allocator for the few big buffers a sheet needs: its pixels and the
// file's bytes. Allocations of several megabytes come from the platform's
// large buffers, which turn the thousands of first-touch page faults of a
// large sheet into a handful and make freeing it cheap. Elements are left
// uninitialised by resize(), since every user overwrites them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform.h"

namespace graphics {

template <class T>
struct LargeAllocator {
    using value_type = T;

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
        void* memory = platform::allocateLarge(bytes);
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }

    void deallocate(T* pointer, std::size_t count) noexcept
    {
        std::size_t bytes = count * sizeof(T);
        if (bytes < ownMappingFrom) {
            ::operator delete(pointer);
        } else {
            platform::releaseLarge(pointer, bytes);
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
};

}  // namespace graphics

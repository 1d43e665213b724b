// The few big buffers a sheet needs: its pixels, a chunk of its file, a
// row being decoded. Buffers of several megabytes come from the platform's
// large buffers, a fresh mapping whose pages cost memory only once written,
// which turns the thousands of first-touch page faults of a large sheet into
// a handful and makes freeing it cheap. Elements are left as they come,
// since every user writes them before it reads them.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace graphics {

template <class T>
class LargeArray {
    static_assert(std::is_trivial_v<T>);

public:
    LargeArray() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit LargeArray(std::size_t count) : items(allocate(count)), count(count) {}
    ~LargeArray() { release(items, count); }
    LargeArray(LargeArray&& other) noexcept
        : items(std::exchange(other.items, nullptr)), count(std::exchange(other.count, 0))
    {
    }
    LargeArray& operator=(LargeArray&& other) noexcept
    {
        std::swap(items, other.items);
        std::swap(count, other.count);
        return *this;
    }
    LargeArray(const LargeArray&) = delete;
    LargeArray& operator=(const LargeArray&) = delete;

    T* data() const { return items; }
    std::size_t size() const { return count; }

private:
    static constexpr std::size_t ownMappingFrom = std::size_t{4} << 20;

    static T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        std::size_t bytes = count * sizeof(T);
        if (bytes < ownMappingFrom) return static_cast<T*>(::operator new(bytes));
        void* memory = platform::allocateLarge(bytes);
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }

    static void release(T* items, std::size_t count) noexcept
    {
        if (!items) return;
        std::size_t bytes = count * sizeof(T);
        if (bytes < ownMappingFrom) {
            ::operator delete(items);
        } else {
            platform::releaseLarge(items, bytes);
        }
    }

    T* items = nullptr;
    std::size_t count = 0;
};

}  // namespace graphics

// The few big buffers a sheet needs: its pixels, the marks of its rows, a
// chunk of its file, a row being decoded. Buffers of several megabytes come
// from the platform's large buffers, a fresh mapping whose pages cost
// memory only once written, which makes freeing it cheap; smaller ones come
// from the C heap. Elements are left as they come, since most users write
// them before they read them; a zeroed array starts all zero, and costs
// memory only where it is written later, in the heap as in a mapping.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace graphics {

template <class T>
class LargeArray {
    static_assert(std::is_trivial_v<T>);

public:
    enum class Start { asItComes, zeroed };

    LargeArray() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit LargeArray(std::size_t count, Start start = Start::asItComes) : items(allocate(count, start)), count(count)
    {
    }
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

    static T* allocate(std::size_t count, Start start)
    {
        if (count == 0) return nullptr;
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        // calloc hands over fresh pages of its own as they are, without
        // writing them, once a block is large enough to be mapped apart.
        void* memory = bytes >= ownMappingFrom  ? platform::allocateLarge(bytes)
                       : start == Start::zeroed ? std::calloc(count, sizeof(T))
                                                : std::malloc(bytes);
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }

    static void release(T* items, std::size_t count) noexcept
    {
        if (!items) return;
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= ownMappingFrom) {
            platform::releaseLarge(items, bytes);
        } else {
            std::free(items);
        }
    }

    T* items = nullptr;
    std::size_t count = 0;
};

}  // namespace graphics

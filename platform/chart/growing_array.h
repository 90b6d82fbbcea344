#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace lumetra::platform {

// The memory behind a GrowingArray: whole pages mapped from the system. Growing remaps the
// pages to a larger range (on Linux, mremap moves page table entries and copies no bytes), so
// even an array of hundreds of megabytes grows in microseconds and never needs its old and its
// new block at once. Pages that were never written take no resident memory.
namespace page_memory {
// Bytes rounded up to whole pages.
std::size_t roundUp(std::size_t bytes);
// A block of `bytes` (whole pages) that replaces `block` of `oldBytes`, keeping its content;
// block may be null (oldBytes 0). Throws std::bad_alloc.
void* resize(void* block, std::size_t oldBytes, std::size_t bytes);
void release(void* block, std::size_t bytes) noexcept;
} // namespace page_memory

// A contiguous array of plain values that only grows at its end, for the chart's long series:
// appending costs the same at any length (no copy of the old elements when it grows), and
// memory is taken only for the elements written. Elements are not initialised.
template <class T> class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    GrowingArray() = default;
    ~GrowingArray() { page_memory::release(data_, capacity_ * sizeof(T)); }
    GrowingArray(const GrowingArray&) = delete;
    GrowingArray& operator=(const GrowingArray&) = delete;
    GrowingArray(GrowingArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    GrowingArray& operator=(GrowingArray&& other) noexcept {
        if (this != &other) {
            page_memory::release(data_, capacity_ * sizeof(T));
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void push_back(T value) {
        if (size_ == capacity_)
            grow(size_ + 1);
        data_[size_++] = value;
    }
    // Adds n elements at the end, not initialised, and returns the first of them.
    T* extend(std::size_t n) {
        if (capacity_ - size_ < n)
            grow(size_ + n);
        T* const first = data_ + size_;
        size_ += n;
        return first;
    }
    // Gives the memory back: a series of millions of readings, once cleared, holds none of it.
    // Filling it again costs only a few remaps.
    void clear() {
        page_memory::release(data_, capacity_ * sizeof(T));
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    void reserve(std::size_t n) {
        if (n > capacity_)
            grow(n);
    }

    // The elements of `from` as this wider type, converted in its own pages, which grow in
    // place: the narrow and the wide array are never held at once. The first `keep` elements
    // are converted, from.size() <= keep <= from.capacity(), so room past the end that was
    // filled ahead of extend() keeps its values as well.
    template <class Narrow>
    static GrowingArray widened(GrowingArray<Narrow>&& from, std::size_t keep) {
        static_assert(sizeof(Narrow) < sizeof(T));
        GrowingArray wide;
        if (from.capacity_ == 0)
            return wide;
        const std::size_t oldBytes = from.capacity_ * sizeof(Narrow);
        const std::size_t bytes = page_memory::roundUp(from.capacity_ * sizeof(T));
        void* const block = page_memory::resize(from.data_, oldBytes, bytes);
        from.data_ = nullptr;
        wide.data_ = static_cast<T*>(block);
        wide.size_ = std::exchange(from.size_, 0);
        wide.capacity_ = bytes / sizeof(T);
        from.capacity_ = 0;
        // From the end down, a stretch at a time through a copy: a wide element lies at or
        // after the narrow elements it overwrites, and those below the stretch are untouched.
        constexpr std::size_t kStretch = 2048;
        Narrow copy[kStretch];
        const Narrow* const narrow = static_cast<const Narrow*>(block);
        for (std::size_t end = keep; end > 0;) {
            const std::size_t begin = end > kStretch ? end - kStretch : 0;
            std::copy(narrow + begin, narrow + end, copy);
            std::copy(copy, copy + (end - begin), wide.data_ + begin);
            end = begin;
        }
        return wide;
    }

private:
    template <class> friend class GrowingArray;

    void grow(std::size_t atLeast) {
        if (atLeast > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T))
            throw std::bad_alloc();
        // Doubling keeps the number of remaps logarithmic; the first block is one page.
        const std::size_t wanted = capacity_ * 2 > atLeast ? capacity_ * 2 : atLeast;
        const std::size_t bytes = page_memory::roundUp(wanted * sizeof(T));
        data_ = static_cast<T*>(page_memory::resize(data_, capacity_ * sizeof(T), bytes));
        capacity_ = bytes / sizeof(T);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace lumetra::platform

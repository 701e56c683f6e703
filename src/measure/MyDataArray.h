#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace lumavue {

// Growable array of plain records (overlay vertices, free-hand points). It grows by the request
// plus 256 spare elements and never shrinks; clearing keeps the capacity, so a rebuild at display
// rate allocates nothing once the arrays have reached their working size. Copies are deep: a
// shape's own arrays and the view-wide arrays never share storage.
//
// The fields are public because the shape model and the draw routines work on them directly:
// `pos` is, for a shape's own arrays, the index in the view-wide array where this shape's run
// starts (0 elsewhere).
template <typename T>
struct MyDataArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memmove");

    static constexpr int32_t kSpare = 256;

    T* data = nullptr;   // null until the first growth
    int32_t size = 0;    // capacity in elements
    int32_t count = 0;   // elements in use
    int32_t pos = 0;

    MyDataArray() = default;
    ~MyDataArray() { std::free(data); }

    MyDataArray(const MyDataArray& other) { copyFrom(other); }

    MyDataArray& operator=(const MyDataArray& other)
    {
        // Two arrays never share storage, so equal non-null pointers mean self-assignment. Two
        // arrays without storage still take over the source's pos.
        if (&other == this || (data != nullptr && other.data == data))
            return *this;
        std::free(data);
        data = nullptr;
        size = count = pos = 0;
        copyFrom(other);
        return *this;
    }

    // Moving hands the storage over; the source is left empty with no storage.
    MyDataArray(MyDataArray&& other) noexcept
        : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)),
          count(std::exchange(other.count, 0)), pos(std::exchange(other.pos, 0))
    {
    }

    MyDataArray& operator=(MyDataArray&& other) noexcept
    {
        if (&other != this) {
            std::free(data);
            data = std::exchange(other.data, nullptr);
            size = std::exchange(other.size, 0);
            count = std::exchange(other.count, 0);
            pos = std::exchange(other.pos, 0);
        }
        return *this;
    }

    // Makes room for n more elements. Returns false when the storage cannot be had (allocation
    // failure or a capacity beyond int32); the array is then unchanged and the caller drops the
    // elements it wanted to add.
    bool grow(int32_t n)
    {
        if (n <= 0)
            return true;
        if (data == nullptr) {
            const int64_t wanted = int64_t(n) + kSpare;
            if (wanted > std::numeric_limits<int32_t>::max())
                return false;
            T* fresh = static_cast<T*>(std::malloc(size_t(wanted) * sizeof(T)));
            if (fresh == nullptr)
                return false;
            data = fresh;
            size = int32_t(wanted);
            return true;
        }
        if (int64_t(size) >= int64_t(count) + n)
            return true;
        const int64_t wanted = int64_t(size) + n + kSpare;
        if (wanted > std::numeric_limits<int32_t>::max())
            return false;
        T* fresh = static_cast<T*>(std::realloc(data, size_t(wanted) * sizeof(T)));
        if (fresh == nullptr)
            return false;
        data = fresh;
        size = int32_t(wanted);
        return true;
    }

    void append(const T& v)
    {
        if (!grow(1))
            return;
        data[count++] = v;
    }

    // Appends all elements of another array with one growth.
    void appendAll(const MyDataArray& other)
    {
        if (other.count <= 0 || !grow(other.count))
            return;
        std::memmove(data + count, other.data, size_t(other.count) * sizeof(T));
        count += other.count;
    }

    // Opens n slots at index `at`, moving the tail up; the caller overwrites the opened slots.
    // Returns false when nothing was opened (n < 1, `at` outside 0..count, or no storage).
    bool insertGap(int32_t at, int32_t n)
    {
        if (n < 1 || at < 0 || at > count)
            return false;
        if (!grow(n))
            return false;
        std::memmove(data + at + n, data + at, size_t(count - at) * sizeof(T));
        count += n;
        return true;
    }

    // Removes n elements at index `at`, moving the tail down. A range reaching past the end is
    // cut at the end, so the tail move never leaves the elements in use.
    void erase(int32_t at, int32_t n)
    {
        if (n <= 0 || at < 0 || at >= count)
            return;
        if (n > count - at)
            n = count - at;
        std::memmove(data + at, data + at + n, size_t(count - at - n) * sizeof(T));
        count -= n;
    }

    void clear() { count = 0; }
    bool empty() const { return count == 0; }

    T& operator[](int32_t i) { return data[i]; }
    const T& operator[](int32_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    void copyFrom(const MyDataArray& other)
    {
        if (other.data != nullptr && other.size > 0) {
            data = static_cast<T*>(std::malloc(size_t(other.size) * sizeof(T)));
            if (data == nullptr) {
                size = count = 0;
                pos = other.pos;
                return;
            }
            if (other.count > 0)
                std::memcpy(data, other.data, size_t(other.count) * sizeof(T));
        }
        size = data ? other.size : 0;
        count = data ? other.count : 0;
        pos = other.pos;
    }
};

} // namespace lumavue

#pragma once
// Byte storage that a read fills: growing it leaves the new bytes as they
// are instead of zeroing them first, since the read overwrites them anyway.
// Kept blocks and pieces of an image are re-sized on nearly every read.

#include <cstdint>
#include <new>
#include <vector>

namespace salvor {

template <class T>
struct LeftUninitialized : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = LeftUninitialized<U>;
    };
    LeftUninitialized() = default;
    template <class U>
    LeftUninitialized(const LeftUninitialized<U>&) noexcept {}
    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

using ReadBytes = std::vector<uint8_t, LeftUninitialized<uint8_t>>;

}  // namespace salvor

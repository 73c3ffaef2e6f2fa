#pragma once
// Memory for whole-trace working copies (tens of MB, allocated per report). Fresh small pages
// cost one fault each on first touch, and a radix scatter over them misses the TLB on nearly
// every write; large blocks are therefore asked for in huge pages where the system offers them.
// Elements are left uninitialised on resize: every buffer here is written before it is read.
#include <cstddef>
#include <new>
#include <vector>

namespace wmx {

void *allocateLargeBlock(std::size_t bytes); // throws std::bad_alloc
void freeLargeBlock(void *p, std::size_t bytes) noexcept;

template <typename T> struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <typename U> LargeBlockAllocator(const LargeBlockAllocator<U> &) noexcept {}
    T *allocate(std::size_t n) { return static_cast<T *>(allocateLargeBlock(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { freeLargeBlock(p, n * sizeof(T)); }
    template <typename U> void construct(U *p) noexcept {
        ::new (static_cast<void *>(p)) U; // default-initialised: no zeroing pass
    }
    template <typename U, typename... A> void construct(U *p, A &&...a) {
        ::new (static_cast<void *>(p)) U(static_cast<A &&>(a)...);
    }
    template <typename U> bool operator==(const LargeBlockAllocator<U> &) const noexcept { return true; }
};

// Values of one series in order, as the statistics take them.
using SeriesValues = std::vector<float, LargeBlockAllocator<float>>;

} // namespace wmx

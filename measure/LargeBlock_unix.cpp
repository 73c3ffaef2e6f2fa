/*
 * Requests under 2 MiB go to the global operator new, and zero bytes still get one byte. Larger
 * ones are rounded up to whole 2 MiB pages, aligned to 2 MiB and marked for huge pages. Freeing
 * repeats the size test, so it needs the size that was allocated.
 */
#include "LargeBlock.h"

#include <cstdlib>

#include <sys/mman.h>

namespace wmx {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
}

void *allocateLargeBlock(std::size_t bytes) {
    if (bytes < kHugePage) {
        return ::operator new(bytes == 0 ? 1 : bytes);
    }
    // For example, 5 MiB becomes 6 MiB.
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void *p = nullptr;
    if (posix_memalign(&p, kHugePage, rounded) != 0)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE); // advice only: without huge pages it works as before
#endif
    return p;
}

void freeLargeBlock(void *p, std::size_t bytes) noexcept {
    if (bytes < kHugePage)
        ::operator delete(p);
    else
        std::free(p);
}

} // namespace wmx

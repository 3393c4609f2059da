/*
 * Reads the resident size from /proc and steers glibc's malloc; with another C library the
 * allocator functions do nothing or report 0.
 */
#include "Support/ProcessMemory.hpp"

#include <cstdio>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrune {

void keepOneAllocatorHeap() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

std::size_t residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return 0;
    }
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    // statm counts in pages: 2560 resident pages of 4096 bytes give 10485760 bytes.
    return read == 2 ? std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE)) : 0;
}

std::size_t allocatorFreeBytes() {
#if defined(__GLIBC__)
    return std::size_t(mallinfo2().fordblks);
#else
    return 0;
#endif
}

void returnAllocatorFreePages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace kestrune

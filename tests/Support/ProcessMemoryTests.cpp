#include "Support/ProcessMemory.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

constexpr std::size_t mib = 1024 * 1024;

// As a long answer streams on a worker: its text grows by pieces while small blocks are made beside
// it and kept; then the text and its copy are freed. Exits 0 when a return gave the freed pages
// back, 1 with the bytes still resident otherwise.
[[noreturn]] void leaveALongTextOfAWorker() {
    keepOneAllocatorHeap();
    // One large block freed first slides the allocator's mmap bound up, as the first long answer of
    // a run does: from then on blocks of up to its size come from the heaps.
    void* volatile firstLongBlock = std::malloc(24 * mib);
    std::free(firstLongBlock);
    returnAllocatorFreePages();
    const std::size_t before = residentBytes();
    std::vector<void*> keptBeside;
    std::thread worker([&] {
        std::string text;
        for (std::size_t size = 0; size < 20 * mib; size += 4096) {
            text.append(4096, 'a');
            if (size % mib == 0)
                keptBeside.push_back(std::malloc(64));
        }
        const std::string copy = text;
        volatile char last = copy.back();
        (void)last;
    });
    worker.join();
    returnAllocatorFreePages();
    const std::size_t left = residentBytes() - before;
    std::fprintf(stderr, "left %zu KiB\n", left / 1024);
    std::exit(left < 8 * mib ? 0 : 1);
}

TEST(ProcessMemory, WhatAWorkerFreedOfALongTextGoesBackAtAReturn) {
    // In a process of its own that starts as the program does, before any other thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(leaveALongTextOfAWorker(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kestrune

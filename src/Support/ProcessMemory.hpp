#pragma once

#include <cstddef>

namespace kestrune {

// The process's memory as the system and the allocator see it, and the allocator's one heap.

// Has every thread allocate from one heap; called at start-up before any other thread runs. With
// a heap a thread, what a worker frees of a long answer's buffers stays in its heap's top (under
// 64 MiB the allocator keeps a thread heap's top, and no trim reaches it): after a 30 MiB answer
// was left, 64 MiB stayed resident for the rest of the run. The one heap's free pages all go back
// at a return; the price is the threads' waits on its lock (a 30 MB session's first screenful came
// ~10% later).
void keepOneAllocatorHeap();

// The process's resident bytes; 0 when unknown.
std::size_t residentBytes();

// The bytes the allocator holds free, the heap's top included.
std::size_t allocatorFreeBytes();

// Gives the allocator's free pages back to the system.
void returnAllocatorFreePages();

} // namespace kestrune

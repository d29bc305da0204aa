#pragma once

// The global operator new and delete, replaced to count the heap allocations a benchmark program
// makes and how many are still live. Include it in one file of a program only.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {
// Single-threaded programs: plain counters are enough.
inline std::int64_t allocations = 0;
inline std::int64_t liveAllocations = 0;
}  // namespace bench

// All out of line: inlined into each other, malloc() and free() look mismatched to the compiler.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++bench::allocations;
  ++bench::liveAllocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* block) noexcept {
  if (block != nullptr) --bench::liveAllocations;
  std::free(block);
}
[[gnu::noinline]] void operator delete[](void* block) noexcept { ::operator delete(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
  ::operator delete(block);
}
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept {
  ::operator delete(block);
}

// Counting versions of the global operator new and delete, all forms. A test
// program that links this file counts every allocation of operator new in its
// own module and, on Linux, in the shared libraries and MEX files that it
// loads (its definitions interpose on theirs). On Windows every DLL and MEX
// file carries its own C++ run time, so only the program's own are counted.
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {
std::atomic<long> g_news{0};
std::atomic<long> g_deletes{0};
}  // namespace

long testsupport::allocation_count() { return g_news; }
long testsupport::release_count() { return g_deletes; }

namespace {

void* counted(std::size_t size) {
  ++g_news;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* counted_aligned(std::size_t size, std::size_t alignment) {
  ++g_news;
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
#if defined(_WIN32)
  void* p = _aligned_malloc(size ? size : 1, alignment);
#else
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size ? size : 1) != 0) p = nullptr;
#endif
  if (!p) throw std::bad_alloc();
  return p;
}
void release(void* p) {
  if (!p) return;
  ++g_deletes;
  std::free(p);
}
void release_aligned(void* p) {
  if (!p) return;
  ++g_deletes;
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a) {
  return counted_aligned(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return counted_aligned(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }

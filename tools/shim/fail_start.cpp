// LD_PRELOAD shim for start-up failure tests: with LARKPIN_FAIL_THREAD=n the
// n-th thread the program creates fails (EAGAIN, as when the process is out of
// threads); with LARKPIN_FAIL_STACKS set, every allocation of a thread stack
// block (2048 bytes, the nothrow array form) fails.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> threads{0};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_create"));
  const char* fail = std::getenv("LARKPIN_FAIL_THREAD");
  if (fail && ++threads == std::atoi(fail)) return EAGAIN;
  return real(thread, attr, start, arg);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  using Fn = void* (*)(std::size_t, const std::nothrow_t&);
  // The library's own (or a sanitizer's), so that delete[] matches it.
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_ZnamRKSt9nothrow_t"));
  if (size == 2048 && std::getenv("LARKPIN_FAIL_STACKS")) return nullptr;
  return real(size, tag);
}

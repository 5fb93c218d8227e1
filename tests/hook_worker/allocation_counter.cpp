/*
 * Allocation entry points call note_allocation, which adds to a thread-local count only while that
 * thread's flag is up. Counting raises the flag and its destructor lowers it, so allocations on
 * other threads stay out of the count. The preprocessor picks one of two routes: hooks registered
 * with the sanitizer runtime, or wrappers that count and then forward to the real allocator.
 */
#include "allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local unsigned counted = 0;

void note_allocation() {
  if (counting) {
    ++counted;
  }
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC ships no allocator_interface.h; the runtimes of both compilers export this.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, std::size_t),
                                                         void (*free_hook)(const volatile void *));

namespace {
void on_malloc(const volatile void *, std::size_t) { note_allocation(); }
void on_free(const volatile void *) {}
// Initialised for its side effect: this registers the hooks during static initialisation.
const int installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace

#else

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *pointer, std::size_t size);

void *__wrap_malloc(std::size_t size) {
  note_allocation();
  return __real_malloc(size);
}
void *__wrap_calloc(std::size_t count, std::size_t size) {
  note_allocation();
  return __real_calloc(count, size);
}
void *__wrap_realloc(void *pointer, std::size_t size) {
  note_allocation();
  return __real_realloc(pointer, size);
}
}

// Zero bytes become one, because malloc(0) may return null, which would be taken here for
// exhaustion and throw.
void *operator new(std::size_t size) {
  note_allocation();
  // Past the wrapped malloc, which would count this allocation twice.
  if (void *memory = __real_malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }

#endif

namespace allocation_counter {

// The state belongs to the thread, not the object, so scopes on one thread must not nest: an inner
// one would zero the outer's count and end its counting.
Counting::Counting() {
  counted = 0;
  counting = true;
}

Counting::~Counting() { counting = false; }

unsigned Counting::allocations() const { return counted; }

}  // namespace allocation_counter

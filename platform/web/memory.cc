// The memory routines that the compiler calls for copies and fills of
// structures and arrays; freestanding WebAssembly has no library for
// them. The bulk-memory instructions do the work.
#include <stddef.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  __builtin_memcpy(to, from, count);
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  __builtin_memmove(to, from, count);
  return to;
}

void* memset(void* to, int value, size_t count) {
  __builtin_memset(to, value, count);
  return to;
}

}  // extern "C"

// Functions of a library loaded at run time (dlopen), so that a sound
// library costs the start nothing and may be missing altogether.
#pragma once

#include <dlfcn.h>

// Looks `name` up in `library` into `*function`; false when it is missing.
template <typename Function>
bool Resolve(void* library, Function* function, const char* name) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

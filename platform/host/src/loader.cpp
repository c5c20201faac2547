/*
 * Loads a shared library and looks up its symbols, with one implementation for Windows and one for
 * dlopen systems. A failed load does not throw: it leaves the handle null and the reason in
 * error_, and symbol() then gives null.
 */
#include "host/loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

#if defined(_WIN32)

SharedLibrary::SharedLibrary(const std::string& path) {
  HMODULE m = LoadLibraryA(path.c_str());
  if (!m) {
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return;
  }
  handle_ = reinterpret_cast<void*>(m);
}

SharedLibrary::~SharedLibrary() {
  if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

#else

SharedLibrary::SharedLibrary(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here and not at a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "dlopen failed";
  }
}

// Pointers obtained from symbol() must not be used after this.
SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return dlsym(handle_, name);
}

#endif

}  // namespace host

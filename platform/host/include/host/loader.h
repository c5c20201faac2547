// Loading shared libraries by path, behind one interface over the system's
// dynamic loader.
#pragma once

#include <string>

namespace host {

class SharedLibrary {
 public:
  // Loads the library; on failure the library is not open and error() says why.
  explicit SharedLibrary(const std::string& path);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool is_open() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace host

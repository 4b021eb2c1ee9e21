// A system library opened only when a file first needs it. The HEIF and JPEG
// XL libraries bring a dozen codec libraries with them whose start-up work
// every run would pay for; opened on demand, only runs that meet such a file
// load them.
#pragma once

#include <initializer_list>

namespace textoril {

class SharedLibrary {
 public:
  // Opens the first of `names` (file names the dynamic loader searches for,
  // such as "libheif.so.1") that loads. The library stays loaded for the
  // life of the process.
  SharedLibrary(std::initializer_list<const char*> names);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  // Points `function` at the library's `symbol`; false when it has none.
  template <typename Function>
  bool find(const char* symbol, Function*& function) const {
    void* address = lookUp(symbol);
    function = reinterpret_cast<Function*>(address);
    return address != nullptr;
  }

 private:
  void* lookUp(const char* symbol) const;

  void* handle_ = nullptr;
};

}  // namespace textoril

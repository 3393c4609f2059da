#pragma once

#include <string>

namespace kestrune {

// A system library opened when a feature is first used rather than linked, so a run that never
// uses the feature maps none of it (nor runs its initialisers). Kept open for the rest of the run:
// the pointers it hands out stay valid.
class SharedLibrary {
  public:
    // Opens `soname` ("libheif.so.1"); isOpen() tells whether it was found.
    explicit SharedLibrary(const std::string& soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    // Why the library or a symbol was not found; empty while all was.
    const std::string& error() const { return error_; }

    // The function named `name`, typed as the library's header declares it (`decltype(&name)`);
    // null when absent, which error() then names.
    template <typename Function> Function* function(const char* name) {
        return reinterpret_cast<Function*>(address(name));
    }

  private:
    void* address(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

} // namespace kestrune

// A member named after, and typed as, the function `name` of `library` (a SharedLibrary member
// declared before it), so calls read as calls of the linked function would.
#define KESTRUNE_LIBRARY_FUNCTION(library, name)                                                             \
    decltype(&::name) name = (library).function<decltype(::name)>(#name)

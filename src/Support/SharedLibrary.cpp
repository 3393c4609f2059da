/*
 * Opens a library with dlopen and looks symbols up with dlsym, keeping the text of the first
 * failure; without a handle every lookup gives null.
 */
#include "Support/SharedLibrary.hpp"

#include <dlfcn.h>

namespace kestrune {

SharedLibrary::SharedLibrary(const std::string& soname)
    : handle_(::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
        const char* reason = ::dlerror();
        error_ = reason ? reason : soname + ": not found";
    }
}

void* SharedLibrary::address(const char* name) {
    if (!handle_)
        return nullptr;
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    // A later missing symbol leaves the earlier reason in place.
    if (!found && error_.empty()) {
        const char* reason = ::dlerror();
        error_ = reason ? reason : std::string(name) + ": not found";
    }
    return found;
}

} // namespace kestrune

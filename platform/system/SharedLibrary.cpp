/*
 * A move-only owner of one dlopen handle, with symbol lookup and closing, plus the lookup of the
 * PKCS#11 module path.
 */
#include "platform/system/SharedLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

namespace tavo::platform {
namespace {

std::string loaderError() {
    const char* text = dlerror();
    // dlerror returns null when no error is pending.
    return text != nullptr ? text : "unknown error";
}

}  // namespace

SharedLibrary::~SharedLibrary() { unload(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        // The library held before is closed first, and the source is left empty, so its destructor
        // closes nothing.
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool SharedLibrary::load(const std::string& path, std::string& error) {
    unload();
    // RTLD_NOW binds every symbol here, so a missing dependency fails the load rather than a later
    // call. RTLD_LOCAL keeps the library's symbols away from libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error = loaderError();
        return false;
    }
    return true;
}

void* SharedLibrary::symbol(const char* name, std::string& error) const {
    if (handle_ == nullptr) {
        error = "library not loaded";
        return nullptr;
    }
    // Clears any stale error, so the message read after dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        error = loaderError();
    }
    return address;
}

void SharedLibrary::unload() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

std::string pkcs11ModulePath() {
    const char* path = std::getenv("TAVO_PKCS11_MODULE");
    // An empty variable counts as unset.
    return path != nullptr && *path != '\0' ? path : TAVO_PKCS11_DEFAULT_PATH;
}

}  // namespace tavo::platform

#pragma once

#include <string>

namespace tavo::platform {

// A shared library loaded at run time, unloaded when the object goes.
class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at an absolute path; false with the loader's reason in error.
    bool load(const std::string& path, std::string& error);
    // The address of an exported symbol, or null with the loader's reason in error.
    void* symbol(const char* name, std::string& error) const;
    void unload();
    bool isLoaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// Where the card's PKCS#11 module is: $TAVO_PKCS11_MODULE when set, else the path fixed at build time.
std::string pkcs11ModulePath();

}  // namespace tavo::platform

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

    // Loads the library at an absolute path, or a system library by its file name ("libfoo.so.1");
    // false with the loader's reason in error.
    bool load(const std::string& path, std::string& error);
    // The address of an exported symbol, or null with the loader's reason in error.
    void* symbol(const char* name, std::string& error) const;
    // An exported function as a pointer of its declared type; false with the loader's reason in error.
    template <class Function>
    bool resolve(Function& function, const char* name, std::string& error) const {
        function = reinterpret_cast<Function>(symbol(name, error));
        return function != nullptr;
    }
    void unload();
    bool isLoaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// The calls of a library that is loaded on its first use rather than at start-up, and then kept for
// the rest of the process (a library that registers GObject types cannot be unloaded). Calls holds a
// SharedLibrary and has bool load(std::string& error), which loads it and resolves the calls. Loaded
// once: null, with the reason of that one failed load in whyNot, when it cannot be loaded.
template <class Calls>
const Calls* loadedOnce(std::string& whyNot) {
    struct Outcome {
        const Calls* calls = nullptr;
        std::string error;
    };
    static const Outcome outcome = [] {
        Outcome loaded;
        auto* calls = new Calls;
        if (calls->load(loaded.error)) {
            loaded.calls = calls;
        } else {
            delete calls;
        }
        return loaded;
    }();
    if (outcome.calls == nullptr) {
        whyNot = outcome.error;
    }
    return outcome.calls;
}

// Where the card's PKCS#11 module is: $TAVO_PKCS11_MODULE when set, else the path fixed at build time.
std::string pkcs11ModulePath();

}  // namespace tavo::platform

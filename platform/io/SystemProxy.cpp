#include "platform/io/SystemProxy.h"

#include <proxy.h>

#include <memory>
#include <string_view>

#include "platform/system/SharedLibrary.h"

namespace tavo::platform {
namespace {

// libproxy is loaded on the first lookup, not at start-up: only the system proxy mode asks it.
std::string& libproxyFile() {
    static std::string file = "libproxy.so.1";
    return file;
}

// The library's calls a lookup makes, with the types its header declares.
struct ProxyCalls {
    SharedLibrary library;
    decltype(&px_proxy_factory_new) newFactory = nullptr;
    decltype(&px_proxy_factory_get_proxies) proxies = nullptr;
    decltype(&px_proxy_factory_free_proxies) freeProxies = nullptr;
    decltype(&px_proxy_factory_free) freeFactory = nullptr;

    bool load(std::string& error) {
        return library.load(libproxyFile(), error) && library.resolve(newFactory, "px_proxy_factory_new", error) &&
               library.resolve(proxies, "px_proxy_factory_get_proxies", error) &&
               library.resolve(freeProxies, "px_proxy_factory_free_proxies", error) &&
               library.resolve(freeFactory, "px_proxy_factory_free", error);
    }
};

// libproxy's answer in the form libcurl reads: "direct://" is no proxy, and its generic "socks://"
// is SOCKS 5 (libcurl would take it as SOCKS 4).
std::string curlProxyText(std::string_view answer) {
    constexpr std::string_view kDirect = "direct://";
    constexpr std::string_view kSocks = "socks://";
    if (answer.empty() || answer == kDirect) {
        return {};
    }
    if (answer.substr(0, kSocks.size()) == kSocks) {
        return "socks5://" + std::string(answer.substr(kSocks.size()));
    }
    return std::string(answer);
}

}  // namespace

bool systemProxyAvailable(std::string& whyNot) { return loadedOnce<ProxyCalls>(whyNot) != nullptr; }

void useSystemProxyLibraryForTests(const std::string& fileName) { libproxyFile() = fileName; }

std::string get_system_proxy_for_url(const std::string& url) {
    std::string ignored;
    const ProxyCalls* calls = loadedOnce<ProxyCalls>(ignored);
    if (calls == nullptr) {
        return {};
    }
    const auto freeFactory = [calls](pxProxyFactory* factory) { calls->freeFactory(factory); };
    const auto freeProxies = [calls](char** proxies) { calls->freeProxies(proxies); };
    std::unique_ptr<pxProxyFactory, decltype(freeFactory)> factory(calls->newFactory(), freeFactory);
    if (!factory) {
        return {};
    }
    std::unique_ptr<char*, decltype(freeProxies)> proxies(calls->proxies(factory.get(), url.c_str()), freeProxies);
    if (!proxies || proxies.get()[0] == nullptr) {
        return {};
    }
    return curlProxyText(proxies.get()[0]);
}

}  // namespace tavo::platform

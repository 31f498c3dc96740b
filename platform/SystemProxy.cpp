#include "platform/SystemProxy.h"

#include <proxy.h>

#include <memory>
#include <string_view>

namespace tavo::platform {
namespace {

struct FactoryFree {
    void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};
struct ProxiesFree {
    void operator()(char** proxies) const { px_proxy_factory_free_proxies(proxies); }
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

std::string get_system_proxy_for_url(const std::string& url) {
    std::unique_ptr<pxProxyFactory, FactoryFree> factory(px_proxy_factory_new());
    if (!factory) {
        return {};
    }
    std::unique_ptr<char*, ProxiesFree> proxies(px_proxy_factory_get_proxies(factory.get(), url.c_str()));
    if (!proxies || proxies.get()[0] == nullptr) {
        return {};
    }
    return curlProxyText(proxies.get()[0]);
}

}  // namespace tavo::platform

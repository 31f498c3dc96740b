#include "core/ProxyPassword.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Where the user name begins: after a proxy scheme and its slashes (one, two or three of them). Any
// other "name:" is taken for a user name, so its colon starts the masked part.
std::size_t userInfoStart(std::string_view proxy) {
    static constexpr std::string_view kSchemes[] = {"http:", "https:", "socks4:", "socks4a:", "socks5:", "socks5h:"};
    for (const std::string_view scheme : kSchemes) {
        if (proxy.size() > scheme.size() && proxy[scheme.size()] == '/' && startsWithIgnoringCase(proxy, scheme)) {
            return proxy.find_first_not_of('/', scheme.size());
        }
    }
    return 0;
}

// Where the address of the word at `word` begins: after its quotes and an "entry=" before any ":".
std::size_t addressStart(std::string_view text, std::size_t word, std::size_t wordEnd) {
    std::size_t start = text.find_first_not_of("'\"", word);
    if (start >= wordEnd) {
        return wordEnd;
    }
    const std::size_t equals = text.find('=', start);
    if (equals < wordEnd && equals < text.find(':', start)) {
        start = equals + 1;
    }
    return start;
}

}  // namespace

std::string maskProxyPassword(const std::string& proxy) {
    // Everything after the user name's ":" up to the last "@" is taken as the password, whatever it
    // holds ("/", "?", "#", "@" included): a path of a proxy text is rare, a leaked password is not.
    const std::size_t at = proxy.rfind('@');
    if (at == std::string::npos) {
        return proxy;
    }
    const std::size_t colon = proxy.find(':', userInfoStart(proxy));
    if (colon >= at) {
        return proxy;
    }
    return proxy.substr(0, colon + 1) + "***" + proxy.substr(at);
}

std::string maskProxyPasswordIn(const std::string& text) {
    // The masked part runs on to the last "@" of the whole text, across blanks and quotes: a password
    // may hold them, and a complaint cut short is better than a password shown.
    const std::size_t lastAt = text.rfind('@');
    if (lastAt == std::string::npos) {
        return text;
    }
    const std::string_view view(text);
    for (std::size_t word = view.find_first_not_of(kBlanks); word < lastAt;
         word = view.find_first_not_of(kBlanks, word)) {
        const std::size_t wordEnd = std::min(view.find_first_of(kBlanks, word), view.size());
        const std::size_t start = addressStart(view, word, wordEnd);
        const std::size_t user = userInfoStart(view.substr(start));
        const std::size_t colon = user == std::string_view::npos ? user : view.find(':', start + user);
        if (colon < lastAt && colon + 1 < wordEnd) {
            return text.substr(0, start) + maskProxyPassword(text.substr(start));
        }
        word = wordEnd;
    }
    return text;
}

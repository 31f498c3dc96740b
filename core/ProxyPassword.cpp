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

bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// Where the address quoted at `quote` begins: after its quotes, and after an "entry=" before any ":" and
// the quotes behind it.
std::size_t addressStart(std::string_view text, std::size_t quote, std::size_t quotedEnd) {
    std::size_t start = text.find_first_not_of("'\"", quote);
    if (start >= quotedEnd) {
        return quotedEnd;
    }
    const std::size_t equals = text.find('=', start);
    if (equals < quotedEnd && equals < text.find(':', start)) {
        start = std::min(text.find_first_not_of("'\"", equals + 1), quotedEnd);
    }
    return start;
}

// Where the toolkit's own words before a quoted line end: "file '<path>', line N: " or "file '<path>': ".
// Their colon is no user name's.
std::size_t afterFilePrefix(std::string_view text) {
    constexpr std::string_view kFile = "file '";
    constexpr std::string_view kLine = ", line ";
    if (!text.starts_with(kFile)) {
        return 0;
    }
    for (std::size_t quote = text.find('\'', kFile.size()); quote != std::string_view::npos;
         quote = text.find('\'', quote + 1)) {
        const std::string_view rest = text.substr(quote + 1);
        if (rest.starts_with(": ")) {
            return quote + 3;
        }
        if (rest.starts_with(kLine)) {
            const std::size_t digitsEnd = std::min(rest.find_first_not_of("0123456789", kLine.size()), rest.size());
            if (digitsEnd > kLine.size() && rest.substr(digitsEnd).starts_with(": ")) {
                return quote + 1 + digitsEnd + 2;
            }
        }
    }
    return 0;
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
    // A quoted line runs from a quote that opens a word to the text's last quote (the line may hold
    // quotes itself). In it, all from the user name's ":" to the line's last "@" is masked, or to the
    // line's end when it has no "@": a line cut before its host still holds the password. Blanks and
    // quotes are masked with it; a complaint cut short is better than a password shown.
    const std::string_view view(text);
    const std::size_t prefixEnd = afterFilePrefix(view);
    const std::size_t lastQuote = view.rfind('\'');
    for (std::size_t quote = view.find('\'', prefixEnd); quote != std::string_view::npos;
         quote = view.find('\'', quote + 1)) {
        if (quote > prefixEnd && !isBlank(view[quote - 1])) {
            continue;
        }
        const std::size_t quotedEnd = lastQuote > quote ? lastQuote : view.size();
        const std::size_t start = addressStart(view, quote, quotedEnd);
        const std::string_view address = view.substr(start, quotedEnd - start);
        const std::size_t user = userInfoStart(address);
        const std::size_t colon = user == std::string_view::npos ? user : address.find(':', user);
        const std::size_t at = address.rfind('@');
        // An "@" before the colon only: a user name without a password, and the colon begins the port.
        if (colon == std::string_view::npos || (at != std::string_view::npos && at < colon)) {
            continue;
        }
        const std::size_t maskEnd = at == std::string_view::npos ? address.size() : at;
        return text.substr(0, start + colon + 1) + "***" + text.substr(start + maskEnd);
    }
    return text;
}

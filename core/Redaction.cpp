#include "core/Redaction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// One pass over the body: at every double quote the name that follows (its escapes decoded) is looked
// up in the key set, and a listed member's value is replaced. The result is the one that redacting the
// keys one after another, in the table's order, always gave; where the text is not JSON and listed
// members overlap so that the order would decide, the whole body is withheld instead.

namespace {

// In this order the keys were always redacted: where members overlap, the earlier key wins.
constexpr std::array<std::string_view, 19> kRedactedKeys = {
    "firstname", "lastname", "first_name", "last_name", "rrnr", "rrn", "nationalnumber", "national_number",
    "authenticationcertificate", "signingcertificate", "certificateraw", "certificatechain", "bytes", "qrcode",
    // The service's bearer identifiers: whoever reads them can act in the user's session.
    "sessionid", "authsessionid", "pollsessionid", "consentsessionid", "onboardingsessionid"};
constexpr int kKeyCount = static_cast<int>(kRedactedKeys.size());
constexpr size_t kLongestKey = 25;

// For each byte: the key character it stands for, lowered (keys hold only ASCII letters and "_"),
// or 0; and whether a key begins with it.
struct NameTables {
    std::array<char, 256> keyChar{};
    std::array<bool, 256> startsKey{};
    // The keys of each name length.
    std::array<std::array<int8_t, 3>, kLongestKey + 1> byLength{};

    constexpr NameTables() {
        for (int c = 'a'; c <= 'z'; ++c) {
            keyChar[c] = static_cast<char>(c);
            keyChar[c - 'a' + 'A'] = static_cast<char>(c);
        }
        keyChar['_'] = '_';
        for (auto& slot : byLength) {
            slot = {-1, -1, -1};
        }
        for (int key = 0; key < kKeyCount; ++key) {
            const char first = kRedactedKeys[key][0];
            startsKey[static_cast<unsigned char>(first)] = true;
            startsKey[static_cast<unsigned char>(first - 'a' + 'A')] = true;
            auto& slot = byLength[kRedactedKeys[key].size()];
            size_t free = 0;
            while (slot[free] >= 0) {
                ++free;
            }
            slot[free] = static_cast<int8_t>(key);
        }
        startsKey['\\'] = true;  // an escape may stand for any of them
    }
};
constexpr NameTables kNames;

// The index of the key spelt name (lower case), or -1.
int keyNamed(const char* name, size_t length) {
    for (const int8_t key : kNames.byLength[length]) {
        if (key < 0) {
            break;
        }
        const std::string_view spelt = kRedactedKeys[key];
        if (spelt[0] == name[0] && std::memcmp(spelt.data() + 1, name + 1, length - 1) == 0) {
            return key;
        }
    }
    return -1;
}

const char kReplacement[] = "\"redacted\"";
const char kFallback[] = "{\"logPayload\":\"redacted\"}";
constexpr size_t npos = std::string::npos;

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skipSpace(const std::string& text, size_t at) {
    while (at < text.size() && isJsonSpace(text[at])) {
        ++at;
    }
    return at;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The first quote in [from, end), or npos. Most are near: a call of memchr would cost more.
size_t findQuote(const std::string& text, size_t from, size_t end) {
    const char* const data = text.data();
    const size_t near = end - from < 16 ? end : from + 16;
    for (size_t at = from; at < near; ++at) {
        if (data[at] == '"') {
            return at;
        }
    }
    const void* found = near < end ? std::memchr(data + near, '"', end - near) : nullptr;
    return found == nullptr ? npos : static_cast<size_t>(static_cast<const char*>(found) - data);
}

// The closing quote of the string whose opening quote is at quote; a backslash escapes the next byte.
size_t findStringEnd(const std::string& text, size_t quote) {
    const char* const data = text.data();
    for (size_t from = quote + 1; from < text.size();) {
        const size_t at = findQuote(text, from, text.size());
        if (at == npos) {
            return npos;
        }
        size_t backslashes = 0;
        while (at - backslashes > quote + 1 && data[at - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return at;
        }
        from = at + 1;
    }
    return npos;
}

// The matching close of the container opening at start; only its own kind of bracket is counted.
size_t findContainerEnd(const std::string& text, size_t start, char open, char close) {
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = findStringEnd(text, i);
            if (i == npos) {
                return npos;
            }
        } else if (c == open) {
            ++depth;
        } else if (c == close) {
            if (depth == 1) {
                return i;
            }
            --depth;
        }
    }
    return npos;
}

// A stretch of the body whose value is replaced.
struct Region {
    size_t start;
    size_t end;  // inclusive
};

// Where the regions of a scan go: into the redacted copy of the body (of which only the first limit
// bytes are kept), or into a list.
class Regions {
public:
    Regions() = default;
    Regions(const std::string& body, size_t limit) : body_(&body), limit_(limit) {
        copy_.reserve(std::min(body.size(), limit));
    }

    void add(Region region) {
        if (body_ == nullptr) {
            list_.push_back(region);
            return;
        }
        keep(body_->data() + copied_, region.start - copied_);
        keep(kReplacement, sizeof kReplacement - 1);
        copied_ = region.end + 1;
    }

    const std::vector<Region>& list() const { return list_; }

    // The beginning of the body with every region replaced.
    RedactedHead head() && {
        keep(body_->data() + copied_, body_->size() - copied_);
        return {std::move(copy_), size_};
    }

private:
    void keep(const char* text, size_t length) {
        if (copy_.size() < limit_) {
            copy_.append(text, std::min(length, limit_ - copy_.size()));
        }
        size_ += length;
    }

    const std::string* body_ = nullptr;
    size_t limit_ = 0;
    std::vector<Region> list_;
    std::string copy_;
    size_t copied_ = 0;
    size_t size_ = 0;  // of the whole redacted body
};

class Redactor {
public:
    explicit Redactor(const std::string& text) : text_(text) {}

    // False when the body must be withheld.
    bool run(Regions& regions) { return text_.empty() || scan(0, text_.size() - 1, kKeyCount, regions); }

private:
    // A listed member: its key's index, and its value (start npos when the name has no colon after it).
    struct Member {
        int key = -1;
        size_t start = npos;
        size_t end = npos;
    };

    // Keys whose names cannot begin at a position: their passes went on past it.
    struct Skip {
        int first = -1;
        int second = -1;
        bool has(int key) const { return key == first || key == second; }
    };

    // The listed key whose name (escapes decoded, any case) follows the quote-like character at
    // quote, with the name's closing quote; -1 when none. resume: where the next quote may be.
    int keyAt(size_t quote, size_t& nameEnd, size_t& resume) const {
        const size_t size = text_.size();
        if (quote + 1 >= size || !kNames.startsKey[static_cast<unsigned char>(text_[quote + 1])]) {
            resume = quote + 1;
            return -1;
        }
        char name[kLongestKey];
        size_t length = 0;
        size_t i = quote + 1;
        for (;;) {
            if (i >= size) {
                resume = size;
                return -1;
            }
            const auto c = static_cast<unsigned char>(text_[i]);
            char lowered = kNames.keyChar[c];
            ++i;
            if (lowered == '\0') {
                if (c == '"') {
                    break;
                }
                if (c != '\\' || i + 5 > size || text_[i] != 'u') {
                    // Any other escape stands for a character that no key holds; it may be a quote.
                    resume = i;
                    return -1;
                }
                unsigned code = 0;
                for (size_t digit = 1; digit <= 4; ++digit) {
                    const int value = hexDigit(text_[i + digit]);
                    if (value < 0) {
                        resume = i + digit;
                        return -1;
                    }
                    code = code * 16 + static_cast<unsigned>(value);
                }
                i += 5;
                lowered = code < 128 ? kNames.keyChar[code] : '\0';
                if (lowered == '\0') {
                    resume = i;
                    return -1;
                }
            }
            if (length == kLongestKey) {
                resume = i;
                return -1;
            }
            name[length++] = lowered;
        }
        resume = i - 1;
        const int key = length == 0 ? -1 : keyNamed(name, length);
        if (key >= 0) {
            nameEnd = i - 1;
        }
        return key;
    }

    // The member whose name begins at quote, with a key below limit that skip does not hold.
    Member memberAt(size_t quote, int limit, Skip skip, size_t& nameEnd, size_t& resume) const {
        const int key = keyAt(quote, nameEnd, resume);
        if (key < 0 || key >= limit || skip.has(key)) {
            return {};
        }
        const size_t colon = skipSpace(text_, nameEnd + 1);
        if (colon >= text_.size() || text_[colon] != ':') {
            return {key, npos, npos};
        }
        const size_t start = skipSpace(text_, colon + 1);
        return {key, start, findJsonValueEnd(text_, start)};
    }

    // The member whose name starts at a quote inside the string value [start, end] and ends with it.
    Member nameEndingString(size_t start, size_t end, int limit) const {
        const size_t longest = 6 * kLongestKey + 1;  // every character escaped
        const size_t reach = end - start > longest ? end - longest : start;
        const void* found = memrchr(text_.data() + reach, '"', end - reach);
        if (found == nullptr) {
            return {};
        }
        size_t nameEnd = npos;
        size_t resume = npos;
        const size_t quote = static_cast<size_t>(static_cast<const char*>(found) - text_.data());
        const Member member = memberAt(quote, limit, {}, nameEnd, resume);
        return nameEnd == end ? member : Member{};
    }

    // Collects in regions the members whose names begin in [from, last] and whose keys are below
    // limit, as the key-by-key passes would have redacted them: a member inside a value whose key comes
    // later was redacted first (and must fail or change nothing), one inside a value whose key comes
    // earlier disappears with that value. False when the body must be withheld.
    bool scan(size_t from, size_t last, int limit, Regions& regions) {
        size_t at = from;
        Skip skip;
        int virtualAbove = -1;  // `at` holds a bracket that a replacement turned into a quote
        while (at <= last) {
            if (virtualAbove < 0 && text_[at] != '"') {
                at = findQuote(text_, at, last + 1);
                if (at == npos) {
                    return true;
                }
                skip = {};
            }
            if (virtualAbove < 0 && (at == last || !kNames.startsKey[static_cast<unsigned char>(text_[at + 1])])) {
                ++at;  // the usual quote: no name of a key follows it
                skip = {};
                continue;
            }
            size_t nameEnd = npos;
            size_t resume = npos;
            Member member = memberAt(at, limit, skip, nameEnd, resume);
            if (member.key >= 0 && member.key <= virtualAbove) {
                member.key = -1;  // its pass came before the quote existed
            }
            skip = {};
            virtualAbove = -1;
            if (member.key < 0) {
                at = resume;  // no quote before it
                continue;
            }
            if (member.start == npos) {
                at = nameEnd;  // the pass of this key went on after the name
                skip.first = member.key;
                continue;
            }
            // A member named inside a string value has its own value after it: one follows the other.
            int blocked = -1;
            for (;;) {
                if (member.end == npos || member.end > last) {
                    return false;  // no end, or past the end of the value that holds it
                }
                Member next;
                if (!redact(member, regions, next, blocked)) {
                    return false;
                }
                if (next.key < 0) {
                    break;
                }
                member = next;
            }
            at = member.end;
            const char first = text_[member.start];
            if (first == '{' || first == '[') {
                virtualAbove = member.key;
            } else if (first == '"') {
                skip = {member.key, blocked};
            } else {
                ++at;
            }
        }
        return true;
    }

    // Adds the member's value to regions after checking the members that earlier passes redacted inside
    // it. For a string value: next is a member of an earlier key named inside it up to its end, blocked
    // the key of such a name without a colon.
    bool redact(const Member& member, Regions& regions, Member& next, int& blocked) {
        blocked = -1;
        if (text_[member.start] == '"') {
            const Member named = nameEndingString(member.start, member.end, member.key);
            if (named.start != npos) {
                next = named;
            } else {
                blocked = named.key;
            }
        } else {
            Regions inner;
            if (!scan(member.start, member.end, member.key, inner) ||
                (!inner.list().empty() && !sameEndWith(member, inner.list()))) {
                return false;
            }
        }
        regions.add({member.start, member.end});
        return true;
    }

    // Whether the value still ends where it did once the inner regions are replaced.
    bool sameEndWith(const Member& member, const std::vector<Region>& inner) const {
        std::string value;
        size_t copied = member.start;
        for (const Region& region : inner) {
            value.append(text_, copied, region.start - copied);
            value += kReplacement;
            copied = region.end + 1;
        }
        value.append(text_, copied, member.end + 1 - copied);
        return findJsonValueEnd(value, 0) == value.size() - 1;
    }

    const std::string& text_;
};

}  // namespace

size_t findJsonValueEnd(const std::string& text, size_t start) {
    if (start >= text.size()) {
        return npos;
    }
    switch (text[start]) {
        case '"':
            return findStringEnd(text, start);
        case '[':
            return findContainerEnd(text, start, '[', ']');
        case '{':
            return findContainerEnd(text, start, '{', '}');
        default:
            break;
    }
    // A number, true, false, null or something malformed: up to the next delimiter.
    const size_t delimiter = text.find_first_of(",}]", start);
    if (delimiter == start) {
        return npos;
    }
    return delimiter == npos ? text.size() - 1 : delimiter - 1;
}

RedactedHead redactLogPayloadHead(const std::string& body, size_t maxBytes) {
    try {
        Regions regions(body, maxBytes);
        if (Redactor(body).run(regions)) {
            return std::move(regions).head();
        }
    } catch (...) {
    }
    return {std::string(kFallback, std::min(sizeof kFallback - 1, maxBytes)), sizeof kFallback - 1};
}

std::string redactLogPayload(const std::string& body) {
    return redactLogPayloadHead(body, std::string::npos).text;
}

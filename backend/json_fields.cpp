/*
 * Reads typed members of service replies. parse_reply_json turns the reply text into a value with
 * a depth limit. extract_json looks the member up through readMember, whose Reader converts it
 * with a convert specialization or, with Base64 set, decodes its text first; a failed read then
 * either throws through throw_invalid_member or returns the fallback. shown_text bounds texts
 * meant for display by counting UTF-8 characters. The explicit instantiations at the end define
 * the combinations declared extern in the header, so other files can link against them without
 * seeing the template bodies.
 */
#include "backend/json_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <wx/translation.h>

#include "backend/base64.h"
#include "core/TavoException.h"

namespace {

// A reply nested deeper than this fails to parse.
constexpr unsigned kMaxDepth = 32;

// Only the specializations below are defined, so convert<T> for any other T fails to link.
template <typename T>
std::optional<T> convert(const boost::json::value& value);

template <>
std::optional<std::string> convert(const boost::json::value& value) {
    if (const boost::json::string* text = value.if_string()) {
        return std::string(text->data(), text->size());
    }
    return std::nullopt;
}

template <>
std::optional<std::string_view> convert(const boost::json::value& value) {
    // The view points into the JSON string held by value and is valid only while that value lives.
    if (const boost::json::string* text = value.if_string()) {
        return std::string_view(text->data(), text->size());
    }
    return std::nullopt;
}

template <>
std::optional<bool> convert(const boost::json::value& value) {
    if (const bool* flag = value.if_bool()) {
        return *flag;
    }
    return std::nullopt;
}

template <>
std::optional<boost::json::object> convert(const boost::json::value& value) {
    // The object is copied, so the result does not depend on the reply's lifetime.
    if (const boost::json::object* object = value.if_object()) {
        return *object;
    }
    return std::nullopt;
}

// Whole numbers only, in any of JSON's number forms (1, 1.0, 1e0), within the range of T.
template <typename T>
std::optional<T> convertWhole(const boost::json::value& value) {
    constexpr auto low = std::numeric_limits<T>::min();
    constexpr auto high = std::numeric_limits<T>::max();
    // boost::json stores a number as int64, uint64 or double, so each form is checked against T's
    // range separately. Example for int: 7 and 7.0 give 7, while 7.5 and 3000000000 give nullopt.
    // For unsigned int, -1 gives nullopt.
    if (const int64_t* number = value.if_int64()) {
        if (*number >= static_cast<int64_t>(low) && *number <= static_cast<int64_t>(high)) {
            return static_cast<T>(*number);
        }
    } else if (const uint64_t* number = value.if_uint64()) {
        if (*number <= static_cast<uint64_t>(high)) {
            return static_cast<T>(*number);
        }
    } else if (const double* number = value.if_double()) {
        // A fraction fails the trunc comparison. The range check keeps out a conversion of an
        // out-of-range double, which C++ leaves undefined.
        if (std::isfinite(*number) && std::trunc(*number) == *number && *number >= static_cast<double>(low) &&
            *number <= static_cast<double>(high)) {
            return static_cast<T>(*number);
        }
    }
    return std::nullopt;
}

template <>
std::optional<int> convert(const boost::json::value& value) {
    return convertWhole<int>(value);
}

template <>
std::optional<unsigned int> convert(const boost::json::value& value) {
    return convertWhole<unsigned int>(value);
}

template <bool Base64, typename T>
struct Reader {
    // With Base64 set and a T other than the two specialized below, this plain conversion is used.
    static std::optional<T> read(const boost::json::value& value) { return convert<T>(value); }
};

template <>
struct Reader<true, std::string> {
    static std::optional<std::string> read(const boost::json::value& value) {
        const boost::json::string* text = value.if_string();
        // A non-string member and text that base64_decode rejects both give nullopt, so the caller
        // treats them like a missing member.
        return text ? base64_decode(std::string_view(text->data(), text->size())) : std::nullopt;
    }
};

template <>
struct Reader<true, std::vector<std::string>> {
    static std::optional<std::vector<std::string>> read(const boost::json::value& value) {
        const boost::json::array* array = value.if_array();
        if (!array) {
            return std::nullopt;
        }
        std::vector<std::string> decoded;
        decoded.reserve(array->size());
        for (const boost::json::value& element : *array) {
            // One bad element fails the whole array, so no partial list is returned. An empty
            // array gives an empty vector.
            std::optional<std::string> bytes = Reader<true, std::string>::read(element);
            if (!bytes) {
                return std::nullopt;
            }
            decoded.push_back(std::move(*bytes));
        }
        return decoded;
    }
};

template <bool Base64, typename T>
std::optional<T> readMember(const boost::json::object& reply, std::string_view key) {
    const boost::json::value* member = reply.if_contains(key);
    // A missing key and a member of the wrong type both end as nullopt, and extract_json does not
    // tell them apart.
    return member ? Reader<Base64, T>::read(*member) : std::nullopt;
}

}  // namespace

std::optional<boost::json::value> parse_reply_json(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = kMaxDepth;
    boost::system::error_code error;
    // The error_code overload reports a syntax error, trailing text or too deep nesting without
    // throwing, and the error becomes nullopt.
    boost::json::value value = boost::json::parse(text, error, {}, options);
    if (error) {
        return std::nullopt;
    }
    return value;
}

// The detail code 1 is the same whatever call read the reply, and it equals
// detail_code::kInvalidMember.
void throw_invalid_member() { throw ServerException(_("Invalid json object in the server's response"), 0, 1); }

template <bool Base64, typename T>
T extract_json(const boost::json::object& reply, std::string_view key) {
    std::optional<T> value = readMember<Base64, T>(reply, key);
    if (!value) {
        throw_invalid_member();
    }
    return std::move(*value);
}

template <bool Base64, typename T>
T extract_json(const boost::json::object& reply, std::string_view key, const T& fallback) {
    std::optional<T> value = readMember<Base64, T>(reply, key);
    // The fallback is copied into the result. For std::string_view, that view keeps pointing to
    // whatever the caller passed.
    return value ? std::move(*value) : fallback;
}

std::string_view shown_text(std::string_view utf8) {
    std::size_t end = 0;
    for (std::size_t characters = 0; end < utf8.size(); ++characters) {
        // The count is checked before the next character is read, so a text of exactly
        // kMaxShownTextChars characters leaves the loop at its end and comes back whole.
        if (characters == kMaxShownTextChars) {
            return utf8.substr(0, end);
        }
        const auto lead = static_cast<unsigned char>(utf8[end]);
        // The lead byte gives the character's length: below 0xC0 one byte (this also covers stray
        // continuation bytes), below 0xE0 two, below 0xF0 three, and four otherwise.
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t limit = std::min(utf8.size(), end + length);
        ++end;
        // Only continuation bytes (10xxxxxx) up to that length are taken, so a cut-short sequence
        // ends at the first other byte. Example: C3 A9 ("é") is one character, and E2 followed by
        // "a" counts E2 as one character and "a" as the next.
        while (end < limit && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return utf8;
}

const boost::json::object& get_json_object(const boost::json::object& parent, std::string_view key) {
    const boost::json::value* member = parent.if_contains(key);
    if (!member || !member->is_object()) {
        throw_invalid_member();
    }
    // The reference points into parent and is valid only while parent is.
    return member->get_object();
}

// These definitions back the header's extern template declarations, and a combination not listed
// here does not link from other files.
template std::string extract_json<false, std::string>(const boost::json::object&, std::string_view);
template std::string_view extract_json<false, std::string_view>(const boost::json::object&, std::string_view);
template unsigned int extract_json<false, unsigned int>(const boost::json::object&, std::string_view);
template std::string extract_json<true, std::string>(const boost::json::object&, std::string_view);
template std::vector<std::string> extract_json<true, std::vector<std::string>>(const boost::json::object&,
                                                                               std::string_view);
template std::string extract_json<false, std::string>(const boost::json::object&, std::string_view, const std::string&);
template std::string_view extract_json<false, std::string_view>(const boost::json::object&, std::string_view,
                                                                const std::string_view&);
template bool extract_json<false, bool>(const boost::json::object&, std::string_view, const bool&);
template int extract_json<false, int>(const boost::json::object&, std::string_view, const int&);
template boost::json::object extract_json<false, boost::json::object>(const boost::json::object&, std::string_view,
                                                                      const boost::json::object&);

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

// Reading the replies of the service.

// Parses one JSON text strictly: nesting at most 32 deep, nothing but white space after the value.
std::optional<boost::json::value> parse_reply_json(std::string_view text);

// Throws ServerException("Invalid json object in the server's response", 0, 1): a member of a reply
// is missing or has the wrong type, whatever call was made.
[[noreturn]] void throw_invalid_member();

// The member `key` of `reply` converted to T; with Base64 set, the member's text is Base64-decoded
// first. Without a fallback a missing, mistyped, out-of-range or undecodable member throws as
// throw_invalid_member(); with one, the fallback is returned instead and nothing throws.
// Numbers convert only when their value is a whole number within T's range.
// A std::string_view is the member's text inside `reply`, valid while `reply` is.
// Instances: <false, std::string>, <false, std::string_view>, <false, unsigned int>, <true, std::string>,
// <true, std::vector<std::string>> required; <false, std::string>, <false, std::string_view>,
// <false, bool>, <false, int>, <false, boost::json::object> with a fallback.
template <bool Base64, typename T>
T extract_json(const boost::json::object& reply, std::string_view key);
template <bool Base64, typename T>
T extract_json(const boost::json::object& reply, std::string_view key, const T& fallback);

extern template std::string extract_json<false, std::string>(const boost::json::object&, std::string_view);
extern template std::string_view extract_json<false, std::string_view>(const boost::json::object&, std::string_view);
extern template unsigned int extract_json<false, unsigned int>(const boost::json::object&, std::string_view);
extern template std::string extract_json<true, std::string>(const boost::json::object&, std::string_view);
extern template std::vector<std::string> extract_json<true, std::vector<std::string>>(const boost::json::object&,
                                                                                      std::string_view);
extern template std::string extract_json<false, std::string>(const boost::json::object&, std::string_view,
                                                             const std::string&);
extern template std::string_view extract_json<false, std::string_view>(const boost::json::object&, std::string_view,
                                                                       const std::string_view&);
extern template bool extract_json<false, bool>(const boost::json::object&, std::string_view, const bool&);
extern template int extract_json<false, int>(const boost::json::object&, std::string_view, const int&);
extern template boost::json::object extract_json<false, boost::json::object>(const boost::json::object&,
                                                                             std::string_view,
                                                                             const boost::json::object&);

// No text of the service that the user is shown (a name, a number, a reason, an error text) is longer
// than this many characters: no real one comes near it, and a longer one would only cost memory and
// layout time in a label.
inline constexpr std::size_t kMaxShownTextChars = 1000;

// The first kMaxShownTextChars characters of a UTF-8 text, cut at a character boundary (a byte that
// belongs to no well-formed character counts as one).
std::string_view shown_text(std::string_view utf8);

// The member `key` of `parent`, which must be an object; otherwise throws as throw_invalid_member().
const boost::json::object& get_json_object(const boost::json::object& parent, std::string_view key);

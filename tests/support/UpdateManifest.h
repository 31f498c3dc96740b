#pragma once

#include <string>

#include <boost/json.hpp>

namespace tavo::test {

inline constexpr const char* kDownloadLink = "https://download.example/tavo/en";

// An update manifest whose one release applies to every system and asks for the given status of this
// version: 0 none, 1 a suggested update, 2 a required one; link is its download page.
inline std::string updateManifestAsking(int status, const std::string& link = kDownloadLink) {
    namespace json = boost::json;
    const char* suggest = status >= 1 ? "99.0" : "1.0";
    const char* force = status == 2 ? "99.0" : "1.0";
    json::object release{{"osVersion", {{"min", "0"}}},
                         {"version", "99.0"},
                         {"autoUpgrade", {{"suggestIfBelow", suggest}, {"forceIfBelow", force}}},
                         {"links", {{"locales", {{"en", link}}}}}};
    return json::serialize(json::object{
        {"platforms", {{"windows", {{"components", {{"tavosign", {{"releases", json::array{release}}}}}}}}}}});
}

}  // namespace tavo::test

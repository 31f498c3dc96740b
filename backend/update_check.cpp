/*
 * Fetches the update manifest, picks the first Windows release whose version range contains the
 * system version, and rates the program's version against that release's forceIfBelow and
 * suggestIfBelow thresholds. Malformed manifest content that the code reads all becomes the same
 * ServerException through throwUnreadableManifest: a non-object root, a missing releases array, a
 * missing or non-string member, or an unparsable version. An HTTP failure instead keeps its own
 * status. compare_versions performs the part-by-part numeric comparison used both for choosing the
 * release and for checking the thresholds.
 */
#include "backend/update_check.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <wx/translation.h>
#include <boost/json.hpp>

#include "backend/HttpTransport.h"
#include "backend/backend.h"
#include "backend/json_fields.h"
#include "core/Settings.h"
#include "core/TavoException.h"

namespace {

constexpr std::string_view kManifestPath = "/sites/default/files/software/DovaVuzuvuzversions.json";

// [[noreturn]] lets callers such as compareManifestVersions end their catch block without a return
// statement.
[[noreturn]] void throwUnreadableManifest() {
    throw ServerException(_("Couldn't parse the server response"), 0, detail_code::kUpdateManifest);
}

// find_pointer reports a missing member through `error` rather than by throwing, and the pointer
// is discarded in that case.
const boost::json::value* find(const boost::json::value& root, const std::string& pointer) {
    boost::system::error_code error;
    const boost::json::value* value = root.find_pointer(pointer, error);
    return error ? nullptr : value;
}

// The string at `pointer`; a missing member or another type makes the manifest unreadable.
std::string stringAt(const boost::json::value& root, const std::string& pointer) {
    const boost::json::value* value = find(root, pointer);
    if (value == nullptr || !value->is_string()) {
        throwUnreadableManifest();
    }
    return std::string(value->get_string());
}

// compare_versions throws std::invalid_argument or std::out_of_range, both of which derive from
// std::logic_error. This one catch therefore turns a part like "x" into the manifest error.
int compareManifestVersions(const std::string& a, const std::string& b) {
    try {
        return compare_versions(a, b);
    } catch (const std::logic_error&) {
        throwUnreadableManifest();
    }
}

// The first release whose Windows versions include osVersion.
const boost::json::value* chooseRelease(const boost::json::array& releases, const std::string& osVersion) {
    for (const boost::json::value& release : releases) {
        // A release whose minimum is above osVersion is skipped. For example, osVersion "10.0"
        // against a min of "6.1" compares 10 with 6, so the release stays in the running.
        if (compareManifestVersions(osVersion, stringAt(release, "/osVersion/min")) < 0) {
            continue;
        }
        // A missing max leaves the range open upward, and a present max is inclusive, so "10.0"
        // fits a max of "10.0". A max that exists but is not a string throws through stringAt.
        if (find(release, "/osVersion/max") == nullptr ||
            compareManifestVersions(osVersion, stringAt(release, "/osVersion/max")) <= 0) {
            return &release;
        }
    }
    // nullptr means that no release covers osVersion, which is not treated as an error.
    return nullptr;
}

// The next dotted part of `text` from `pos` on, read as a decimal int; nullopt once the text is used up.
std::optional<int> nextPart(const std::string& text, std::size_t& pos) {
    // Returning nullopt here lets compare_versions count a missing part as 0.
    if (pos >= text.size()) {
        return std::nullopt;
    }
    std::size_t end = text.find('.', pos);
    if (end == std::string::npos) {
        end = text.size();
    }
    const std::string part = text.substr(pos, end - pos);
    // Skips the dot. After the last part, pos becomes size()+1, which the check above still
    // catches.
    pos = end + 1;
    // An empty part, as in "1..2", makes std::stoi throw std::invalid_argument.
    return std::stoi(part, nullptr, 10);
}

}  // namespace

std::string updateHost() {
    const char* configured = std::getenv("TAVO_UPDATE_HOST");
    // An empty variable counts as unset.
    return configured != nullptr && *configured != 0 ? std::string(configured) : std::string(kUpdateHost);
}

UpdateStatus get_update_status(const std::string& appVersion, const std::string& osVersion,
                               std::chrono::milliseconds timeout) {
    return get_update_status_at(updateHost(), appVersion, osVersion, timeout);
}

UpdateStatus get_update_status_at(std::string_view host, const std::string& appVersion, const std::string& osVersion,
                                  std::chrono::milliseconds timeout) {
    const HttpResponse response = http_request(host, kManifestPath, {}, {}, timeout);
    if (!is_http_success(response.status)) {
        throw ServerException(resolve_backend_http_error_message(static_cast<unsigned>(response.status), response.body),
                              static_cast<int32_t>(response.status), detail_code::kUpdateManifest);
    }
    // nullopt stands for unparsable text; a document that parses but is not an object is rejected
    // as well.
    const std::optional<boost::json::value> manifest = parse_reply_json(response.body);
    if (!manifest || !manifest->is_object()) {
        throwUnreadableManifest();
    }
    // Selects the localized link below; a language with no entry under /links/locales makes the
    // manifest unreadable.
    const std::string language = getLanguage();
    const boost::json::value* releases = find(*manifest, "/platforms/windows/components/tavosign/releases");
    if (releases == nullptr || !releases->is_array()) {
        throwUnreadableManifest();
    }
    const boost::json::value* release = chooseRelease(releases->get_array(), osVersion);
    if (release == nullptr) {
        // When no release applies, the result has status 0 and an empty link.
        return {};
    }
    // The version's value is unused, but it must be a string or the manifest counts as unreadable.
    stringAt(*release, "/version");
    const std::string suggestIfBelow = stringAt(*release, "/autoUpgrade/suggestIfBelow");
    const std::string forceIfBelow = stringAt(*release, "/autoUpgrade/forceIfBelow");
    UpdateStatus result;
    result.link = stringAt(*release, "/links/locales/" + language);
    // Force is checked first. With forceIfBelow "1.3" and suggestIfBelow "1.5", app version 1.2
    // gets 2, 1.4 gets 1 and 1.5 gets 0.
    if (compareManifestVersions(appVersion, forceIfBelow) < 0) {
        result.status = 2;
    } else if (compareManifestVersions(appVersion, suggestIfBelow) < 0) {
        result.status = 1;
    }
    return result;
}

int compare_versions(const std::string& a, const std::string& b) {
    std::size_t posA = 0;
    std::size_t posB = 0;
    // The loop runs until both strings are used up, so "1.2" and "1.2.0" compare equal. "1.10"
    // against "1.9" returns 1, because 10 > 9 numerically.
    while (posA < a.size() || posB < b.size()) {
        const int partA = nextPart(a, posA).value_or(0);
        const int partB = nextPart(b, posB).value_or(0);
        if (partA != partB) {
            return partA < partB ? -1 : 1;
        }
    }
    return 0;
}

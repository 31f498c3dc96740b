/*
 * Checks get_update_status_at against manifests served by the service world. The first release
 * whose OS range holds the given system version decides the status from the app version's
 * thresholds. The link comes from that same release, in the interface language. Unreadable or
 * malformed manifests raise a ServerException with HTTP status 0 and detail 16, and an error HTTP
 * status keeps its status.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "backend/update_check.h"
#include "core/TavoException.h"
#include "tests/backend/WorldFixture.h"

namespace {

using tavo::standin::ServiceWorld;
using tavo::test::WorldFixture;

namespace json = boost::json;

// Builds one release: an OS range with min and optional max, thresholds under autoUpgrade, and an
// English link plus a French one prefixed "fr-".
json::object release(const char* min, std::optional<const char*> max, const char* suggest, const char* force,
                     const std::string& link = "en-link") {
    json::object os{{"min", min}};
    if (max) {
        os["max"] = *max;
    }
    return {{"osVersion", os},
            {"version", "3.0.0"},
            {"autoUpgrade", {{"suggestIfBelow", suggest}, {"forceIfBelow", force}}},
            {"links", {{"locales", {{"en", link}, {"fr", "fr-" + link}}}}}};
}

// Nests the releases under platforms/windows/components/tavosign, the path the reader expects.
std::string manifest(json::array releases) {
    return json::serialize(json::object{
        {"platforms", {{"windows", {{"components", {{"tavosign", {{"releases", std::move(releases)}}}}}}}}}});
}

struct ManifestCase {
    const char* name;
    std::string manifest;
    const char* app;
    const char* os;
    std::optional<int> status;  // nullopt: unreadable manifest
    const char* link;
};
void PrintTo(const ManifestCase& c, std::ostream* out) { *out << c.name; }

class UpdateManifest : public WorldFixture, public ::testing::WithParamInterface<ManifestCase> {};

// As the cases show, an app below forceIfBelow gets 2, below suggestIfBelow gets 1, and otherwise
// 0. For example, "0.9" equals force 0.9 but is below 1.1, so it gets 1, while "1.1.0" compares
// equal to "1.1" and gets 0.
TEST_P(UpdateManifest, DecidesFromTheFirstReleaseForTheSystem) {
    const ManifestCase& c = GetParam();
    world().setUpdateManifest(c.manifest);
    if (c.status) {
        const UpdateStatus status = get_update_status_at(service().host(), c.app, c.os);
        EXPECT_EQ(status.status, *c.status);
        EXPECT_EQ(status.link, c.link);
        return;
    }
    try {
        get_update_status_at(service().host(), c.app, c.os);
        FAIL() << "accepted";
    } catch (const ServerException& e) {
        EXPECT_EQ(e.message(), "Couldn't parse the server response");
        EXPECT_EQ(e.httpStatus(), 0);
        EXPECT_EQ(e.detailCode(), 16);
    }
}

// A release with only an OS range, used to show that a release whose range doesn't match is
// skipped without its other members being read.
json::object bare(const char* min) { return {{"osVersion", {{"min", min}}}}; }

// Removes key from the object at a JSON pointer; the empty pointer "" names the release itself.
json::object without(json::object entry, const char* pointerParent, const char* key) {
    json::value whole = std::move(entry);
    whole.at_pointer(pointerParent).as_object().erase(key);
    return std::move(whole.as_object());
}

// For example, max 6.3 holds 6.3 itself, while 6.4 falls to the next release. No matching release
// gives 0 and an empty link. A missing locale fails even for an up-to-date app, so the link is
// read whatever the status.
INSTANTIATE_TEST_SUITE_P(
    Manifests, UpdateManifest,
    ::testing::Values(
        ManifestCase{"suggested", manifest({release("10.0", {}, "1.1", "0.9")}), "1.0.0", "10.0", 1, "en-link"},
        ManifestCase{"required", manifest({release("10.0", {}, "1.1", "0.9")}), "0.8.5", "10.0", 2, "en-link"},
        ManifestCase{"up_to_date_keeps_link", manifest({release("10.0", {}, "1.1", "0.9")}), "1.1", "10.0", 0,
                     "en-link"},
        ManifestCase{"equal_to_force_below_suggest", manifest({release("10.0", {}, "1.1", "0.9")}), "0.9", "10.0", 1,
                     "en-link"},
        ManifestCase{"equal_to_suggest", manifest({release("10.0", {}, "1.1", "0.9")}), "1.1.0", "10.0", 0, "en-link"},
        ManifestCase{"no_max_applies_above_min", manifest({release("6.1", {}, "2", "1")}), "1.5", "11.5", 1, "en-link"},
        ManifestCase{"max_is_inclusive",
                     manifest({release("6.0", "6.3", "2", "1", "a"), release("0", {}, "9", "9", "b")}), "1.5", "6.3", 1,
                     "a"},
        ManifestCase{"above_max_takes_the_next",
                     manifest({release("6.0", "6.3", "2", "1", "a"), release("6.0", {}, "2", "1", "b")}), "1.5", "6.4",
                     1, "b"},
        ManifestCase{"overlapping_first_wins",
                     manifest({release("5.0", {}, "2", "1", "a"), release("6.0", {}, "9", "9", "b")}), "1.5", "6.1", 1,
                     "a"},
        ManifestCase{"below_every_min", manifest({bare("10.0"), bare("11.0")}), "1.0", "6.1", 0, ""},
        ManifestCase{"skipped_release_is_not_read", manifest({bare("10.0"), release("6.0", {}, "1", "0.5")}), "1.0",
                     "6.1", 0, "en-link"},
        ManifestCase{"no_releases", manifest({}), "1.0", "6.1", 0, ""},
        ManifestCase{"missing_locale_even_up_to_date",
                     manifest({without(release("6.0", {}, "1", "0.5"), "/links/locales", "en")}), "9.0", "6.1",
                     std::nullopt, ""},
        ManifestCase{"missing_version", manifest({without(release("6.0", {}, "1", "0.5"), "", "version")}), "9.0",
                     "6.1", std::nullopt, ""},
        ManifestCase{"missing_min", manifest({without(release("6.0", {}, "1", "0.5"), "/osVersion", "min")}), "9.0",
                     "6.1", std::nullopt, ""},
        ManifestCase{"numeric_max", manifest({json::object{{"osVersion", {{"min", "1"}, {"max", 7}}}}}), "1", "6.1",
                     std::nullopt, ""},
        ManifestCase{"threshold_not_a_number", manifest({release("6.0", {}, "1.x", "0.5")}), "1.0", "6.1", std::nullopt,
                     ""},
        ManifestCase{"releases_not_an_array",
                     R"({"platforms":{"windows":{"components":{"tavosign":{"releases":{}}}}}})", "1.0", "6.1",
                     std::nullopt, ""},
        ManifestCase{"no_component", R"({"platforms":{"windows":{"components":{}}}})", "1.0", "6.1", std::nullopt, ""},
        ManifestCase{"array_body", "[]", "1.0", "6.1", std::nullopt, ""},
        ManifestCase{"truncated_body", R"({"platforms":)", "1.0", "6.1", std::nullopt, ""},
        ManifestCase{"empty_body", "", "1.0", "6.1", std::nullopt, ""}));

using UpdateSite = WorldFixture;

// With the world's default manifest, app 1.0.0 on 6.1 gets status 0, fetched by exactly one GET
// with an empty body.
TEST_F(UpdateSite, TheManifestIsFetchedWithAGetAndTheDefaultOneAsksForNothing) {
    EXPECT_EQ(get_update_status_at(service().host(), "1.0.0", "6.1").status, 0);
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, ServiceWorld::kUpdateManifest);
    EXPECT_TRUE(requests[0].body.empty());
}

// A 503 reply keeps its status and gets detail 16, with a message for a temporarily unavailable
// service.
TEST_F(UpdateSite, AnErrorStatusIsAServerErrorWithItsStatus) {
    service().queueReply(ServiceWorld::kUpdateManifest, {503, {}, "<html>down</html>"});
    try {
        get_update_status_at(service().host(), "1.0.0", "6.1");
        FAIL() << "accepted";
    } catch (const ServerException& e) {
        EXPECT_EQ(e.message(), "Service temporarily unavailable. Please try again later.");
        EXPECT_EQ(e.httpStatus(), 503);
        EXPECT_EQ(e.detailCode(), 16);
    }
}

class FrenchUpdateSite : public WorldFixture {
    // These lines go into the settings file under [user], which switches the link to the "fr-"
    // one.
    std::vector<std::string> settings() const override { return {"[user]", "language=fr"}; }
};

TEST_F(FrenchUpdateSite, TheLinkFollowsTheInterfaceLanguage) {
    world().setUpdateManifest(manifest({release("6.0", {}, "2", "1", "x")}));
    EXPECT_EQ(get_update_status_at(service().host(), "1.0", "6.1").link, "fr-x");
}

}  // namespace

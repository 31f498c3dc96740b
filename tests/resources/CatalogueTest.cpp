// The catalogues against the sources: every text the code looks up is translated in every language,
// and each translation keeps what the code and the dialogs rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <unistd.h>

#include "tests/resources/PoCatalogue.h"

namespace tavo::test {
namespace {

const std::string kPoDir = std::string(TAVO_SOURCE_DIR) + "/resources/po";

std::string poPath(const std::string& lang) { return kPoDir + "/" + lang + ".po"; }

// The template extracted from the sources as they are now, by the script that refreshes the catalogues.
const std::map<std::string, PoEntry>& extractedTexts() {
    // Built once per test process and shared by every language's instance. The pid in the name
    // keeps parallel runs apart, and the file is deleted after it is read.
    static const auto texts = [] {
        const auto pot = std::filesystem::temp_directory_path() / ("tavo-internat-" + std::to_string(getpid()) + ".pot");
        std::string output;
        const int status = runCommand(kPoDir + "/update-pot --pot " + pot.string(), &output);
        EXPECT_EQ(status, 0) << output;
        auto entries = readPoFile(pot.string());
        std::filesystem::remove(pot);
        return entries;
    }();
    return texts;
}

class CatalogueTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CatalogueTest, EveryLookedUpTextHasATranslation) {
    const auto& texts = extractedTexts();
    // An empty extraction would let every catalogue pass this test without checking anything.
    ASSERT_FALSE(texts.empty());
    const auto catalogue = readPoFile(poPath(GetParam()));
    std::string missing;
    for (const auto& [english, unused] : texts) {
        const auto found = catalogue.find(english);
        // An entry that is absent, has an empty translation or is marked fuzzy counts as missing.
        if (found == catalogue.end() || found->second.translation.empty() || found->second.fuzzy) {
            missing += "\n  \"" + english + "\"";
        }
    }
    EXPECT_TRUE(missing.empty()) << GetParam() << ".po lacks (run resources/po/update-pot, then translate):"
                                 << missing;
}

// What must come through a translation unchanged: link markup, printf directives in their order (the
// arguments come in that order), line breaks, and the blanks at either end that the code joins texts
// with.
struct Skeleton {
    int linkOpens = 0;
    int linkCloses = 0;
    std::vector<std::string> directives;
    int lineBreaks = 0;
    bool leadingBlank = false;
    bool trailingBlank = false;
    bool operator==(const Skeleton&) const = default;
};

// Counts non-overlapping matches, because each search resumes after the previous match:
// count("a\nb\n", "\n") is 2.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

Skeleton skeletonOf(const std::string& text) {
    // Matches flags, width, precision, the l, ll or z length and the conversion, so "%-5.2lf" is
    // one directive. "%%" is matched too, so it must also survive translation.
    static const std::regex directive("%[-+ #0]*[0-9]*(\\.[0-9]+)?(l|ll|z)?[diouxXeEfgGcsp%]");
    Skeleton s;
    s.linkOpens = count(text, "[[");
    s.linkCloses = count(text, "]]");
    for (std::sregex_iterator it(text.begin(), text.end(), directive), end; it != end; ++it) {
        s.directives.push_back(it->str());
    }
    s.lineBreaks = count(text, "\n");
    // Only a plain space counts; a tab or line end at either end does not.
    s.leadingBlank = !text.empty() && text.front() == ' ';
    s.trailingBlank = !text.empty() && text.back() == ' ';
    return s;
}

// For "Open [[the page]] for %s\nnow " this gives "[[ x1, ]] x1, breaks 1, directives %s, trailing
// blank".
std::string describe(const Skeleton& s) {
    std::string d = "[[ x" + std::to_string(s.linkOpens) + ", ]] x" + std::to_string(s.linkCloses) + ", breaks " +
                    std::to_string(s.lineBreaks) + ", directives";
    for (const auto& one : s.directives) {
        d += " " + one;
    }
    return d + (s.leadingBlank ? ", leading blank" : "") + (s.trailingBlank ? ", trailing blank" : "");
}

TEST_P(CatalogueTest, TranslationsKeepMarkupDirectivesAndLineBreaks) {
    for (const auto& [english, entry] : readPoFile(poPath(GetParam()))) {
        // Untranslated entries are skipped here; EveryLookedUpTextHasATranslation reports them.
        if (entry.translation.empty()) {
            continue;
        }
        const auto expected = skeletonOf(english);
        const auto actual = skeletonOf(entry.translation);
        EXPECT_TRUE(expected == actual) << GetParam() << ": \"" << english << "\" has " << describe(expected)
                                        << "\n  but \"" << entry.translation << "\" has " << describe(actual);
    }
}

TEST_P(CatalogueTest, CompilesWithFormatChecks) {
    std::string output;
    // msgfmt with --check-format compares the format directives of entries marked as format
    // strings. Its compiled output is discarded, and a nonzero status fails the test.
    EXPECT_EQ(runCommand("msgfmt --check-format --output-file=/dev/null " + poPath(GetParam()), &output), 0) << output;
}

TEST(CatalogueSkeleton, SeesEachKindOfDamage) {
    // Each damaged text breaks one part: an opening link mark removed, %s turned into %d, the line
    // break turned into a space, the trailing blank dropped.
    const auto reference = skeletonOf("Open [[the page]] for %s\nnow ");
    EXPECT_TRUE(reference == skeletonOf("Ouvrez [[la page]] pour %s\nmaintenant "));
    for (const char* damaged : {"Ouvrez la page]] pour %s\nmaintenant ", "Ouvrez [[la page]] pour %d\nmaintenant ",
                                "Ouvrez [[la page]] pour %s maintenant ", "Ouvrez [[la page]] pour %s\nmaintenant"}) {
        EXPECT_FALSE(reference == skeletonOf(damaged)) << damaged;
    }
}

// One instance for each language from catalogueLanguages(), with each test named after its
// language code.
INSTANTIATE_TEST_SUITE_P(Languages, CatalogueTest, ::testing::ValuesIn(catalogueLanguages()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tavo::test

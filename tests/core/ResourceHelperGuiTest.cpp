#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/resource_helper.h"
#include "resources/ResourceTable.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestHome.h"

namespace {

using tavo::test::ToolkitLogCapture;

struct Picture {
    int id;
    const char* fallback;
    int width;
    int height;
};

void PrintTo(const Picture& picture, std::ostream* out) { *out << picture.id << " " << picture.fallback; }

const Picture kPictures[] = {
    {106, "resources/eID-reader.png", 64, 64},
    {109, "Enter-eID.png", 120, 120},
    {119, "resources/card.png", 32, 32},
    {120, "resources/calendar.png", 16, 16},
    {1104, "resources/active_cert.png", 100, 100},
    {1105, "resources/checkmark.png", 11, 8},
    {1106, "resources/onboarding.png", 103, 96},
    {1107, "resources/first.png", 24, 24},
    {1108, "resources/second.png", 24, 24},
    {1109, "resources/third.png", 24, 24},
    {1110, "link.png", 20, 20},
    {1112, "resources/fullname.png", 44, 44},
    {1113, "resources/national_number.png", 44, 44},
    {1119, "resources/information.png", 20, 20},
    {1120, "resources/check-circle.png", 24, 24},
    {1121, "resources/Veyla.png", 128, 128},
};

class EmbeddedPicture : public ::testing::TestWithParam<Picture> {};

TEST_P(EmbeddedPicture, LoadsAtItsSizeWithoutReports) {
    const Picture& picture = GetParam();
    ToolkitLogCapture log;
    // From a folder without the fallback files: the bitmap must come from the embedded table.
    wxSetWorkingDirectory(tavo::test::testHome().string());
    const wxBitmap bitmap = LoadPngImage(picture.id, picture.fallback);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetWidth(), picture.width);
    EXPECT_EQ(bitmap.GetHeight(), picture.height);
    for (const auto& record : log.records()) {
        ADD_FAILURE() << "reported: " << record.message;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPictures, EmbeddedPicture, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

// Writes a picture file under the test home and makes that the working directory.
std::string writePictureInWorkingDirectory(const std::string& name, int width, int height) {
    const auto folder = tavo::test::testHome() / "work";
    std::filesystem::create_directories(folder / "resources");
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 10, 20, 30);
    EXPECT_TRUE(image.SaveFile((folder / name).string(), wxBITMAP_TYPE_PNG));
    wxSetWorkingDirectory(folder.string());
    return name;
}

TEST(LoadPngImage, MissingResourceFallsBackToTheFile) {
    const std::string file = writePictureInWorkingDirectory("resources/spare.png", 7, 5);
    ToolkitLogCapture log;
    const wxBitmap bitmap = LoadPngImage(4242, file);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), wxSize(7, 5));
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[0].level, wxLOG_Error);
    EXPECT_EQ(log.records()[0].message, "Resource not found: 4242");
    EXPECT_EQ(log.records()[1].level, wxLOG_Warning);
    EXPECT_EQ(log.records()[1].message, "Failed to load from resource, trying file: resources/spare.png");
}

TEST(LoadPngImage, MissingResourceAndFileGiveAnEmptyBitmapAfterThreeReports) {
    wxSetWorkingDirectory(tavo::test::testHome().string());
    ToolkitLogCapture log;
    const wxBitmap bitmap = LoadPngImage(4242, "resources/absent.png");
    EXPECT_FALSE(bitmap.IsOk());
    ASSERT_EQ(log.records().size(), 3u);
    EXPECT_EQ(log.records()[2].level, wxLOG_Error);
    EXPECT_EQ(log.records()[2].message, "Failed to load image from file: resources/absent.png");
}

TEST(LoadPngImage, DamagedResourceFallsBackToTheFile) {
    static const unsigned char damaged[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H'};
    const tavo::resources::Resource resources[] = {{"PNG", "106", damaged}};
    tavo::resources::setTestResources(resources);
    const std::string file = writePictureInWorkingDirectory("resources/eID-reader.png", 3, 3);
    ToolkitLogCapture log;
    const wxBitmap bitmap = LoadPngImage(106, file);
    tavo::resources::setTestResources({});
    EXPECT_EQ(bitmap.GetSize(), wxSize(3, 3));
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[0].message, "Failed to create image from resource: 106");
}

TEST(LoadPngFromFile, DamagedFileIsReported) {
    const auto folder = tavo::test::testHome();
    std::ofstream(folder / "broken.png") << "not a picture";
    ToolkitLogCapture log;
    const wxString path = (folder / "broken.png").string();
    EXPECT_FALSE(LoadPngFromFile(path).IsOk());
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "Failed to load image from file: " + path);
}

TEST(LoadSvgBundleFromResource, RendersFromTheVectorDataAtEverySize) {
    ToolkitLogCapture log;
    const wxBitmapBundle bundle = LoadSvgBundleFromResource(wxSize(250, 250));
    ASSERT_TRUE(bundle.IsOk());
    EXPECT_EQ(bundle.GetDefaultSize(), wxSize(250, 250));
    for (const wxSize size : {wxSize(250, 250), wxSize(48, 48), wxSize(600, 600)}) {
        const wxBitmap bitmap = bundle.GetBitmap(size);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetSize(), size);
        // Strokes of the picture's one colour appear at every size.
        const wxImage image = bitmap.ConvertToImage();
        bool stroke = false;
        for (int y = 0; y < image.GetHeight() && !stroke; ++y) {
            for (int x = 0; x < image.GetWidth() && !stroke; ++x) {
                stroke = image.GetAlpha(x, y) > 200 && image.GetRed(x, y) == 0x28 && image.GetBlue(x, y) == 0xCD;
            }
        }
        EXPECT_TRUE(stroke) << size.x;
    }
    EXPECT_TRUE(log.records().empty());
}

TEST(LoadSvgBundleFromResource, EmptyResourceIsReported) {
    const tavo::resources::Resource resources[] = {{"RCDATA", "1122", {}}};
    tavo::resources::setTestResources(resources);
    ToolkitLogCapture log;
    const wxBitmapBundle bundle = LoadSvgBundleFromResource(wxSize(250, 250));
    tavo::resources::setTestResources({});
    EXPECT_FALSE(bundle.IsOk());
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "Failed to read SVG resource: 1122");
}

TEST(LoadIconBundleFromResource, ApplicationIconHasThreeSizes) {
    const wxIconBundle icons = LoadIconBundleFromResource("sample");
    ASSERT_EQ(icons.GetIconCount(), 3u);
    for (const int size : {16, 32, 48}) {
        EXPECT_EQ(icons.GetIcon(size, wxIconBundle::FALLBACK_NONE).GetWidth(), size);
    }
}

}  // namespace

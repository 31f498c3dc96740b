/*
 * Decodes the program's embedded pictures, looked up in the resource table, into toolkit bitmaps,
 * icon bundles and an SVG bundle. The PNG and icon loaders silence the toolkit's decoder messages
 * while decoding, then log one error line of their own when nothing usable comes out. Every
 * failure path returns an empty object. LoadPngImage tries the embedded picture first and the file
 * only after that fails.
 */
#include "core/resource_helper.h"

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "resources/ResourceTable.h"

namespace {

constexpr int kWaitingPhoneSvg = 1122;

wxImage imageFromBytes(const tavo::resources::Resource& resource) {
    wxMemoryInputStream stream(resource.bytes.data(), resource.bytes.size());
    wxImage image;
    // The toolkit reports its own decoder errors too; one report of ours is enough.
    wxLogNull quiet;
    // The result is not checked here; the callers test IsOk on the image instead.
    image.LoadFile(stream, wxBITMAP_TYPE_PNG);
    return image;
}

}  // namespace

wxBitmap LoadPngFromResource(int resourceId) {
    const auto* resource = tavo::resources::findResource("PNG", resourceId);
    if (resource == nullptr) {
        wxLogError("Resource not found: %d", resourceId);
        return wxBitmap();
    }
    const wxImage image = imageFromBytes(*resource);
    if (!image.IsOk()) {
        wxLogError("Failed to create image from resource: %d", resourceId);
        return wxBitmap();
    }
    return wxBitmap(image);
}

wxBitmap LoadPngFromFile(const wxString& path) {
    wxImage image;
    bool loaded = false;
    {
        // Kept in its own scope so that the error line below is not silenced too.
        wxLogNull quiet;
        loaded = image.LoadFile(path, wxBITMAP_TYPE_ANY);
    }
    if (!loaded || !image.IsOk()) {
        wxLogError("Failed to load image from file: %s", path);
        return wxBitmap();
    }
    return wxBitmap(image);
}

wxBitmap LoadPngImage(int resourceId, const wxString& fallbackPath) {
    wxBitmap bitmap = LoadPngFromResource(resourceId);
    // A resource failure has already logged an error; the warning notes the fallback, and a
    // failure of the file load adds a third line.
    if (bitmap.IsOk()) {
        return bitmap;
    }
    wxLogWarning("Failed to load from resource, trying file: %s", fallbackPath);
    return LoadPngFromFile(fallbackPath);
}

wxBitmapBundle LoadSvgBundleFromResource(const wxSize& defaultSize) {
    const auto* resource = tavo::resources::findResource("RCDATA", kWaitingPhoneSvg);
    if (resource == nullptr) {
        wxLogError("SVG resource not found: %d", kWaitingPhoneSvg);
        return wxBitmapBundle();
    }
    // A resource with no bytes gives no bundle, and it is reported separately from a missing one.
    if (resource->bytes.empty()) {
        wxLogError("Failed to read SVG resource: %d", kWaitingPhoneSvg);
        return wxBitmapBundle();
    }
    return wxBitmapBundle::FromSVG(resource->bytes.data(), resource->bytes.size(), defaultSize);
}

wxIconBundle LoadIconBundleFromResource(const wxString& name) {
    wxIconBundle icons;
    for (const auto* resource : tavo::resources::findResources("ICON", name.utf8_string())) {
        const wxImage image = imageFromBytes(*resource);
        // Entries that cannot be decoded are skipped; the error is logged only when not one size
        // loaded.
        if (image.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(wxBitmap(image));
            icons.AddIcon(icon);
        }
    }
    if (icons.IsEmpty()) {
        wxLogError("Icon resource not found: %s", name);
    }
    return icons;
}

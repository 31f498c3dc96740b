#pragma once

#include <glib-object.h>
#include <poppler.h>

#include <string>

#include "platform/system/SharedLibrary.h"

namespace tavo::platform {

// The file name of poppler-glib to load.
const std::string& popplerLibraryFile();

// The PDF library's calls the view makes, with the types its header declares.
struct PopplerCalls {
    SharedLibrary library;
    decltype(&poppler_document_new_from_stream) documentFromStream = nullptr;
    decltype(&poppler_document_get_n_pages) pageCount = nullptr;
    decltype(&poppler_document_get_page) page = nullptr;
    decltype(&poppler_document_get_title) title = nullptr;
    decltype(&poppler_page_get_size) pageSize = nullptr;
    decltype(&poppler_page_render) render = nullptr;
    decltype(&poppler_page_get_text) text = nullptr;
    decltype(&poppler_page_get_text_layout) textLayout = nullptr;

    bool load(std::string& error) {
        return library.load(popplerLibraryFile(), error) &&
               library.resolve(documentFromStream, "poppler_document_new_from_stream", error) &&
               library.resolve(pageCount, "poppler_document_get_n_pages", error) &&
               library.resolve(page, "poppler_document_get_page", error) &&
               library.resolve(title, "poppler_document_get_title", error) &&
               library.resolve(pageSize, "poppler_page_get_size", error) &&
               library.resolve(render, "poppler_page_render", error) &&
               library.resolve(text, "poppler_page_get_text", error) &&
               library.resolve(textLayout, "poppler_page_get_text_layout", error);
    }
};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// A page's size in points.
struct PageSize {
    double width;
    double height;
};

// The size a page is shown at: each side within what PDF allows (3 to 14,400 units), so that no page
// scales the view by an infinite or vanishing factor.
PageSize pageSizeOf(const PopplerCalls& poppler, PopplerDocument* document, int page);

}  // namespace tavo::platform

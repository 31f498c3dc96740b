#pragma once

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>
#include <wx/string.h>

// Loaders of the program's embedded pictures. None throws: a failure is reported through the
// toolkit's log and gives an empty bitmap or bundle, which the dialogs show as nothing.

// The embedded PNG picture with that identifier.
wxBitmap LoadPngFromResource(int resourceId);

// A picture file of any type the toolkit's image handlers read.
wxBitmap LoadPngFromFile(const wxString& path);

// The embedded PNG picture, else the file fallbackPath (relative to the working directory).
wxBitmap LoadPngImage(int resourceId, const wxString& fallbackPath);

// The embedded SVG picture (1122) as a bundle that renders at any size.
wxBitmapBundle LoadSvgBundleFromResource(const wxSize& defaultSize);

// Every size of the embedded icon with that name ("sample" is the application icon).
wxIconBundle LoadIconBundleFromResource(const wxString& name);

#pragma once

#include <cstdint>

#include <wx/string.h>

#include "core/Code.h"

// The user text of an error: numbered, defaulted per kind, and followed by the platform lines.
// codeOffset is added to detail codes 1..99 only.
wxString formatErrorMessage(Code kind, const wxString& message, int32_t detailCode, int32_t codeOffset,
                            int32_t httpStatus);

#pragma once

#include <wx/string.h>

#include "core/Code.h"
#include "core/TavoException.h"
#include "ui/common/MyMsgDialog.h"

// The message box filled with the user text of an error; codeOffset is the calling flow's.
class MyErrMsgDialog : public MyMsgDialog {
public:
    // From an error kind and its text; never closes by itself, logs nothing.
    MyErrMsgDialog(wxWindow* parent, Code kind, const wxString& message, int detailCode, int codeOffset);
    // From an exception of the error model; the user text is also logged at ERROR.
    MyErrMsgDialog(wxWindow* parent, const TavoException& error, int codeOffset, int autoCloseSeconds);
};

/*
 * Fills the message box with formatted error text, from either an error kind or an exception; only
 * the exception form logs it and may close by itself.
 */
#include "ui/common/MyErrMsgDialog.h"

#include "core/ErrorMessage.h"
#include "core/FileLogger.h"

MyErrMsgDialog::MyErrMsgDialog(wxWindow* parent, Code kind, const wxString& message, int detailCode, int codeOffset)
    : MyMsgDialog(parent, -1) {
    SetMessage(formatErrorMessage(kind, message, detailCode, codeOffset, 0));
}

MyErrMsgDialog::MyErrMsgDialog(wxWindow* parent, const TavoException& error, int codeOffset, int autoCloseSeconds)
    : MyMsgDialog(parent, autoCloseSeconds) {
    const auto* server = dynamic_cast<const ServerException*>(&error);
    // Only server errors carry an HTTP status; other exceptions pass 0, as the kind-based
    // constructor does.
    const int httpStatus = server != nullptr ? server->httpStatus() : 0;
    const wxString text = formatErrorMessage(error.code(), error.message(), error.detailCode(), codeOffset, httpStatus);
    FileLogger::log(text.utf8_string(), LogLevel::ERROR);
    SetMessage(text);
}

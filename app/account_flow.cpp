// The account request; its flow is not part of the program yet, so the request ends at once as an internal error.
#include <wx/intl.h>

#include "app/MyApp.h"

void MyApp::OnOpenUiEvent(wxThreadEvent&) {
    runRequest(kAccountCodeOffset, [] {
        throw InternalErrorException(wxGetTranslation("This function is not available yet.", "internat"));
    });
}

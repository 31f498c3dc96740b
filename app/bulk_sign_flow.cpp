// The bulk-sign request; its flow is not part of the program yet, so the request ends at once as an internal error.
#include <wx/intl.h>

#include "app/MyApp.h"

void MyApp::OnBulkSignEvent(wxThreadEvent&) {
    runRequest(kBulkSignCodeOffset, [] {
        throw InternalErrorException(wxGetTranslation("This function is not available yet.", "internat"));
    });
}

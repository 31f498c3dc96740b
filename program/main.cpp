// The program TavoApp: the application object run by the toolkit.
#include <wx/app.h>
#include <wx/log.h>

#include "app/MyApp.h"
#include "platform/pdf/PdfView.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    // No assertion dialogs for users; the toolkit logs from the informational level up.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    // The agreement's page may still be drawn: the process's end does not wait for it.
    return tavo::platform::endPdfThread(wxEntry(argc, argv));
}

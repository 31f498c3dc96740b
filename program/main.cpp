// The program TavoApp: the application object run by the toolkit.
#include <wx/app.h>
#include <wx/log.h>

#include "app/MyApp.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    // No assertion dialogs for users; the toolkit logs from the informational level up.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}

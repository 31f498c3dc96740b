/*
 * Fetches the agreement bytes once and reuses them for every path tried. Any exception from the
 * fetch only shows the not-available prompt, and an empty path from ChoosePath ends the loop.
 */
#include "ui/flows/SignedAgreementSaving.h"

#include <string>

#include "backend/account_calls.h"
#include "platform/files/PrivateFiles.h"

void SaveSignedAgreement(std::string_view sessionId, AgreementSavePrompts& prompts) {
    std::string bytes;
    try {
        bytes = get_signed_agreement_file(sessionId);
    } catch (...) {
        prompts.ShowNotAvailable();
        return;
    }
    for (wxString path = prompts.ChoosePath(); !path.empty(); path = prompts.ChoosePath()) {
        if (!tavo::platform::replacePrivateFile(std::string(path.fn_str()), bytes)) {
            return;
        }
        prompts.ShowWriteFailed();
    }
}

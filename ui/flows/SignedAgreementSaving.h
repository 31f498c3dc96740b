#pragma once

#include <string_view>

#include "ui/flows/AgreementSavePrompts.h"

// Fetches the session's signed agreement and saves it where the user chooses, asking again after a
// failed write until one succeeds or the user cancels. A write goes to a temporary file beside the
// target that is renamed over it, so a failure never leaves a truncated PDF under the chosen name.
// When the service has no agreement to give, the user is told and nothing is saved.
void SaveSignedAgreement(std::string_view sessionId, AgreementSavePrompts& prompts);

#pragma once

#include <memory>

#include "core/AuthSession.h"
#include "core/Settings.h"
#include "platform/desktop/WindowFocus.h"

class TavoCertificate;

// Onboards an inactive account: overview, terms, identity confirmation and the signed agreement (by the
// card, empty for a wallet sign-in, or the wallet). Returns once the agreement is signed; throws
// UserCancelledException when the user abandons a step.
void runOnboarding(std::shared_ptr<const TavoCertificate> card, std::shared_ptr<AuthSession> session,
                   AuthenticationMethod method, tavo::platform::WindowHandle callerWindow);

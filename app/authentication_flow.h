#pragma once

#include <memory>
#include <string>

#include "core/AuthSession.h"
#include "core/Settings.h"
#include "platform/desktop/WindowFocus.h"

class TavoCertificate;
class wxWindow;

// How a flow gets a signed-in session at the service. Everything runs on the main thread and blocks it
// while the dialogs are open; cancellations throw UserCancelledException.

// The sign-in method: the preferred one when the service offers it, else the user's choice (never Ask).
// `mode`: 0 account information, 1 create signing certificate, other values digital signing.
AuthenticationMethod chooseAuthenticationMethod(wxWindow* parent, int mode, tavo::platform::WindowHandle callerWindow,
                                                bool fromSigningTool);

// The authentication certificate of the card to use: waits for one, or lets the user pick one of several.
std::shared_ptr<const TavoCertificate> selectCard(wxWindow* parent, tavo::platform::WindowHandle callerWindow,
                                                  bool offerSkip);

// Signs the service's challenge with the card and caches the session under the card.
std::shared_ptr<AuthSession> loginWithCard(std::shared_ptr<const TavoCertificate> card, wxWindow* parent,
                                           tavo::platform::WindowHandle callerWindow);

// The card's signature of `hashToSign` after the PIN is entered in a dialog or on the reader's PIN pad.
std::string askPinAndSign(std::shared_ptr<const TavoCertificate> card, const std::string& hashToSign, bool signing,
                          wxWindow* parent, tavo::platform::WindowHandle callerWindow);

// Sign-in through the wallet app's QR code; `scanned` (may be null) tells whether the app scanned it.
std::shared_ptr<AuthSession> runWalletLogin(tavo::platform::WindowHandle callerWindow, bool* scanned);

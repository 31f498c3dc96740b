#pragma once

#include <functional>

#include "platform/desktop/WindowFocus.h"

class wxWindow;

// The open-interface request: signs the user in (card or wallet), onboards an inactive account, makes
// sure a signing certificate valid 15 more minutes is cached and installed, then shows the account
// dialog over parent until it is closed. walletCertificateInstalled runs once a wallet-issued
// certificate has been installed: the application arms its privacy timer there. Throws
// UserCancelledException when the user abandons a step, and the errors of the service, the card and
// the installation.
void runAccountFlow(wxWindow* parent, tavo::platform::WindowHandle callerWindow,
                    const std::function<void()>& walletCertificateInstalled);

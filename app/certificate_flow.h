#pragma once

#include <memory>

#include "card/CertStore.h"
#include "core/AuthSession.h"
#include "core/Settings.h"
#include "platform/desktop/WindowFocus.h"

class InfoDlgWrapper;
class MyApp;
class TavoCertificate;
class wxWindow;

// The get-certificate request: sign-in by card or wallet (reusing what is cached and still valid 15
// more minutes), onboarding of an inactive account, then the signing certificate installed, waiting
// for the store as `wait` says. Unless a signing tool asked, the user is told of the certificate.
// The application holds the information dialog, the wallet session clean-up and the privacy timer.
// Returns the installed certificate; cancellations throw UserCancelledException. Main thread only.
std::shared_ptr<const TavoCertificate> runCertificateFlow(MyApp& app, wxWindow* parent,
                                                          tavo::platform::WindowHandle callerWindow,
                                                          bool fromSigningTool, const StoreWait& wait = {});

// A desktop notification and the information dialog with the certificate's overview.
void notifyCertificateDownloaded(InfoDlgWrapper& infoDialog, wxWindow* parent,
                                 const std::shared_ptr<const TavoCertificate>& certificate,
                                 tavo::platform::WindowHandle callerWindow, AuthenticationMethod method);

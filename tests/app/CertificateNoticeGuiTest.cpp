// The end of a certificate request: the desktop notification where a session bus can carry it, and the
// downloaded dialog in any case.
#include <gtest/gtest.h>
#include <wx/event.h>

#include <cstdlib>
#include <memory>

#include "app/InfoDlgWrapper.h"
#include "app/certificate_flow.h"
#include "card/TavoCertificate.h"
#include "tests/support/CertFactory.h"
#include "tests/support/GuiTest.h"
#include "tests/support/RecordingOpener.h"
#include "ui/flows/CertDownloadedDialog.h"

using namespace tavo::test;

namespace {

// Without a session bus, asking GLib for one runs dbus-launch to start one: a recording one stands in.
TEST(CertificateNoticeGuiTest, WithoutASessionBusTheDialogIsShownAndNoBusIsStarted) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    RecordingOpener busLauncher("dbus-launch");
    wxEvtHandler owner;
    InfoDlgWrapper holder{owner};
    const auto certificate = TavoCertificate::create(
        CertBuilder().commonName("Signing").serialNumber("PNOBE-81010100001").build().der(), 0, "", "");

    notifyCertificateDownloaded(holder, nullptr, certificate, 0, AuthenticationMethod::Eid);
    flushEvents();

    EXPECT_NE(dynamic_cast<CertDownloadedDialog*>(holder.current()), nullptr);
    EXPECT_TRUE(busLauncher.calls().empty()) << "dbus-launch was run: " << busLauncher.calls().front();
    holder.close();
    flushEvents();
}

}  // namespace

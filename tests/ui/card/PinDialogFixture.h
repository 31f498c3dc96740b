#pragma once

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "card/TavoCertificate.h"
#include "tests/support/CertFactory.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/support/GuiTest.h"
#include "ui/common/WorkerThreads.h"

namespace tavo::test {

// A card certificate as the card manager hands it out.
inline std::shared_ptr<const TavoCertificate> cardCertificate(const std::string& commonName = "Ann Smith (Authentication)",
                                                              const std::string& holderId = "90010112345") {
    CertBuilder builder;
    if (!commonName.empty()) {
        builder.commonName(commonName);
    } else {
        builder.without(NID_commonName);
    }
    return TavoCertificate::create(builder.serialNumber(holderId).build().der(), 0, "", "");
}

inline wxTextCtrl& textField(wxWindow& dialog, int id) { return static_cast<wxTextCtrl&>(controlById(dialog, id)); }
inline wxString labelOf(wxWindow& dialog, int id) { return controlById(dialog, id).GetLabel(); }

// Whether every leaf control of the window is disabled.
inline bool allLeavesDisabled(wxWindow& window) {
    if (window.GetChildren().empty()) {
        return !window.IsThisEnabled();
    }
    for (wxWindow* child : window.GetChildren()) {
        if (!allLeavesDisabled(*child)) {
            return false;
        }
    }
    return true;
}

// The fake card manager installed, and every worker a test starts finished before the next test.
class PinDialogFixture : public ::testing::Test {
protected:
    ~PinDialogFixture() override {
        cards.release();
        EXPECT_TRUE(tavo::ui::waitForWorkers(std::chrono::seconds(10)));
        flushEvents();
    }

    // Runs the dialog's event loop until pred holds.
    static void waitFor(const std::function<bool()>& pred) { ASSERT_TRUE(runEventsUntil(pred)); }

    FakeCardMgr cards;
    std::shared_ptr<const TavoCertificate> cert = cardCertificate();
};

}  // namespace tavo::test

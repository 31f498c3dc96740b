// The PIN dialogs with the real card manager, software cards in the vpcd readers and the stand-in
// card module; the log is written at DEBUG and must never hold a PIN.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileLogger.h"
#include "platform/system/DebugOutput.h"
#include "tests/support/SoftCardReaders.h"
#include "tests/ui/card/PinDialogFixture.h"
#include "ui/card/LoginPINDialog.h"
#include "ui/card/SignPINDialog.h"

using namespace tavo::test;

namespace {

// The card profile's PIN. kWrongPin differs from it, and the destructor searches the log file and
// captured lines for both.
constexpr char kPin[] = "739516";
constexpr char kWrongPin[] = "482937";

// Every line the logger writes, through the debugger-output hook.
std::mutex linesMutex;
// A function-local static, so the buffer is created on first use and shared by every test. All
// access is under linesMutex.
std::string& lines() {
    static std::string all;
    return all;
}
// Debug-output hook. It appends each text exactly as the logger passes it.
void collect(std::string_view text) {
    std::lock_guard lock(linesMutex);
    lines().append(text);
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class PinDialogsSystem : public ::testing::Test {
protected:
    // DEBUG level and the hook are set before any dialog exists, so every line the test causes is
    // captured.
    PinDialogsSystem() {
        FileLogger::instance().initialize();
        FileLogger::instance().setLogLevel(LogLevel::DEBUG);
        tavo::platform::setDebugOutputHook(&collect);
    }

    // Workers are finished and events flushed first, so late log lines are already written. The
    // hook is then removed, so lines() stops growing while it is searched.
    ~PinDialogsSystem() override {
        EXPECT_TRUE(tavo::ui::waitForWorkers(std::chrono::seconds(10)));
        flushEvents();
        tavo::platform::setDebugOutputHook(nullptr);
        const std::string file = readFile(FileLogger::instance().getLogFilePath());
        std::lock_guard lock(linesMutex);
        // The card layer logged at DEBUG meanwhile.
        EXPECT_NE(lines().find("Got new certifcate"), std::string::npos);
        for (const char* pin : {kPin, kWrongPin}) {
            EXPECT_EQ(file.find(pin), std::string::npos) << "the log file holds a PIN";
            EXPECT_EQ(lines().find(pin), std::string::npos) << "a log line holds a PIN";
        }
        // The static buffer outlives the test, so it is emptied for the next one.
        lines().clear();
    }

    static tavo::standin::CardProfile withPin() {
        tavo::standin::CardProfile profile;
        profile.pin = kPin;
        return profile;
    }

    // Sets the field and sends it text-enter, as pressing Enter in it would.
    static void enter(wxWindow& d, int pinId, const char* pin) {
        textField(d, pinId).SetValue(pin);
        wxCommandEvent event(wxEVT_TEXT_ENTER, pinId);
        textField(d, pinId).ProcessWindowEvent(event);
    }

    static bool idle(PinEntryDialog& dialog) { return !dialog.IsBusy(); }
};

TEST_F(PinDialogsSystem, LoginAfterAWrongPinSignsWithTheCardAndABlockedPinIsReported) {
    SoftCardReaders readers;
    // Puts a card with the PIN into reader 1 and returns its certificate.
    const auto cert = readers.insertEid(1, withPin());
    const std::string hash = hashOfSize(32);
    LoginPINDialog dialog(nullptr, "Enter your PIN to authenticate", 0, hash, cert, PinDialogContext::Authenticate,
                          cert->subjectName);
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            enter(d, LoginPINDialog::ID_PIN, kWrongPin);
            // Signing runs on a worker, so events are pumped until the dialog is no longer busy.
            ASSERT_TRUE(runEventsUntil([&] { return idle(dialog); }, std::chrono::seconds(10)));
            EXPECT_EQ(labelOf(d, LoginPINDialog::ID_ERROR),
                      "The entered PIN was incorrect. Please enter the correct PIN.");
            EXPECT_EQ(textField(d, LoginPINDialog::ID_PIN).GetValue(), "");
            // The wrong PIN cleared the field, and the card's try count went down to 2.
            EXPECT_EQ(tavo::standin::triesLeft(readers.folder(1)), 2);
            enter(d, LoginPINDialog::ID_PIN, kPin);
        },
        std::chrono::seconds(20));
    ASSERT_EQ(result, wxID_OK);
    // The signature must verify against the card certificate's DER for the same hash.
    EXPECT_TRUE(verifiesWith(cert->der, hash, dialog.GetSignature()));

    // With no tries left, the card reports the PIN as locked. The dialog then keeps the PIN,
    // leaves confirm enabled and only closes with cancel.
    tavo::standin::setTriesLeft(readers.folder(1), 0);
    LoginPINDialog blocked(nullptr, "", 0, hash, cert, PinDialogContext::Authenticate, "");
    const int blockedResult = showModalAndDrive(
        blocked,
        [&](wxDialog& d) {
            enter(d, LoginPINDialog::ID_PIN, kPin);
            ASSERT_TRUE(runEventsUntil([&] { return idle(blocked); }, std::chrono::seconds(10)));
            EXPECT_EQ(labelOf(d, LoginPINDialog::ID_ERROR), "The PIN is locked. Please unblock your eID PIN.");
            EXPECT_EQ(textField(d, LoginPINDialog::ID_PIN).GetValue(), kPin);
            EXPECT_TRUE(controlById(d, LoginPINDialog::ID_CONFIRM).IsEnabled());
            d.Close();
        },
        std::chrono::seconds(20));
    EXPECT_EQ(blockedResult, wxID_CANCEL);
}

TEST_F(PinDialogsSystem, ACardRemovedDuringThePinEntryFailsTheSignatureAndKeepsTheDialogOpen) {
    SoftCardReaders readers;
    const auto cert = readers.insertEid(0, withPin());
    SignPINDialog dialog(nullptr, 0, hashOfSize(32), cert);
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            // The PIN is typed but not submitted yet. The test waits until the card manager itself
            // no longer sees the card before clicking Sign.
            textField(d, SignPINDialog::ID_PIN).SetValue(kPin);
            readers.remove(0);
            ASSERT_TRUE(eventually([&] { return !readers.manager().isPresent(cert); }));
            clickControl(d, SignPINDialog::ID_SIGN);
            ASSERT_TRUE(runEventsUntil([&] { return idle(dialog); }, std::chrono::seconds(10)));
            // A removed card gives the generic signing failure; the PIN stays in the field and the
            // dialog stays modal.
            EXPECT_EQ(labelOf(d, SignPINDialog::ID_ERROR), "Signing failed. Please try again.");
            EXPECT_EQ(textField(d, SignPINDialog::ID_PIN).GetValue(), kPin);
            EXPECT_TRUE(d.IsModal());
            d.Close();
        },
        std::chrono::seconds(20));
    EXPECT_EQ(result, wxID_CANCEL);
}

}  // namespace

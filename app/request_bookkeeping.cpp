// What the application object does around every request: busy and idle, the caller window, the
// rejected request, the error reporting of the request handlers, and the reactions to cards.
#include <wx/dialog.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/menu_ids.h"
#include "app/thread_events.h"
#include "card/CardMgr.h"
#include "card/CertCache.h"
#include "card/CertStore.h"
#include "card/TavoCertificate.h"
#include "card/VirtualReaderClient.h"
#include "core/FileLogger.h"
#include "platform/desktop/WindowFocus.h"
#include "platform/system/ProcessImage.h"
#include "ui/common/MyErrMsgDialog.h"

namespace {

constexpr int kInternalErrorDetailCode = 8888;
constexpr int kRecognisedErrorAutoCloseSeconds = 20;

// The size check comes first so that the subtraction cannot wrap below zero; for
// "c:\tools\sign.exe" and the tail "sign.exe", it compares the last 8 characters.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The frame handles the command later on the main thread; a null target is skipped.
void queueMenuCommand(wxEvtHandler* target, int id) {
    if (target != nullptr) {
        wxQueueEvent(target, new wxCommandEvent(wxEVT_MENU, id));
    }
}

// The modal dialog among the window's children, if any.
wxDialog* modalChild(wxWindow& window) {
    // Only direct children are looked at, and the first modal one wins; the caller walks down one
    // level at a time.
    for (wxWindow* child : window.GetChildren()) {
        auto* dialog = dynamic_cast<wxDialog*>(child);
        if (dialog != nullptr && dialog->IsModal()) {
            return dialog;
        }
    }
    return nullptr;
}

}  // namespace

// Gives the foreground window only when it belongs to one of three signing-tool executables,
// matched by file-name suffix. Every failed step returns 0: no foreground window, a stale handle,
// no owner or no image path.
uint64_t acrobatForegroundWindow() {
    tavo::platform::WindowFocus& focus = tavo::platform::windowFocus();
    const tavo::platform::WindowHandle window = focus.foregroundWindow();
    if (window == 0 || !focus.isWindow(window)) {
        return 0;
    }
    const tavo::platform::InputOwner process = focus.windowOwner(window);
    if (process == 0) {
        return 0;
    }
    std::string image = tavo::platform::processImagePath(process);
    if (image.empty()) {
        return 0;
    }
    // Goes through unsigned char so std::tolower never gets a negative value for bytes above 127;
    // "...\X.EXE" then matches "x.exe".
    std::transform(image.begin(), image.end(), image.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* tool : {"acrobat.exe", "acrocef.exe", "acrord32.exe"}) {
        if (endsWith(image, tool)) {
            return window;
        }
    }
    return 0;
}

// Runs as a request leaves idle. The frame is told to show busy, any information dialog still open
// is closed, and the caller window is kept for the request's dialogs.
void MyApp::OnTransitionFromIdle(wxThreadEvent& event) {
    queueMenuCommand(frame, ID_APP_BUSY);
    infoDlg.destroy();
    uint64_t hwnd = std::get<0>(event.GetPayload<TransitionFromIdlePayload>());
    // The all-bits-set sentinel is resolved here, on the main thread, as the request starts. It
    // becomes 0 when the foreground window is not the tool's.
    if (hwnd == kForegroundSigningToolWindow) {
        hwnd = acrobatForegroundWindow();
    }
    callerWindow = hwnd;
}

// finishBulkSignature reads bulkSignCard and renewedSigningCertificate, so it runs before both are
// reset. Expired cache entries are then purged.
void MyApp::OnTransitionToIdle(wxThreadEvent&) {
    queueMenuCommand(frame, ID_APP_IDLE);
    callerWindow = 0;
    if (bulkSignCard) {
        finishBulkSignature();
    }
    bulkSignCard.reset();
    renewedSigningCertificate.reset();
    CertCache::instance().purgeExpired();
}

// What the card observers left alone while the card signed: the withdrawal of a card that left its
// reader, or the installation of a signing certificate renewed meanwhile.
void MyApp::finishBulkSignature() {
    try {
        CertCache& cache = CertCache::instance();
        // A card that left its reader during the signature gets the withdrawal that the ejected
        // observer skipped for it.
        if (!CardMgr::instance().isPresent(bulkSignCard)) {
            if (auto signing = cache.signingCertificate(bulkSignCard)) {
                // Each step has its own try, so a failed removal from the store still lets the
                // virtual card be ejected.
                try {
                    deleteCertificateFromStore(signing->der);
                } catch (const std::exception&) {
                }
                try {
                    ejectVirtualCard(signing->der);
                } catch (const std::exception&) {
                }
            }
        } else if (renewedSigningCertificate) {
            // A renewal that arrived while the card signed is cached for that card first, then
            // installed.
            cache.storeSigningCertificate(bulkSignCard, renewedSigningCertificate);
            installSigningCertificate(renewedSigningCertificate->der, renewedSigningCertificate->subCaDer,
                                      renewedSigningCertificate->rootCaDer, false);
        }
    } catch (const TavoException& e) {
        infoDlg.show<MyErrMsgDialog>(frame, e.code(), e.message(), e.detailCode(), 0);
    } catch (const std::exception&) {
    }
}

// Follows modal children down from the frame to the innermost modal dialog and queues a close
// event to it. With no modal dialog open, nothing happens.
void MyApp::OnRequestRejected(wxThreadEvent&) {
    if (frame == nullptr) {
        return;
    }
    wxWindow* current = frame;
    while (wxDialog* inner = modalChild(*current)) {
        current = inner;
    }
    if (current != frame) {
        auto* close = new wxCloseEvent(wxEVT_CLOSE_WINDOW, 0);
        close->SetEventObject(current);
        wxQueueEvent(current, close);
    }
}

// A failure to send the event is swallowed, so the dialog stays the outcome.
void MyApp::showErrorInt(const wxString& text) {
    infoDlg.show<MyErrMsgDialog>(frame, Code::INTERNAL_ERROR, text, kInternalErrorDetailCode, 0);
    try {
        sendAppEvent(ErrorEvent{static_cast<int32_t>(Code::INTERNAL_ERROR)});
    } catch (const std::exception&) {
    }
}

// Same as above for a TavoException; codeOffset goes to the dialog, and the exception's own code
// goes out as the event.
void MyApp::showErrorInt(const TavoException& error, int codeOffset) {
    infoDlg.show<MyErrMsgDialog>(frame, error, codeOffset, 0);
    try {
        sendAppEvent(ErrorEvent{static_cast<int32_t>(error.code())});
    } catch (const std::exception&) {
    }
}

// Must run inside a catch handler: the bare throw rethrows the exception being handled, which is
// then sorted by type. The outer try covers a failure of the dialog itself.
void MyApp::reportFailure() {
    try {
        try {
            throw;
        } catch (const TavoException& e) {
            infoDlg.show<MyErrMsgDialog>(frame, e, 0, 0);
        } catch (const std::exception& e) {
            infoDlg.show<MyErrMsgDialog>(frame, Code::INTERNAL_ERROR, wxString::FromUTF8(e.what()),
                                         kInternalErrorDetailCode, 0);
        } catch (...) {
            infoDlg.show<MyErrMsgDialog>(frame, Code::INTERNAL_ERROR, wxGetTranslation("Unexpected error", "internat"),
                                         kInternalErrorDetailCode, 0);
        }
    } catch (...) {
        // Not even the error dialog could be made; the log is all that is left.
        FileLogger::log("A failure could not be reported", LogLevel::ERROR);
    }
}

// An exception that escapes a nested event loop, such as a modal dialog's, is rethrown to that
// loop's caller. Only on the main loop is it shown, and returning true keeps the loop running.
bool MyApp::OnExceptionInMainLoop() {
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr && !loop->IsMain()) {
        throw;
    }
    reportFailure();
    return true;
}

// CallAfter moves the work to the main thread, and cert is captured by value so it outlives the
// observer's call. The card in a bulk signature is left to finishBulkSignature.
void MyApp::recognized(uint64_t, std::shared_ptr<const TavoCertificate> cert) {
    CallAfter([this, cert] {
        if (cert->equals(bulkSignCard)) {
            return;
        }
        try {
            if (auto signing = CertCache::instance().signingCertificate(cert)) {
                installSigningCertificate(signing->der, signing->subCaDer, signing->rootCaDer, false);
            }
        } catch (const TavoException& e) {
            // An error from a card inserted outside any request closes itself after
            // kRecognisedErrorAutoCloseSeconds.
            infoDlg.show<MyErrMsgDialog>(frame, e, 0, kRecognisedErrorAutoCloseSeconds);
        } catch (const std::exception&) {
        }
    });
}

// The counterpart of recognized: the removed card's cached signing certificate leaves the store
// and its virtual card is ejected, on the main thread, with every failure ignored.
void MyApp::ejected(uint64_t, std::shared_ptr<const TavoCertificate> cert) {
    CallAfter([this, cert] {
        if (cert->equals(bulkSignCard)) {
            return;
        }
        try {
            if (auto signing = CertCache::instance().signingCertificate(cert)) {
                // A single try covers both steps, so when the removal from the store throws, the
                // virtual card is not ejected.
                deleteCertificateFromStore(signing->der);
                ejectVirtualCard(signing->der);
            }
        } catch (...) {
        }
    });
}

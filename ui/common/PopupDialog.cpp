#include "ui/common/PopupDialog.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/textentry.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "card/CardMgr.h"
#include "core/resource_helper.h"
#include "platform/desktop/ToolkitDialog.h"
#include "ui/common/my_wxButton.h"

const int ID_STAY_ON_TOP_TIMER = wxNewId();
const int ID_DIALOG_END_REQUEST = wxNewId();

namespace {

const wxColour kDialogBackground(250, 250, 250);

// The controls below window that take the focus, each with its rank as the first one (lower first);
// the dialogs it owns have their own.
void collectFocusCandidates(wxWindow* window, std::vector<std::pair<int, wxWindow*>>& found) {
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel()) {
            continue;
        }
        if (dynamic_cast<wxPanel*>(child) != nullptr) {
            collectFocusCandidates(child, found);
            continue;
        }
        if (!child->IsEnabled() || !child->AcceptsFocusFromKeyboard()) {
            continue;
        }
        // Push buttons first, then fields and boxes, then links; a danger button only when nothing else.
        int rank = 1;
        if (const auto* button = dynamic_cast<my_wxButton*>(child);
            button != nullptr && button->GetVariant() == ButtonVariant::Danger) {
            rank = 3;
        } else if (auto* pressable = dynamic_cast<PressableControl*>(child)) {
            rank = pressable->role() == tavo::platform::AccessibleRole::Link ? 2 : 0;
        } else if (dynamic_cast<wxHyperlinkCtrlBase*>(child) != nullptr) {
            rank = 2;
        } else if (dynamic_cast<wxButton*>(child) != nullptr) {
            rank = 0;
        }
        found.emplace_back(rank, child);
    }
}

int fitAxis(int position, int length, int areaStart, int areaLength) {
    const int areaEnd = areaStart + areaLength - 1;
    if (position + length - 1 > areaEnd) {
        return areaStart + areaLength - length;
    }
    return std::max(position, areaStart);
}

}  // namespace

wxRect FitRectToArea(const wxRect& rect, const wxRect& area) {
    wxRect fitted(rect.GetPosition(), wxSize(std::min(rect.width, area.width), std::min(rect.height, area.height)));
    if (area.Contains(fitted)) {
        return fitted;
    }
    fitted.x = fitAxis(fitted.x, fitted.width, area.x, area.width);
    fitted.y = fitAxis(fitted.y, fitted.height, area.y, area.height);
    return fitted;
}

void EnableWindowTree(wxWindow* window, bool enable) {
    if (window->GetChildren().empty()) {
        window->Enable(enable);
        return;
    }
    for (wxWindow* child : window->GetChildren()) {
        EnableWindowTree(child, enable);
    }
}

bool KeepPassivePanelsUnfocused(wxWindow* window) {
    // A scrolled window takes the arrow keys even when it holds no control.
    if (dynamic_cast<wxPanel*>(window) == nullptr || dynamic_cast<wxScrolledWindow*>(window) != nullptr) {
        bool takesInput = window->AcceptsFocusFromKeyboard();
        for (wxWindow* child : window->GetChildren()) {
            takesInput = KeepPassivePanelsUnfocused(child) || takesInput;
        }
        return takesInput;
    }
    bool takesInput = false;
    for (wxWindow* child : window->GetChildren()) {
        takesInput = KeepPassivePanelsUnfocused(child) || takesInput;
    }
    if (!takesInput) {
        window->SetCanFocus(false);
    }
    return takesInput;
}

PopupDialog::PopupDialog(wxWindow* parent, tavo::platform::WindowHandle caller, const wxSize& size,
                         const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, size,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP, "dialog"),
      stayOnTopTimer(this, ID_STAY_ON_TOP_TIMER),
      callerWindow(caller),
      focusMemory(*this, [this] { return InitialFocus(); }),
      reading(*this) {
    SetIcons(LoadIconBundleFromResource("sample"));
    SetBackgroundColour(kDialogBackground);
    SetSize(FromDIP(size));

    contentPanel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL, "panel");
    contentPanel->SetScrollRate(0, 5);
    contentPanel->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
    tavo::platform::keepScrollBarsVisible(contentPanel->GetHandle());  // content that overflows shows it can scroll
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(contentPanel, 1, wxEXPAND, 0);
    SetSizer(sizer);

    FitToDisplay();
    Bind(wxEVT_SHOW, &PopupDialog::OnShow, this);
    Bind(wxEVT_CHAR_HOOK, &PopupDialog::OnCharHook, this);
    Bind(wxEVT_TIMER, &PopupDialog::OnStayOnTopTimer, this, ID_STAY_ON_TOP_TIMER);
    Bind(wxEVT_THREAD, &PopupDialog::OnThreadEvent, this, ID_DIALOG_END_REQUEST);
    Centre(wxBOTH);
    stayOnTopTimer.StartOnce(1000);
}

PopupDialog::~PopupDialog() {
    // After this no notifier callback runs on this dialog; calls it already posted die with its events.
    CardMgr::instance().removeObserver(this);
    stayOnTopTimer.Stop();
}

int PopupDialog::ShowModal() {
    ended = false;
    if (callerWindow != 0) {
        ComeToFront(callerWindow, true);
    }
    startingModal = true;
    const int result = wxDialog::ShowModal();
    startingModal = false;
    CardMgr::instance().removeObserver(this);
    modalReturned = true;
    // Only the outermost dialog gives the foreground back to the caller: handing it to the requesting
    // program while a dialog of ours beneath is still open took the keyboard away from that dialog (the
    // deactivation confirmation closing over the account dialog).
    if (callerWindow != 0 && DialogFocusMemory::InnermostModal() == nullptr) {
        tavo::platform::windowFocus().setForeground(callerWindow);
    }
    return result;
}

void PopupDialog::EndModal(int returnCode) {
    // wxGTK records the code even when the dialog is no longer modal.
    if (ended || !IsModal()) {
        return;
    }
    ended = true;
    wxDialog::EndModal(returnCode);
}

void PopupDialog::FitToDisplay() {
    const int index = wxDisplay::GetFromWindow(this);
    const wxRect area =
        index != wxNOT_FOUND ? wxDisplay(static_cast<unsigned>(index)).GetClientArea() : wxGetClientDisplayRect();
    const wxRect fitted = FitRectToArea(GetRect(), area);
    if (fitted.GetSize() != GetSize()) {
        SetSize(fitted.GetSize());
    }
    if (fitted.GetPosition() != GetPosition()) {
        Move(fitted.GetPosition());
    }
}

void PopupDialog::EnableControls(bool enable) {
    if (!enable) {
        focusMemory.RememberFocus();
    }
    if (GetChildren().empty()) {
        Enable(enable);
    } else {
        for (wxWindow* child : GetChildren()) {
            EnableWindowTree(child, enable);
        }
    }
    EnableCloseButton(enable);
    if (enable) {
        focusMemory.ReturnFocusLater(false);
    }
}

bool PopupDialog::EnableCloseButton(bool enable) {
    closeButtonEnabled = enable;
    return wxDialog::EnableCloseButton(enable);
}

wxWindow* PopupDialog::InitialFocus() {
    std::vector<std::pair<int, wxWindow*>> candidates;
    collectFocusCandidates(this, candidates);
    const auto first = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        const wxPoint pa = a.second->GetScreenPosition();
        const wxPoint pb = b.second->GetScreenPosition();
        return std::tie(a.first, pa.y, pa.x) < std::tie(b.first, pb.y, pb.x);
    });
    return first != candidates.end() ? first->second : nullptr;
}

void PopupDialog::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
        if (GetEscapeId() != wxID_NONE && closeButtonEnabled) {
            Close();
        }
        return;
    }
    if (key == WXK_TAB) {
        // Panels built after the dialog appeared leave the tab order before the focus moves.
        KeepPassivePanelsUnfocused(this);
    }
    event.Skip();
}

void PopupDialog::OnCardInserted(uint64_t) {}
void PopupDialog::OnCardRecognized(uint64_t, std::shared_ptr<const TavoCertificate>) {}
void PopupDialog::OnCardReadFailed(uint64_t) {}
void PopupDialog::OnCardRemoved(uint64_t) {}
void PopupDialog::OnCardEjected(uint64_t, std::shared_ptr<const TavoCertificate>) {}

template <typename Call>
void PopupDialog::PostCardEvent(Call call) {
    CallAfter([this, call = std::move(call)] {
        // An ended dialog takes no more events, even before its modal loop has returned.
        if (!ended && !modalReturned) {
            call();
        }
    });
}

void PopupDialog::inserted(uint64_t readerId) {
    PostCardEvent([this, readerId] { OnCardInserted(readerId); });
}

void PopupDialog::recognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) {
    PostCardEvent([this, readerId, cert] { OnCardRecognized(readerId, cert); });
}

void PopupDialog::readFailed(uint64_t readerId) {
    PostCardEvent([this, readerId] { OnCardReadFailed(readerId); });
}

void PopupDialog::ejected(uint64_t readerId) {
    PostCardEvent([this, readerId] { OnCardRemoved(readerId); });
}

void PopupDialog::ejected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) {
    PostCardEvent([this, readerId, cert] { OnCardEjected(readerId, cert); });
}

void PopupDialog::OnStayOnTopTimer(wxTimerEvent&) { SetWindowStyleFlag(GetWindowStyleFlag() & ~wxSTAY_ON_TOP); }

void PopupDialog::OnThreadEvent(wxThreadEvent&) { EndModal(wxID_MORE); }

void PopupDialog::OnShow(wxShowEvent& event) {
    if (event.IsShown()) {
        FitToDisplay();
        contentPanel->FitInside();
        contentPanel->Scroll(0, 0);
        KeepPassivePanelsUnfocused(this);
        reading.ExposeCurrentTexts();
        if (!focusPlaced) {
            focusPlaced = true;
            // After the subclass's own deferred calls (a danger button giving up the focus).
            CallAfter([this] {
                wxWindow* first = InitialFocus();
                if (first == nullptr) {
                    return;
                }
                // Focusing a field again selects its text, and the next key would replace what a user
                // typed into it while the dialog was still coming up: the selection stays as it was.
                auto* entry = dynamic_cast<wxTextEntry*>(first);
                const bool typedInto = entry != nullptr && tavo::platform::holdsFocus(first->GetHandle());
                long from = 0;
                long to = 0;
                if (typedInto) {
                    entry->GetSelection(&from, &to);
                }
                first->SetFocus();
                if (typedInto) {
                    entry->SetSelection(from, to);
                }
            });
        }
        // A modal dialog came to the front before its loop started.
        if (!IsModal() && !startingModal) {
            auto& focus = tavo::platform::windowFocus();
            tavo::platform::WindowHandle target = 0;
            if (callerWindow != 0 && focus.isWindow(callerWindow)) {
                target = callerWindow;
            } else if (const auto foreground = focus.foregroundWindow();
                       foreground != 0 && focus.isWindow(foreground)) {
                target = foreground;
            }
            if (target != 0) {
                ComeToFront(target, false);
            }
        }
    }
    event.Skip();
}

void PopupDialog::ComeToFront(tavo::platform::WindowHandle target, bool withFocus) {
    auto& focus = tavo::platform::windowFocus();
    const auto own = OwnWindow();
    const auto ownInput = focus.windowOwner(own);
    const auto targetInput = focus.windowOwner(target);
    if (!focus.attachInput(ownInput, targetInput, true)) {
        return;
    }
    focus.bringToTop(own);
    focus.setForeground(own);
    if (withFocus) {
        focus.setFocus(own);
    }
    focus.attachInput(ownInput, targetInput, false);
}

tavo::platform::WindowHandle PopupDialog::OwnWindow() { return tavo::platform::windowHandleOf(GetHandle()); }

void PopupDialog::NameBy(std::vector<ShownText> texts) { reading.NameBy(std::move(texts)); }

void PopupDialog::DescribeBy(std::vector<ShownText> texts) { reading.DescribeBy(std::move(texts)); }

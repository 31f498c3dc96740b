/*
 * Tests my_wxButton and its colour helpers. A parameterised table pins each variant's colours, and
 * BlendColour is checked on worked numbers. The ButtonDialog fixture drives hover, press, focus
 * and key state with events processed directly on a button, and records the id of every
 * wxEVT_BUTTON that reaches the dialog. Drawing tests paint a button into a memory bitmap and
 * sample its pixels. Tests that need the real keyboard or mouse hold an ExclusiveInput, and the
 * escape tests run a modal dialog through showModalAndDrive.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <memory>
#include <ostream>

#include "platform/desktop/WindowFocus.h"
#include "tests/support/GuiTest.h"
#include "ui/common/my_wxButton.h"

namespace {

using tavo::test::flushEvents;
using tavo::test::runEventsUntil;

// One table row: a variant, a pointer to the ButtonColours field under test, the test's name and
// the colour it must hold.
struct ColourCase {
    ButtonVariant variant;
    wxColour ButtonColours::*member;
    const char* name;
    wxColour expected;
};

// Lets gtest print a failing parameter as the variant's number and the row's name.
void PrintTo(const ColourCase& c, std::ostream* out) { *out << static_cast<int>(c.variant) << " " << c.name; }

// Stringizes variant and member into one name such as "Primary_bgHover", which becomes the
// instance's test name.
#define COLOUR(variant, member, r, g, b) \
    ColourCase { ButtonVariant::variant, &ButtonColours::member, #variant "_" #member, wxColour(r, g, b) }

// Ten rows per variant, thirty in all. Primary's borderNormal 13,97,170 is its bgNormal 15,108,189
// blended 10% toward black, the same case that BlendColour's test checks.
const ColourCase kColours[] = {
    COLOUR(Primary, bgNormal, 15, 108, 189),         COLOUR(Primary, bgHover, 12, 96, 168),
    COLOUR(Primary, bgPressed, 9, 80, 145),          COLOUR(Primary, bgDisabled, 190, 190, 190),
    COLOUR(Primary, borderNormal, 13, 97, 170),      COLOUR(Primary, borderHover, 10, 86, 151),
    COLOUR(Primary, borderPressed, 7, 68, 123),      COLOUR(Primary, borderDisabled, 170, 170, 170),
    COLOUR(Primary, textNormal, 255, 255, 255),      COLOUR(Primary, textDisabled, 235, 235, 235),
    COLOUR(Secondary, bgNormal, 255, 255, 255),      COLOUR(Secondary, bgHover, 245, 248, 255),
    COLOUR(Secondary, bgPressed, 230, 235, 245),     COLOUR(Secondary, bgDisabled, 248, 248, 248),
    COLOUR(Secondary, borderNormal, 190, 205, 225),  COLOUR(Secondary, borderHover, 160, 190, 220),
    COLOUR(Secondary, borderPressed, 150, 175, 205), COLOUR(Secondary, borderDisabled, 215, 215, 215),
    COLOUR(Secondary, textNormal, 15, 108, 189),     COLOUR(Secondary, textDisabled, 180, 180, 180),
    COLOUR(Danger, bgNormal, 196, 47, 47),           COLOUR(Danger, bgHover, 172, 38, 38),
    COLOUR(Danger, bgPressed, 145, 32, 32),          COLOUR(Danger, bgDisabled, 200, 200, 200),
    COLOUR(Danger, borderNormal, 172, 41, 41),       COLOUR(Danger, borderHover, 151, 33, 33),
    COLOUR(Danger, borderPressed, 123, 27, 27),      COLOUR(Danger, borderDisabled, 170, 170, 170),
    COLOUR(Danger, textNormal, 255, 255, 255),       COLOUR(Danger, textDisabled, 235, 235, 235),
};

class ButtonColourTable : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ButtonColourTable, VariantGivesItsColour) {
    const ColourCase& c = GetParam();
    // The member pointer selects the field of the variant's colour set.
    EXPECT_EQ(ButtonColoursFor(c.variant).*c.member, c.expected);
}

// Each instance is named by its row, so the names stay unique and hold only letters and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllColours, ButtonColourTable, ::testing::ValuesIn(kColours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlendColour, ClampsAndTruncatesTowardZero) {
    EXPECT_EQ(BlendColour(wxColour(15, 108, 189), *wxBLACK, 0.10), wxColour(13, 97, 170));
    EXPECT_EQ(BlendColour(wxColour(10, 20, 30), *wxWHITE, 0.0), wxColour(10, 20, 30));
    EXPECT_EQ(BlendColour(wxColour(10, 20, 30), *wxWHITE, 1.0), wxColour(255, 255, 255));
    EXPECT_EQ(BlendColour(wxColour(10, 20, 30), *wxWHITE, 7.0), wxColour(255, 255, 255));
    EXPECT_EQ(BlendColour(wxColour(10, 20, 30), *wxWHITE, -1.0), wxColour(10, 20, 30));
    EXPECT_EQ(BlendColour(wxColour(0, 0, 0), *wxWHITE, 0.5), wxColour(127, 127, 127));
    EXPECT_EQ(BlendColour(wxColour(10, 20, 30, 40), *wxWHITE, 0.0).Alpha(), 255);
    // A variant outside the enumeration is drawn as Danger.
    EXPECT_EQ(ButtonColoursFor(static_cast<ButtonVariant>(7)).bgNormal, wxColour(196, 47, 47));
}

// A dialog holding buttons, shown, for the state and focus tests.
class ButtonDialog : public ::testing::Test {
protected:
    // Buttons 101 and 102 and a text control 103. Clicks are collected from the dialog, so only
    // events that propagate up count. The setup fails if the dialog never shows on screen.
    void SetUp() override {
        dialog = new wxDialog(nullptr, wxID_ANY, "buttons");
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        first = new my_wxButton(dialog, 101, "First");
        second = new my_wxButton(dialog, 102, "Second");
        sizer->Add(first, 0, wxALL, 10);
        sizer->Add(second, 0, wxALL, 10);
        entry = new wxTextCtrl(dialog, 103, "");
        sizer->Add(entry, 0, wxALL, 10);
        dialog->SetSizerAndFit(sizer);
        dialog->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { clicks.push_back(event.GetId()); });
        dialog->Show();
        ASSERT_TRUE(runEventsUntil([this] { return dialog->IsShownOnScreen(); }));
    }
    void TearDown() override {
        // Destroy is deferred; flushing lets the deletion run before the next test creates its
        // dialog.
        dialog->Destroy();
        flushEvents();
    }

    // The display's keyboard focus, for the dialog in the top left corner.
    std::unique_ptr<tavo::test::ExclusiveInput> takeInput() {
        // The caller keeps the returned ExclusiveInput for the whole test. The dialog is moved to
        // the corner before it is brought forward, then the test waits until it is active.
        auto input = std::make_unique<tavo::test::ExclusiveInput>();
        dialog->Move(tavo::test::ExclusiveInput::corner(dialog->GetSize()));
        tavo::platform::windowFocus().setForeground(tavo::platform::windowHandleOf(dialog->GetHandle()));
        EXPECT_TRUE(runEventsUntil([this] { return dialog->IsActive(); }));
        return input;
    }

    // Processed synchronously on the window, never through the display. The default position (5,
    // 5) lies inside the button.
    static void send(wxWindow* window, wxEventType type, wxPoint at = wxPoint(5, 5)) {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
    }
    // Focus events as the toolkit delivers them; the display's real focus is shared by parallel tests.
    static void sendFocus(wxWindow* window, wxEventType type) {
        wxFocusEvent event(type, window->GetId());
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
    }
    static void sendKey(wxWindow* window, wxEventType type, int key) {
        wxKeyEvent event(type);
        // The key code is set on the event itself, since no real key is pressed.
        event.m_keyCode = key;
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
    }

    // Raw pointers owned by the dialog, which destroys them with itself in TearDown.
    wxDialog* dialog = nullptr;
    my_wxButton* first = nullptr;
    my_wxButton* second = nullptr;
    wxTextCtrl* entry = nullptr;
    std::vector<int> clicks;
};

// The click is recorded only on the release that follows the press inside the button, and hover
// stays on afterwards.
TEST_F(ButtonDialog, HoverPressAndReleaseInsideClickOnce) {
    send(first, wxEVT_ENTER_WINDOW);
    EXPECT_TRUE(first->isHovered());
    send(first, wxEVT_LEFT_DOWN);
    EXPECT_TRUE(first->isPressed());
    send(first, wxEVT_LEFT_UP);
    EXPECT_FALSE(first->isPressed());
    EXPECT_TRUE(first->isHovered());
    EXPECT_EQ(clicks, std::vector<int>{101});
}

// Leaving clears both hover and press, so the later release has no press to complete.
TEST_F(ButtonDialog, LeavingWhilePressedCancelsTheClick) {
    send(first, wxEVT_ENTER_WINDOW);
    send(first, wxEVT_LEFT_DOWN);
    send(first, wxEVT_LEAVE_WINDOW);
    EXPECT_FALSE(first->isHovered());
    EXPECT_FALSE(first->isPressed());
    send(first, wxEVT_LEFT_UP);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(ButtonDialog, ReleaseOutsideDoesNotClick) {
    send(first, wxEVT_LEFT_DOWN);
    // (-4, 3) lies left of the button, so this release is outside it.
    send(first, wxEVT_LEFT_UP, wxPoint(-4, 3));
    EXPECT_TRUE(clicks.empty());
}

// Disabling clears hover and press. While disabled, the button ignores mouse events, and enabling
// it does not bring back the earlier state.
TEST_F(ButtonDialog, DisabledButtonIgnoresMouseAndStartsCleanWhenEnabled) {
    send(first, wxEVT_ENTER_WINDOW);
    send(first, wxEVT_LEFT_DOWN);
    first->Disable();
    EXPECT_FALSE(first->isHovered());
    EXPECT_FALSE(first->isPressed());
    send(first, wxEVT_ENTER_WINDOW);
    send(first, wxEVT_LEFT_DOWN);
    send(first, wxEVT_LEFT_UP);
    EXPECT_FALSE(first->isHovered());
    EXPECT_FALSE(first->isPressed());
    first->Enable();
    EXPECT_FALSE(first->isHovered());
    EXPECT_FALSE(first->isPressed());
    EXPECT_TRUE(clicks.empty());
}

// Space down presses the button; losing focus undoes both the press and the focus without a click.
TEST_F(ButtonDialog, FocusLossClearsPressAndFocus) {
    sendFocus(first, wxEVT_SET_FOCUS);
    EXPECT_TRUE(first->isFocused());
    sendKey(first, wxEVT_KEY_DOWN, WXK_SPACE);
    EXPECT_TRUE(first->isPressed());
    sendFocus(first, wxEVT_KILL_FOCUS);
    EXPECT_FALSE(first->isFocused());
    EXPECT_FALSE(first->isPressed());
    EXPECT_TRUE(clicks.empty());
}

// Space clicks on key up, not on key down, while Enter clicks on key down, giving 101 and then
// 102. The buttons need no real focus here, since events go to them directly.
TEST_F(ButtonDialog, SpaceAndEnterClickTheFocusedButton) {
    sendKey(first, wxEVT_KEY_DOWN, WXK_SPACE);
    EXPECT_TRUE(clicks.empty());
    sendKey(first, wxEVT_KEY_UP, WXK_SPACE);
    sendKey(second, wxEVT_KEY_DOWN, WXK_RETURN);
    EXPECT_EQ(clicks, (std::vector<int>{101, 102}));
}

// Uses the real keyboard. With the text control focused, Enter reaches the default item 102. The
// later presses must leave clicks at the single 102, first with a button focused and then with the
// default item disabled.
TEST_F(ButtonDialog, EnterInTheWindowClicksTheDefaultItem) {
    const auto input = takeInput();
    second->SetDefault();
    entry->SetFocus();
    ASSERT_TRUE(runEventsUntil([this] { return wxWindow::FindFocus() == entry; }));
    tavo::test::pressKey(*dialog, WXK_RETURN);
    EXPECT_EQ(clicks, std::vector<int>{102});
    // A focused button takes Enter itself.
    first->SetFocus();
    ASSERT_TRUE(runEventsUntil([this] { return first->isFocused(); }));
    tavo::test::pressKey(*dialog, WXK_RETURN);
    EXPECT_EQ(clicks, std::vector<int>{102});
    entry->SetFocus();
    ASSERT_TRUE(runEventsUntil([this] { return wxWindow::FindFocus() == entry; }));
    second->Disable();
    tavo::test::pressKey(*dialog, WXK_RETURN);
    EXPECT_EQ(clicks, std::vector<int>{102});
}

// Switching to Danger makes the button refuse focus until pending events have run. It also drops
// it as the dialog's default item and moves focus on to first.
TEST_F(ButtonDialog, DangerVariantGivesUpDefaultAndFocus) {
    const auto input = takeInput();
    second->SetDefault();
    second->SetFocus();
    ASSERT_TRUE(runEventsUntil([this] { return second->isFocused(); }));
    second->SetVariant(ButtonVariant::Danger);
    EXPECT_FALSE(second->AcceptsFocus());
    ASSERT_TRUE(runEventsUntil([this] { return second->AcceptsFocus(); }));
    EXPECT_EQ(dialog->GetDefaultItem(), nullptr);
    EXPECT_FALSE(second->isFocused());
    EXPECT_TRUE(runEventsUntil([this] { return first->isFocused(); }));
    EXPECT_EQ(second->colours().bgNormal, wxColour(196, 47, 47));

    // The same variant again changes nothing: no new unfocus request.
    second->SetDefault();
    second->SetVariant(ButtonVariant::Danger);
    EXPECT_TRUE(second->AcceptsFocus());
    flushEvents();
    EXPECT_EQ(dialog->GetDefaultItem(), second);
}

// The colour at the middle of the left border line and at the centre of a drawn button.
struct Drawn {
    // Sampled on the straight left border at mid-height.
    wxColour border;
    // Sampled at x 60 and y 8, inside the fill and clear of the label.
    wxColour fill;
    // Stays an invalid colour when nothing differs from the fill 4 pixels in.
    wxColour ring;
};

// The inner scope ends the memory DC, so the bitmap is released before it is converted to an
// image. The white background makes the outside of the rounded corners plain.
Drawn drawInMemory(my_wxButton& button) {
    const wxSize size(120, 44);
    wxBitmap bitmap(size);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        button.Draw(dc, wxRect(size));
    }
    const wxImage image = bitmap.ConvertToImage();
    auto at = [&image](int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    // Corners are rounded: the straight part of the left border, and the focus ring 4 pixels in.
    Drawn drawn{at(0, 22), at(60, 8), wxColour()};
    if (at(4, 22) != drawn.fill) {
        drawn.ring = at(4, 22);
    }
    return drawn;
}

TEST_F(ButtonDialog, EachStateIsDrawnInItsColours) {
    const ButtonColours& c = first->colours();
    const wxColour white(255, 255, 255);
    // Clears second's label.
    second->SetLabel(wxString());

    Drawn normal = drawInMemory(*first);
    EXPECT_EQ(normal.fill, c.bgNormal);
    EXPECT_EQ(normal.border, c.borderNormal);
    EXPECT_FALSE(normal.ring.IsOk());

    send(first, wxEVT_ENTER_WINDOW);
    Drawn hover = drawInMemory(*first);
    EXPECT_EQ(hover.fill, c.bgHover);
    EXPECT_EQ(hover.border, c.borderHover);

    send(first, wxEVT_LEFT_DOWN);
    Drawn pressed = drawInMemory(*first);
    EXPECT_EQ(pressed.fill, c.bgPressed);
    EXPECT_EQ(pressed.border, c.borderPressed);
    // Leaving clears press and hover, so the default-item drawing starts from the normal state.
    send(first, wxEVT_LEAVE_WINDOW);

    first->SetDefault();
    Drawn byDefault = drawInMemory(*first);
    EXPECT_EQ(byDefault.fill, c.bgNormal);
    // The default item's border is the normal border blended 35% toward white.
    EXPECT_EQ(byDefault.border, BlendColour(c.borderNormal, white, 0.35));

    sendFocus(first, wxEVT_SET_FOCUS);
    Drawn focused = drawInMemory(*first);
    // A solid ring in the label's colour, which stands out on the fill as the label does.
    ASSERT_TRUE(focused.ring.IsOk());
    // A tolerance of 40 per channel allows for smoothing of the ring.
    EXPECT_NEAR(focused.ring.Red(), c.textNormal.Red(), 40);
    EXPECT_NEAR(focused.ring.Green(), c.textNormal.Green(), 40);
    EXPECT_NEAR(focused.ring.Blue(), c.textNormal.Blue(), 40);

    first->Disable();
    Drawn disabled = drawInMemory(*first);
    EXPECT_EQ(disabled.fill, c.bgDisabled);
    EXPECT_EQ(disabled.border, c.borderDisabled);
    EXPECT_FALSE(disabled.ring.IsOk());
}

// Scans columns 8 to 111, clear of the border. Pixels whose red exceeds 150 count as label, and
// the midpoint of the outermost ones must lie within 3 pixels of x 60.
TEST_F(ButtonDialog, LabelIsDrawnInTheTextColourAndCentred) {
    first->SetLabel("OK");
    const wxSize size(120, 44);
    wxBitmap bitmap(size);
    {
        wxMemoryDC dc(bitmap);
        first->Draw(dc, wxRect(size));
    }
    const wxImage image = bitmap.ConvertToImage();
    int left = size.x;
    int right = -1;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 8; x < size.x - 8; ++x) {
            // White text on the blue fill (whose red is 15), smoothed at its edges.
            if (image.GetRed(x, y) > 150) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_LE(left, right) << "no label pixels";
    EXPECT_NEAR((left + right) / 2.0, size.x / 2.0, 3.0);
}

TEST(my_wxButton, EmptyLabelWithoutBitmapStillHasContentHeight) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "empty");
    auto* button = new my_wxButton(frame, wxID_ANY, wxString());
    // The height is the 16 DIP content plus 10 on top and bottom, 36 at a scale of 1.
    EXPECT_EQ(button->GetBestSize().y, button->FromDIP(16) + 2 * 10);
    frame->Destroy();
    flushEvents();
}

// Uses the real mouse through wxUIActionSimulator, so the ExclusiveInput is held for the whole
// test.
TEST(my_wxButton, RealMouseClickSendsTheButtonEvent) {
    tavo::test::ExclusiveInput input;
    const wxSize size(300, 200);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "click", tavo::test::ExclusiveInput::corner(size), size);
    auto* panel = new wxPanel(frame);
    auto* button = new my_wxButton(panel, 4711, "Press");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(button, 0, wxALL, 20);
    panel->SetSizer(sizer);
    frame->Show();
    frame->Raise();
    // Waits until the window manager has placed the frame, i.e. x > 0. The flush keeps earlier
    // events from reaching the handler bound next.
    ASSERT_TRUE(runEventsUntil([&] { return button->IsShownOnScreen() && button->GetScreenPosition().x > 0; }));
    flushEvents();
    int clicks = 0;
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        EXPECT_EQ(event.GetId(), 4711);
        EXPECT_EQ(event.GetEventObject(), button);
        ++clicks;
    });
    wxUIActionSimulator mouse;
    mouse.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(10, 10));
    // The click is sent only once hover shows that the pointer has arrived.
    ASSERT_TRUE(runEventsUntil([&] { return button->isHovered(); }));
    mouse.MouseClick();
    EXPECT_TRUE(runEventsUntil([&] { return clicks == 1; }));
    frame->Destroy();
    flushEvents();
}

// The dialog ids: Escape and the close box click the escape button, as for the toolkit's own buttons.
struct EscapeCase {
    // Used as the instance's test name.
    const char* name;
    // Given to SetEscapeId: wxID_ANY, wxID_NONE or a button's own id.
    int escapeId;
    int firstId;
    int secondId;
    int expected;  // end code; 0: the dialog stays open
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

// With wxID_ANY, the cancel button answers Escape, or wxID_OK when there is none. Id 300 names
// button B, and the dialog still ends with wxID_CANCEL. wxID_NONE turns Escape off.
const EscapeCase kEscapes[] = {
    {"CancelButton", wxID_ANY, wxID_OK, wxID_CANCEL, wxID_CANCEL},
    {"AffirmativeButtonWithoutCancel", wxID_ANY, wxID_OK, 300, wxID_OK},
    {"OwnEscapeId", 300, wxID_OK, 300, wxID_CANCEL},
    {"EscapeDisabled", wxID_NONE, wxID_OK, wxID_CANCEL, 0},
};

class EscapeId : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeId, EscapeResolvesLikeTheToolkit) {
    const EscapeCase& c = GetParam();
    wxDialog dialog(nullptr, wxID_ANY, "escape");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(new my_wxButton(&dialog, c.firstId, "A"));
    sizer->Add(new my_wxButton(&dialog, c.secondId, "B"));
    dialog.SetSizerAndFit(sizer);
    dialog.SetEscapeId(c.escapeId);
    // After Escape, an EndModal(0) is queued, so a dialog that Escape left open still returns 0
    // instead of blocking the test.
    const int result = tavo::test::showModalAndDrive(dialog, [](wxDialog& d) {
        tavo::test::pressKey(d, WXK_ESCAPE);
        d.CallAfter([&d] {
            if (d.IsModal()) {
                d.EndModal(0);
            }
        });
    });
    EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Ids, EscapeId, ::testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EscapeId, CloseBoxClicksTheCancelButton) {
    wxDialog dialog(nullptr, wxID_ANY, "close");
    auto* cancel = new my_wxButton(&dialog, wxID_CANCEL, "Cancel");
    int clicked = 0;
    cancel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        ++clicked;
        // Skip lets the click go on to the dialog, which then ends with the button's id.
        event.Skip();
    });
    // The close box must click the cancel button exactly once and end the dialog with its id.
    const int result = tavo::test::showModalAndDrive(dialog, [](wxDialog& d) { tavo::test::closeByCloseBox(d); });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(clicked, 1);
}

}  // namespace

/*
 * Checks windowFocus and windowHandleOf against real wxWidgets frames, so these tests need a
 * display and drive the event loop through the GuiTest helpers. A handle is taken from a frame's
 * native handle. The tests check that it names a window owned by this process, that unknown
 * handles are rejected without ending the process, and that setForeground activates the frame
 * asked for.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/frame.h>

#include "platform/desktop/WindowFocus.h"
#include "tests/support/GuiTest.h"

namespace {

using tavo::platform::windowFocus;
using tavo::platform::windowHandleOf;

TEST(WindowFocus, ToolkitWindowsAreDesktopWindowsOwnedByThisProcess) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "focus");
    frame->Show();
    // Lets the frame be mapped before its handle is looked up.
    tavo::test::flushEvents();
    const auto handle = windowHandleOf(frame->GetHandle());
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(windowFocus().isWindow(handle));
    // The owner comes back as a process id, so it equals getpid for a window this process made.
    EXPECT_EQ(windowFocus().windowOwner(handle), static_cast<uint64_t>(getpid()));
    EXPECT_TRUE(windowFocus().attachInput(windowFocus().windowOwner(handle), 1, true));
    frame->Destroy();
    // Destroy is deferred, so events are flushed repeatedly until the handle no longer names a
    // window.
    EXPECT_TRUE(tavo::test::runEventsUntil([&] {
        tavo::test::flushEvents();
        return !windowFocus().isWindow(handle);
    }));
}

TEST(WindowFocus, NoWindowHasNoOwnerAndCannotBeJoined) {
    EXPECT_EQ(windowHandleOf(nullptr), 0u);
    EXPECT_FALSE(windowFocus().isWindow(0));
    // An id the server never handed out.
    EXPECT_FALSE(windowFocus().isWindow(0x1fffffff));
    // An unknown window reports owner 0, the same value windowHandleOf gives for no handle.
    EXPECT_EQ(windowFocus().windowOwner(0x1fffffff), 0u);
    EXPECT_FALSE(windowFocus().attachInput(0, 1, true));
    // Calls on missing windows do nothing and do not end the process.
    windowFocus().bringToTop(0x1fffffff);
    windowFocus().setForeground(0x1fffffff);
    windowFocus().setFocus(0x1fffffff);
}

TEST(WindowFocus, ForegroundGoesToTheWindowAskedFor) {
    tavo::test::ExclusiveInput input;
    const wxSize size(120, 80);
    const wxPoint corner = tavo::test::ExclusiveInput::corner(size);
    auto* first = new wxFrame(nullptr, wxID_ANY, "first", corner, size);
    // The second frame sits 100 pixels above the first, so both can be shown and each can take the
    // foreground in turn.
    auto* second = new wxFrame(nullptr, wxID_ANY, "second", corner - wxPoint(0, 100), size);
    first->Show();
    second->Show();
    ASSERT_TRUE(tavo::test::runEventsUntil([&] { return first->IsShownOnScreen() && second->IsShownOnScreen(); }));
    windowFocus().setForeground(windowHandleOf(first->GetHandle()));
    // Activation arrives through events, so the loop runs until the frame reports it.
    EXPECT_TRUE(tavo::test::runEventsUntil([&] { return first->IsActive(); }));
    windowFocus().setForeground(windowHandleOf(second->GetHandle()));
    EXPECT_TRUE(tavo::test::runEventsUntil([&] { return second->IsActive(); }));
    first->Destroy();
    second->Destroy();
    tavo::test::flushEvents();
}

}  // namespace

/*
 * Checks that a DialogWorkerLink hands a result posted from a worker thread to the main thread,
 * together with the dialog it was opened on, while the link is open. It also checks that a result
 * already queued when close() is called is dropped once events run. Each test joins the worker
 * before pumping events, so the post is always queued first.
 */
#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <thread>

#include "tests/support/GuiTest.h"
#include "ui/common/DialogWorkerLink.h"

using tavo::test::flushEvents;
using tavo::test::runEventsUntil;

namespace {
using Link = DialogWorkerLink<wxDialog>;
}

TEST(DialogWorkerLinkGuiTest, ResultsFromAWorkerRunOnTheMainThreadWhileOpen) {
    wxDialog dialog(nullptr, wxID_ANY, "link");
    auto link = Link::open(&dialog);
    const auto mainThread = std::this_thread::get_id();
    bool ran = false;
    std::thread worker([link, &ran, mainThread, &dialog] {
        Link::post(link, [&ran, mainThread, &dialog](wxDialog& d) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            EXPECT_EQ(&d, &dialog);
            ran = true;
        });
    });
    worker.join();
    EXPECT_TRUE(runEventsUntil([&] { return ran; }));
}

TEST(DialogWorkerLinkGuiTest, AResultThatFindsTheLinkClosedIsDropped) {
    bool ran = false;
    std::shared_ptr<Link> link;
    {
        wxDialog dialog(nullptr, wxID_ANY, "link");
        link = Link::open(&dialog);
        std::thread worker([link, &ran] { Link::post(link, [&ran](wxDialog&) { ran = true; }); });
        worker.join();
        // Closing before the queue is flushed makes the pending result find the link closed. The
        // shared_ptr keeps the link alive past the dialog's scope, so isOpen() can still be asked
        // afterwards.
        link->close();
    }
    flushEvents();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(link->isOpen());
}

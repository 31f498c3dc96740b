#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ui/common/DialogWorkerLink.h"
#include "ui/common/PinTimeoutDialog.h"
#include "ui/common/WorkerThreads.h"

// A PIN dialog whose card work runs on worker threads. A worker reaches the dialog only through the
// dialog's link, which is open from construction until the dialog ends (its first EndModal, the
// return of its modal loop, its destructor), so a result that comes later is dropped: a dialog ended
// from outside keeps its end code and is never touched again. Each dialog is shown once.
class WorkerPinDialog : public PinTimeoutDialog {
public:
    using Link = DialogWorkerLink<WorkerPinDialog>;

    WorkerPinDialog(wxWindow* parent, const wxSize& size, tavo::platform::WindowHandle callerWindow);
    ~WorkerPinDialog() override;

    int ShowModal() override;
    void EndModal(int returnCode) override;

protected:
    const std::shared_ptr<Link>& WorkerLink() const { return link; }

    // Runs task on a registered worker thread and hands what it returns to handle, on the GUI thread,
    // unless the dialog has ended by then.
    template <class Self, class Result>
    void RunWorker(std::function<Result()> task, void (Self::*handle)(Result)) {
        tavo::ui::startWorker([link = link, task = std::move(task), handle]() mutable {
            Result result = task();
            // The task and what it holds (a PIN) go before the result is handed over.
            task = nullptr;
            Link::post(link, [result = std::move(result), handle](WorkerPinDialog& dialog) mutable {
                (static_cast<Self&>(dialog).*handle)(std::move(result));
            });
        });
    }

private:
    std::shared_ptr<Link> link;
};

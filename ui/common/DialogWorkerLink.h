#pragma once

#include <wx/app.h>

#include <functional>
#include <memory>
#include <mutex>

// The only way a dialog's worker thread reaches its dialog. The dialog opens the link before it
// starts the worker and closes it when its modal loop returns and in its destructor; a result posted
// after that is dropped, so a dialog ended or destroyed from outside is never touched again.
template <class Dialog>
class DialogWorkerLink {
public:
    explicit DialogWorkerLink(Dialog* dialog) : dialog_(dialog) {}
    DialogWorkerLink(const DialogWorkerLink&) = delete;
    DialogWorkerLink& operator=(const DialogWorkerLink&) = delete;

    static std::shared_ptr<DialogWorkerLink> open(Dialog* dialog) {
        return std::make_shared<DialogWorkerLink>(dialog);
    }

    // Main thread.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        dialog_ = nullptr;
    }

    bool isOpen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

    // Any thread: runs call(dialog) later on the main thread, if the link is still open by then.
    // The call runs without the link's lock held, so it may show a nested modal dialog.
    static void post(const std::shared_ptr<DialogWorkerLink>& link, std::function<void(Dialog&)> call) {
        auto* app = wxAppConsole::GetInstance();
        if (app == nullptr || !link) return;
        app->CallAfter([link, call = std::move(call)] {
            Dialog* dialog = nullptr;
            {
                std::lock_guard<std::mutex> lock(link->mutex_);
                if (link->open_) dialog = link->dialog_;
            }
            if (dialog != nullptr) call(*dialog);
        });
    }

private:
    mutable std::mutex mutex_;
    Dialog* dialog_;
    bool open_ = true;
};

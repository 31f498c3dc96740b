#pragma once

#include <wx/timer.h>

namespace tavo::test {

// A PIN dialog whose countdown the test ticks, one second per tick, instead of its timer.
template <typename Dialog>
class Ticked : public Dialog {
public:
    using Dialog::Dialog;
    void tick(int count) {
        wxTimer timer;
        wxTimerEvent event(timer);
        for (int i = 0; i < count; ++i) {
            this->OnCountdownTick(event);
        }
    }
};

}  // namespace tavo::test

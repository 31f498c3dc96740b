#pragma once

#include <functional>
#include <thread>

#include "platform/handles/UniqueFd.h"

namespace tavo::platform {

// Hands the termination signals (SIGTERM, SIGINT, SIGHUP at the end of a session) over to ordinary code:
// the signal handler only writes the signal's number into a pipe, and a thread of this object reads it
// and calls onSignal there, once per signal. SIGPIPE is ignored while it lives, so a closed peer is a
// failed write. One instance at a time; the destructor restores the default handling and joins.
class TerminationSignals {
public:
    using Handler = std::function<void(int signalNumber)>;

    explicit TerminationSignals(Handler onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void run();

    Handler onSignal_;
    UniqueFd readEnd_;
    UniqueFd writeEnd_;
    std::thread reader_;
};

}  // namespace tavo::platform

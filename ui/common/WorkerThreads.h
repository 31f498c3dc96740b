#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

// The program's one register of running worker threads (PIN signing, agreement download, account
// workers). Workers run detached, as their dialogs may end first; shut-down waits for them before it
// releases the transport, the card manager and the logger that they use.
namespace tavo::ui {

// Runs work on a new detached thread, counted until it returns. An exception escaping work is logged
// at ERROR and swallowed.
void startWorker(std::function<void()> work);

// Waits until no worker runs or limit has passed; true when none runs.
bool waitForWorkers(std::chrono::milliseconds limit);

std::size_t runningWorkers();

}  // namespace tavo::ui

/*
 * Stands in for the PC/SC calls of tavo::platform::Pcsc. It keeps a map of named readers that
 * tests change through attach, insert, remove, swap and the failure switches. Each change runs
 * under one mutex and then wakes every thread blocked in getStatusChange. Those threads recompute
 * each reader's state and return as soon as any state differs from what the caller knew. A
 * reader's state packs present or empty into the low bits and a per-reader event counter shifted
 * by kStateCountShift; the PnP pseudo-reader reports the reader count the same way, and counters
 * such as waits, establishes and largestWait let a test check how the calls were used.
 */
#pragma once

#include <PCSC/pcsclite.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/io/Pcsc.h"

namespace tavo::test {

// PC/SC as pcsc-lite with the platform layer answers it, over readers and cards a test moves by hand:
// for what the daemon cannot show (many readers, readers coming and going, failing waits, a swap
// within one wait).
class FakePcsc : public tavo::platform::Pcsc {
public:
    void attach(const std::string& name) {
        // operator[] creates an empty reader with counter 0 if the name is new; attaching a reader
        // that already exists leaves its card and counter as they are.
        change([&] { readers_[name]; });
    }
    void detach(const std::string& name) {
        change([&] { readers_.erase(name); });
    }
    void insert(const std::string& name, std::vector<BYTE> atr) {
        change([&] {
            Reader& r = readers_[name];
            r.present = true;
            r.atr = std::move(atr);
            // The counter rises even when the reader already held a card, so a watcher sees a new
            // card where the present flag alone would not change.
            ++r.counter;
        });
    }
    void remove(const std::string& name) {
        change([&] {
            Reader& r = readers_[name];
            r.present = false;
            r.atr.clear();
            ++r.counter;
        });
    }
    // Out and in again between two looks of the watcher.
    void swap(const std::string& name) {
        // Present and the ATR stay as they were and only the event count moves by two, so a
        // watcher sees a change with the same presence, as after a remove and insert it never saw.
        change([&] { readers_[name].counter += 2; });
    }
    // The next waits fail with rv.
    void failNextWaits(int count, LONG rv) {
        // Failures are spent only by blocking waits that find nothing changed (see
        // getStatusChange), never by polls with timeout 0.
        change([&] {
            failures_ = count;
            failure_ = rv;
        });
    }
    // Runs once at the start of the next listing of the readers, as if it happened just then.
    void duringNextListing(std::function<void()> f) {
        // Set without notifying, because nothing waits on the hook; listReaders takes it on its
        // next call.
        std::lock_guard lock(mutex_);
        duringNextListing_ = std::move(f);
    }
    void failEstablish(bool fail) {
        change([&] { failEstablish_ = fail; });
    }

    size_t largestWait() {
        std::lock_guard lock(mutex_);
        return largestWait_;
    }
    int waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    int establishes() {
        std::lock_guard lock(mutex_);
        return establishes_;
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    LONG establishContext(SCARDCONTEXT* context) override {
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so failing attempts count too.
        ++establishes_;
        if (failEstablish_) {
            return SCARD_E_NO_SERVICE;
        }
        *context = ++lastContext_;
        return SCARD_S_SUCCESS;
    }
    LONG releaseContext(SCARDCONTEXT) override { return SCARD_S_SUCCESS; }
    LONG isValidContext(SCARDCONTEXT context) override {
        return context != 0 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
    }
    LONG cancel(SCARDCONTEXT) override {
        // Latches only while a wait is blocked; a cancel with no wait in progress clears the flag
        // instead. The notify wakes the blocked wait, which sees the flag, clears it and returns
        // SCARD_E_CANCELLED.
        change([&] { cancelled_ = waiting_; });
        return SCARD_S_SUCCESS;
    }
    LONG listReaders(SCARDCONTEXT, std::vector<std::string>& names) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            // The hook is taken out under the lock but run after releasing it, since a hook
            // calling attach or detach would otherwise lock the same non-recursive mutex twice.
            hook = std::exchange(duringNextListing_, {});
        }
        if (hook) {
            hook();
        }
        std::lock_guard lock(mutex_);
        names.clear();
        for (const auto& [name, reader] : readers_) {
            names.push_back(name);
        }
        // Names come out in the map's sorted order; with no readers the list stays empty and the
        // call returns SCARD_E_NO_READERS_AVAILABLE.
        return names.empty() ? SCARD_E_NO_READERS_AVAILABLE : SCARD_S_SUCCESS;
    }

    LONG getStatusChange(SCARDCONTEXT, DWORD timeout, SCARD_READERSTATE* states, DWORD count) override {
        std::unique_lock lock(mutex_);
        // A timeout of 0 is a poll and is not counted; any other value waits with no deadline
        // until a change call wakes it.
        if (timeout != 0) {
            ++waits_;
            largestWait_ = std::max<size_t>(largestWait_, count);
        }
        for (;;) {
            bool changed = false;
            for (DWORD i = 0; i < count; ++i) {
                SCARD_READERSTATE& s = states[i];
                DWORD now = 0;
                if (std::strcmp(s.szReader, tavo::platform::kPnpReaderName) == 0) {
                    // Example: with two readers attached the PnP entry reports 2 <<
                    // kStateCountShift, so attaching or detaching one makes it differ from the
                    // caller's known state.
                    now = static_cast<DWORD>(readers_.size()) << tavo::platform::kStateCountShift;
                } else {
                    auto it = readers_.find(s.szReader);
                    if (it == readers_.end()) {
                        // Returned at once, leaving the earlier entries of states already updated
                        // in this pass.
                        return SCARD_E_UNKNOWN_READER;
                    }
                    now = (it->second.present ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY) |
                          (it->second.counter << tavo::platform::kStateCountShift);
                    s.cbAtr = static_cast<DWORD>(it->second.atr.size());
                    std::copy(it->second.atr.begin(), it->second.atr.end(), s.rgbAtr);
                }
                // The caller may hand back a state still carrying SCARD_STATE_CHANGED, so only
                // presence and counter are compared. Example: known PRESENT|CHANGED|(1<<shift)
                // against now PRESENT|(1<<shift) counts as no change.
                const DWORD known = s.dwCurrentState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
                const bool differs = now != known;
                s.dwEventState = now | (differs ? SCARD_STATE_CHANGED : 0);
                changed = changed || differs;
            }
            if (changed) {
                return SCARD_S_SUCCESS;
            }
            if (timeout == 0) {
                return SCARD_E_TIMEOUT;
            }
            // Checked only when no change was seen and the call is not a poll, so a pending change
            // wins over an injected failure.
            if (failures_ > 0) {
                --failures_;
                return failure_;
            }
            if (cancelled_) {
                cancelled_ = false;
                return SCARD_E_CANCELLED;
            }
            // waiting_ is true just while the thread is blocked, which both the cancel latch and
            // the test's waiting() rely on.
            waiting_ = true;
            changed_.wait(lock);
            waiting_ = false;
        }
    }

    LONG locateCardsByAtr(SCARDCONTEXT context, const tavo::platform::AtrMask* masks, DWORD maskCount,
                          SCARD_READERSTATE* states, DWORD count) override {
        for (DWORD i = 0; i < count; ++i) {
            // Resetting every entry makes the poll below fill in each reader's current state and
            // ATR; a poll that still finds nothing different returns SCARD_E_TIMEOUT, and that
            // result is passed on.
            states[i].dwCurrentState = SCARD_STATE_UNAWARE;
        }
        LONG rv = getStatusChange(context, 0, states, count);
        if (rv != SCARD_S_SUCCESS) {
            return rv;
        }
        for (DWORD i = 0; i < count; ++i) {
            for (DWORD m = 0; m < maskCount; ++m) {
                // ATRMATCH is set only for readers holding a card whose ATR matches at least one
                // mask.
                if ((states[i].dwEventState & SCARD_STATE_PRESENT) != 0 &&
                    tavo::platform::atrMatches(masks[m], states[i].rgbAtr, states[i].cbAtr)) {
                    states[i].dwEventState |= SCARD_STATE_ATRMATCH;
                }
            }
        }
        return SCARD_S_SUCCESS;
    }

private:
    struct Reader {
        bool present = false;
        std::vector<BYTE> atr;
        // Event count reported in the bits above kStateCountShift of the state.
        DWORD counter = 0;
    };

    template <typename F>
    void change(F f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        // Notified after unlocking; woken waits recheck every reader, so a notify with no real
        // change just sends them back to waiting.
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Reader> readers_;
    std::function<void()> duringNextListing_;
    int failures_ = 0;
    LONG failure_ = SCARD_S_SUCCESS;
    bool failEstablish_ = false;
    bool cancelled_ = false;
    bool waiting_ = false;
    SCARDCONTEXT lastContext_ = 0;
    int establishes_ = 0;
    int waits_ = 0;
    // Largest count of states passed to a blocking getStatusChange.
    size_t largestWait_ = 0;
};

}  // namespace tavo::test

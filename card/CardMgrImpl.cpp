/*
 * The card manager's implementation: a watcher thread keeps a map of reader records in step with
 * PC/SC, reads each eID card's certificate through the PKCS#11 manager and posts inserted,
 * recognised, ejected and read-failed events through the notifier. start opens a context, loads
 * the module, re-adds the plug-and-play record and launches the thread; stop flags the thread,
 * cancels its wait until it reports its exit, joins it, releases the context, unloads the module
 * and then clears the map. map_.mutex guards the records and is released before each PC/SC or
 * PKCS#11 call and each notification. cardOperationMutex_ serialises card reads, signing and
 * module load and unload, and startStopMutex_ serialises start, stop and destruction.
 */
#include "card/CardMgrImpl.h"

#include <wx/debug.h>

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <vector>

#include "card/TavoCertificate.h"
#include "core/FileLogger.h"
#include "core/TavoException.h"

namespace {

using tavo::platform::AtrMask;
using tavo::platform::kPnpReaderName;
using tavo::platform::kStateCountShift;

// Readers of the virtual card reader service: never watched.
constexpr std::string_view kVirtualReaderPrefix = "Quiro TavoX";

// The eID cards, by ATR and mask.
constexpr std::array<AtrMask, 2> kEidAtrs = {{
    {13,
     {0x3B, 0x98, 0x00, 0x40, 0x00, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x00},
     {0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
    {20,
     {0x3B, 0x7F, 0x96, 0x00, 0x00, 0x80, 0x31, 0x80, 0x65, 0xB0,
      0x85, 0x04, 0x01, 0x20, 0x12, 0x0F, 0xFF, 0x82, 0x90, 0x00},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
}};

// State bits whose change on the plug-and-play entry is no change of the reader list: CHANGED,
// EMPTY, PRESENT, EXCLUSIVE, INUSE, UNPOWERED.
constexpr DWORD kPnpIgnoredBits = 0x000005B2;
// State bits whose change on a reader calls for a rescan: IGNORE, UNKNOWN, UNAVAILABLE, EMPTY,
// PRESENT, ATRMATCH, MUTE and 0x800, 0x1000, 0x4000.
constexpr DWORD kReaderWatchedBits = 0x00005A7D;

// The plug-and-play entry's record reports readers coming and going; rescans keep it and only stop
// removes it.
bool isPnp(const std::string& name) { return name == kPnpReaderName; }

void logDebug(const std::string& text) { FileLogger::log(text, LogLevel::DEBUG); }

}  // namespace

namespace {
// Atomic, so instance() on any thread reads the whole pointer.
std::atomic<CardMgr*> replacedInstance{nullptr};
}  // namespace

void CardMgr::replaceInstance(CardMgr* replacement) { replacedInstance = replacement; }

CardMgr& CardMgr::instance() {
    // A replacement wins even after the real manager has been built.
    if (CardMgr* replacement = replacedInstance.load()) {
        return *replacement;
    }
    // The PKCS#11 manager is built first, so it outlives the card manager at exit.
    static CardMgrImpl manager(tavo::platform::systemPcsc(), Pkcs11Mgr::instance());
    return manager;
}

// Errors thrown by start, such as a failed thread creation or module load, become an error log and
// false, so the next call tries again.
bool ensureCardManagerStarted() {
    try {
        return CardMgr::instance().start();
    } catch (const std::exception& e) {
        FileLogger::log(std::string("Card manager start failed: ") + e.what(), LogLevel::ERROR);
        return false;
    }
}

// The plug-and-play record exists from construction; retryPause_ is the pause after a failed
// status wait.
CardMgrImpl::CardMgrImpl(tavo::platform::Pcsc& pcsc, Pkcs11Mgr& pkcs11, std::chrono::milliseconds retryPause)
    : pcsc_(pcsc), pkcs11_(pkcs11), retryPause_(retryPause) {
    addPnpRecord();
}

// Stops the watcher and releases the context under the start/stop mutex; unlike stop, it neither
// unloads the module nor clears the map.
CardMgrImpl::~CardMgrImpl() {
    std::lock_guard lock(startStopMutex_);
    stopWatcher();
    releaseContext();
}

// The record's address is its id: node-based maps keep elements in place, so it stays the same
// while the record stays in the map, and a later record may get the same address.
uint64_t CardMgrImpl::readerId(const ReaderState& state) { return reinterpret_cast<uintptr_t>(&state); }

// try_emplace leaves an existing record as it is, so a second call keeps its last event state.
void CardMgrImpl::addPnpRecord() {
    std::lock_guard lock(map_.mutex);
    map_.readers.try_emplace(kPnpReaderName);
}

bool CardMgrImpl::start() {
    std::lock_guard lock(startStopMutex_);
    // Starting a running manager is no error and changes nothing.
    if (running_) {
        return true;
    }
    SCARDCONTEXT context = 0;
    LONG rv = pcsc_.establishContext(&context);
    if (rv != SCARD_S_SUCCESS) {
        // Starts are retried while PC/SC is away: the same failure again is no news.
        FileLogger::log("PC/SC context unavailable for passive wait: " + formatHexCode(rv) + ".",
                        rv == lastStartFailure_ ? LogLevel::DEBUG : LogLevel::ERROR);
        // A later failure with the same code is logged at DEBUG; a different code is logged at
        // ERROR again.
        lastStartFailure_ = rv;
        context_ = 0;
        return false;
    }
    // After a success the next failure is news again.
    lastStartFailure_ = SCARD_S_SUCCESS;
    context_ = context;
    {
        // Loaded under the card operation mutex, so no read or signature uses the module halfway
        // through.
        std::lock_guard operation(cardOperationMutex_);
        pkcs11_.load();
    }
    // stop forgets every reader, the plug-and-play entry included.
    addPnpRecord();
    {
        std::lock_guard exit(exitMutex_);
        // Reset before the thread starts, so stopWatcher waits for this thread's exit and not an
        // earlier one's.
        exited_ = false;
    }
    // Cleared before the thread starts; left set from the last stop, the loop would end at once.
    stopping_ = false;
    try {
        watcher_ = std::thread([this] { watcherThreadMain(); });
    } catch (const std::system_error&) {
        // The thread never ran, so running_ stays false and the exception reaches the caller, as
        // ensureCardManagerStarted expects.
        releaseContext();
        throw;
    }
    running_ = true;
    return true;
}

void CardMgrImpl::stop() {
    {
        std::lock_guard lock(startStopMutex_);
        // The watcher uses context_, so it ends before the context goes; the module unloads under
        // the card operation mutex, after any read or signature in progress.
        stopWatcher();
        releaseContext();
        std::lock_guard operation(cardOperationMutex_);
        pkcs11_.unload();
    }
    // Cleared outside the start/stop mutex, with no ejection posted for the certificates it drops.
    std::lock_guard lock(map_.mutex);
    map_.readers.clear();
}

// The caller holds the start/stop mutex.
void CardMgrImpl::stopWatcher() {
    if (!running_) {
        return;
    }
    // Set before the cancel loop, so a watcher between waits stops at its next check.
    stopping_ = true;
    // A cancel reaches only a wait that runs; the watcher also checks the flag before each wait and
    // may be reading a card or pausing right now.
    std::unique_lock exit(exitMutex_);
    while (!exited_) {
        pcsc_.cancel(context_);
        // The notify ends a retry pause in waitForStatusChange, whose predicate reads stopping_;
        // the 20 ms wait repeats the cancel until the watcher has set exited_.
        exitCondition_.notify_all();
        exitCondition_.wait_for(exit, std::chrono::milliseconds(20));
    }
    exit.unlock();
    watcher_.join();
    running_ = false;
}

void CardMgrImpl::releaseContext() {
    // The exchange leaves 0 behind, so a second call releases nothing; a context PC/SC no longer
    // knows is not released.
    SCARDCONTEXT context = context_.exchange(0);
    if (context != 0 && pcsc_.isValidContext(context) == SCARD_S_SUCCESS) {
        pcsc_.releaseContext(context);
    }
}

void CardMgrImpl::watcherThreadMain() {
    try {
        // The first scan fills the map before any wait; after that, only a wait that reports a
        // change leads to a rescan.
        rescanReaders();
        while (!stopping_) {
            if (waitForStatusChange()) {
                rescanReaders();
            }
        }
    } catch (const UserCancelledException&) {
        // stop cancelled the wait
    } catch (const std::exception& e) {
        FileLogger::log(std::string("Card watcher ended: ") + e.what(), LogLevel::ERROR);
    }
    {
        std::lock_guard exit(exitMutex_);
        // Set under exitMutex_ and then notified, so stopWatcher's loop sees it and can join.
        exited_ = true;
    }
    exitCondition_.notify_all();
}

// Waits on every record, up to kMaxReaderStates, with each record's last seen state as the current
// one, so PC/SC returns as soon as any reader differs; true asks for a rescan.
bool CardMgrImpl::waitForStatusChange() {
    std::vector<std::string> names;
    std::array<SCARD_READERSTATE, kMaxReaderStates> states{};
    {
        std::lock_guard lock(map_.mutex);
        for (const auto& [name, state] : map_.readers) {
            if (names.size() == kMaxReaderStates) {
                break;
            }
            states[names.size()].dwCurrentState = state.lastEventState;
            // The names are copied because the c_str pointers must stay valid after the lock is
            // released.
            names.push_back(name);
        }
    }
    const DWORD count = static_cast<DWORD>(names.size());
    for (DWORD i = 0; i < count; ++i) {
        states[i].szReader = names[i].c_str();
    }
    // Checked just before the wait, because a cancel reaches only a wait that is already running.
    if (stopping_) {
        throw UserCancelledException();
    }
    LONG rv = pcsc_.getStatusChange(context_, INFINITE, states.data(), count);
    if (rv == SCARD_E_CANCELLED) {
        throw UserCancelledException();
    }
    if (rv != SCARD_S_SUCCESS) {
        FileLogger::log("SCardGetStatusChangeW failed: " + formatHexCode(rv), LogLevel::WARNING);
        // Any other error reopens the context and pauses retryPause_, or less when stop comes;
        // returning true rescans with the new context.
        reestablishContext();
        std::unique_lock exit(exitMutex_);
        exitCondition_.wait_for(exit, retryPause_, [this] { return stopping_.load(); });
        return true;
    }

    bool rescan = false;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD e = states[i].dwEventState;
        const DWORD c = states[i].dwCurrentState;
        std::shared_ptr<const TavoCertificate> ejectedCert;
        uint64_t id = 0;
        bool inserted = false;
        bool swapped = false;
        {
            std::lock_guard lock(map_.mutex);
            auto record = map_.readers.find(names[i]);
            // A record erased since the array was built is skipped.
            if (record == map_.readers.end()) {
                continue;
            }
            ReaderState& state = record->second;
            // The next wait starts from this state, so the same change is not reported twice.
            state.lastEventState = e;
            id = readerId(state);
            if (isPnp(names[i])) {
                // Only a change outside the ignored bits, such as a move of the event counter in
                // the high bits, rescans; CHANGED alone does not.
                rescan = rescan || ((e ^ c) & ~kPnpIgnoredBits) != 0;
                continue;
            }
            const bool present = (e & SCARD_STATE_PRESENT) != 0;
            const bool wasPresent = (c & SCARD_STATE_PRESENT) != 0;
            // The event counter moved while a card was in before and after: the card was taken out and
            // one (maybe another) put in between two waits.
            swapped = present && wasPresent && (e >> kStateCountShift) != (c >> kStateCountShift);
            // Nothing watched changed and there was no swap: no rescan and no events for this
            // reader.
            if (((e ^ c) & kReaderWatchedBits) == 0 && !swapped) {
                continue;
            }
            rescan = true;
            if (swapped || !present) {
                // The certificate leaves the record under the lock and is posted after it, so
                // observers run without map_.mutex.
                ejectedCert = std::move(state.certificate);
                state.certificate.reset();
            }
            inserted = swapped || (present && !wasPresent);
        }
        // For a swap, the ejection is posted before the insertion.
        if (ejectedCert) {
            logDebug((swapped ? "Ejection; card swapped in reader: " : "Ejection; card not present for reader: ") +
                     names[i]);
            notifier_.postEjected(id, std::move(ejectedCert));
        }
        if (inserted) {
            notifier_.postInserted(id);
        }
    }
    return rescan;
}

void CardMgrImpl::reestablishContext() {
    releaseContext();
    SCARDCONTEXT context = 0;
    LONG rv = pcsc_.establishContext(&context);
    if (rv != SCARD_S_SUCCESS) {
        FileLogger::log("PC/SC context unavailable for passive wait: " + formatHexCode(rv) + ".", LogLevel::WARNING);
        // context_ stays 0, the next wait fails again and the watcher pauses and retries until
        // PC/SC is back.
        context = 0;
    }
    context_ = context;
}

void CardMgrImpl::rescanReaders() {
    std::vector<std::string> listed;
    LONG rv = pcsc_.listReaders(context_, listed);
    // No reader at all is a list too: the records of the readers that went must go.
    if (rv != SCARD_S_SUCCESS && rv != SCARD_E_NO_READERS_AVAILABLE) {
        // Any other error leaves the records as they are.
        return;
    }
    std::set<std::string> current;
    std::vector<std::pair<uint64_t, std::shared_ptr<const TavoCertificate>>> removed;
    std::vector<std::string> removedNames;
    std::vector<std::string> ignored;
    {
        std::lock_guard lock(map_.mutex);
        for (const std::string& name : listed) {
            if (name.starts_with(kVirtualReaderPrefix) || isPnp(name)) {
                continue;
            }
            // New readers get a record only while the map, plug-and-play record included, has
            // fewer than kMaxReaderStates, so the fixed arrays of the waits hold every record;
            // known readers always stay.
            if (map_.readers.contains(name) || map_.readers.size() < kMaxReaderStates) {
                map_.readers.try_emplace(name);
                current.insert(name);
            } else {
                ignored.push_back(name);
            }
        }
        // Records of readers that are no longer listed are erased, and their certificates are
        // posted as ejected after the lock.
        for (auto it = map_.readers.begin(); it != map_.readers.end();) {
            if (isPnp(it->first) || current.contains(it->first)) {
                ++it;
                continue;
            }
            removedNames.push_back(it->first);
            removed.emplace_back(readerId(it->second), std::move(it->second.certificate));
            it = map_.readers.erase(it);
        }
    }
    for (const std::string& name : ignored) {
        logDebug("Too many readers; not watching reader: " + name);
    }
    for (size_t i = 0; i < removed.size(); ++i) {
        logDebug("Ejection; removed reader: " + removedNames[i]);
        notifier_.postEjected(removed[i].first, std::move(removed[i].second));
    }

    // The names come from a set, so they are in sorted order.
    std::vector<std::string> names(current.begin(), current.end());
    std::array<SCARD_READERSTATE, kMaxReaderStates> states{};
    const DWORD count = static_cast<DWORD>(std::min(names.size(), states.size()));
    for (DWORD i = 0; i < count; ++i) {
        states[i].szReader = names[i].c_str();
    }
    // ATR matching sets ATRMATCH for the readers that hold an eID card.
    pcsc_.locateCardsByAtr(context_, kEidAtrs.data(), kEidAtrs.size(), states.data(), count);
    for (DWORD i = 0; i < count; ++i) {
        // A card the watcher has not yet seen present is announced before it is read.
        postInsertionBeforeTheWait(names[i], states[i].dwEventState);
        if ((states[i].dwEventState & SCARD_STATE_ATRMATCH) != 0) {
            logDebug("Insertion; ATR match for reader: " + names[i]);
            readCard(names[i]);
            continue;
        }
        std::shared_ptr<const TavoCertificate> old;
        uint64_t id = 0;
        {
            std::lock_guard lock(map_.mutex);
            auto record = map_.readers.find(names[i]);
            if (record != map_.readers.end()) {
                old = std::move(record->second.certificate);
                record->second.certificate.reset();
                id = readerId(record->second);
            }
        }
        // A reader that holds no eID card any more, for example after a swap to another card,
        // gives up its certificate as an ejection.
        if (old) {
            logDebug("Ejection; no ATR match for reader: " + names[i]);
            notifier_.postEjected(id, std::move(old));
        }
    }
}

void CardMgrImpl::postInsertionBeforeTheWait(const std::string& name, DWORD seen) {
    // Only a present card whose record has not yet seen it present is announced; for example, a
    // record last seen EMPTY with seen PRESENT posts one insertion and stores PRESENT.
    if ((seen & SCARD_STATE_PRESENT) == 0) {
        return;
    }
    uint64_t id = 0;
    {
        std::lock_guard lock(map_.mutex);
        auto record = map_.readers.find(name);
        if (record == map_.readers.end() || (record->second.lastEventState & SCARD_STATE_PRESENT) != 0) {
            return;
        }
        // The next wait starts from this state, so it does not report the card as new a second time.
        record->second.lastEventState = seen & ~static_cast<DWORD>(SCARD_STATE_ATRMATCH | SCARD_STATE_CHANGED);
        id = readerId(record->second);
    }
    notifier_.postInserted(id);
}

std::optional<DWORD> CardMgrImpl::eventCounter(const std::string& name) {
    SCARD_READERSTATE state{};
    state.szReader = name.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    // A zero timeout with an UNAWARE state returns the reader's state at once; the count is in the
    // bits above kStateCountShift.
    if (pcsc_.getStatusChange(context_, 0, &state, 1) != SCARD_S_SUCCESS) {
        return std::nullopt;
    }
    return state.dwEventState >> kStateCountShift;
}

void CardMgrImpl::readCard(const std::string& name) {
    // The whole read holds the card operation mutex, so signing and unloading the module wait
    // until it is done.
    std::lock_guard operation(cardOperationMutex_);
    uint64_t id = 0;
    try {
        std::vector<std::string> names;
        bool remap = false;
        {
            std::lock_guard lock(map_.mutex);
            for (auto& [readerName, state] : map_.readers) {
                // One record without a slot remaps every record: all slots are cleared and filled
                // from a single getSlots call over all names.
                remap = remap || !state.pkcs11Slot;
                names.push_back(readerName);
            }
            if (remap) {
                for (auto& [readerName, state] : map_.readers) {
                    state.pkcs11Slot.reset();
                }
            }
        }
        if (remap) {
            std::map<std::string, CK_SLOT_ID> slots = pkcs11_.getSlots(names);
            std::lock_guard lock(map_.mutex);
            for (const auto& [readerName, slot] : slots) {
                auto record = map_.readers.find(readerName);
                // Slots of readers erased in the meantime are dropped.
                if (record != map_.readers.end()) {
                    record->second.pkcs11Slot = slot;
                }
            }
        }

        std::optional<CK_SLOT_ID> slot;
        bool pinpadKnown = false;
        {
            std::lock_guard lock(map_.mutex);
            // at() throws when the reader was removed in the meantime, which leads to the catch
            // below.
            const ReaderState& state = map_.readers.at(name);
            id = readerId(state);
            slot = state.pkcs11Slot;
            pinpadKnown = state.pinpadKnown;
        }
        if (!slot) {
            // A reader with no PKCS#11 slot counts as a failed read.
            throw CardErrorException();
        }
        // The PIN pad is asked about once per record and kept while the record lives.
        if (!pinpadKnown) {
            const bool pinpad = pkcs11_.isPinpadSlot(*slot);
            std::lock_guard lock(map_.mutex);
            ReaderState& state = map_.readers.at(name);
            state.hasPinpad = pinpad;
            state.pinpadKnown = true;
        }
        // The card read is the one that the reader's event counter names now: a swap after this is
        // seen by the next wait, one before it is no swap any more.
        const std::optional<DWORD> counter = eventCounter(name);
        std::shared_ptr<const TavoCertificate> cert = pkcs11_.getCertificate(*slot);

        std::shared_ptr<const TavoCertificate> old;
        {
            std::lock_guard lock(map_.mutex);
            ReaderState& state = map_.readers.at(name);
            old = state.certificate;
            if (counter) {
                // The flags stay as they were; only the counter part is replaced with the one read
                // before the certificate.
                state.lastEventState =
                    (state.lastEventState & tavo::platform::kStateFlagsMask) | (*counter << kStateCountShift);
            }
        }
        if (old) {
            // The same certificate again posts nothing.
            if (old->equals(cert)) {
                logDebug("Same certifcate present for reader: " + name);
                return;
            }
            logDebug("Ejecting previous certifcate for reader: " + name);
            // A different certificate posts the old one's ejection before the new one's
            // recognition.
            notifier_.postEjected(id, old);
        }
        logDebug("Got new certifcate for reader: " + name);
        {
            std::lock_guard lock(map_.mutex);
            map_.readers.at(name).certificate = cert;
        }
        notifier_.postRecognized(id, std::move(cert));
    } catch (const std::exception&) {
        // Any failure drops the record's certificate: an ejection when there was one, otherwise a
        // read-failed event.
        FileLogger::log("Couldn't read certificate for reader: " + name, LogLevel::ERROR);
        std::shared_ptr<const TavoCertificate> old;
        {
            std::lock_guard lock(map_.mutex);
            auto record = map_.readers.find(name);
            if (record != map_.readers.end()) {
                id = readerId(record->second);
                old = std::move(record->second.certificate);
                record->second.certificate.reset();
            }
        }
        if (old) {
            notifier_.postEjected(id, std::move(old));
        } else {
            notifier_.postReadFailed(id);
        }
    }
}

// Only records with a certificate count, in map order.
std::vector<std::shared_ptr<const TavoCertificate>> CardMgrImpl::certificates() const {
    std::lock_guard lock(map_.mutex);
    std::vector<std::shared_ptr<const TavoCertificate>> result;
    for (const auto& [name, state] : map_.readers) {
        if (state.certificate) {
            result.push_back(state.certificate);
        }
    }
    return result;
}

int CardMgrImpl::getPinpadState(std::shared_ptr<const TavoCertificate> cert) const {
    std::lock_guard lock(map_.mutex);
    for (const auto& [name, state] : map_.readers) {
        if (state.certificate && state.certificate->equals(cert)) {
            if (!state.pinpadKnown) {
                // A debug build stops here, and a release build answers kNoPinpad.
                wxFAIL_MSG("getPinpadState");
                return kNoPinpad;
            }
            return state.hasPinpad ? kPinpad : kNoPinpad;
        }
    }
    return kNotPresent;
}

bool CardMgrImpl::isPresent(std::shared_ptr<const TavoCertificate> cert) const {
    std::lock_guard lock(map_.mutex);
    return std::any_of(map_.readers.begin(), map_.readers.end(), [&](const auto& record) {
        return record.second.certificate && record.second.certificate->equals(cert);
    });
}

// Looks up the slot of the reader whose certificate equals cert.
CK_SLOT_ID CardMgrImpl::getSlot(const std::shared_ptr<const TavoCertificate>& cert) const {
    std::lock_guard lock(map_.mutex);
    for (const auto& [name, state] : map_.readers) {
        if (state.certificate && state.certificate->equals(cert)) {
            if (!state.pkcs11Slot) {
                wxFAIL_MSG("getSlot");
                return ~CK_SLOT_ID{0};
            }
            return *state.pkcs11Slot;
        }
    }
    // The card was removed.
    throw UserCancelledException();
}

std::string CardMgrImpl::signHash(std::shared_ptr<const TavoCertificate> cert, std::string_view hash,
                                  std::string_view pin) {
    std::lock_guard operation(cardOperationMutex_);
    // The slot lookup and the signature run under the card operation mutex, so a read or stop
    // running at the same time waits for it.
    return pkcs11_.signHash(getSlot(cert), hash, pin);
}

std::string CardMgrImpl::signHashPinpad(std::shared_ptr<const TavoCertificate> cert, std::string_view hash) {
    std::lock_guard operation(cardOperationMutex_);
    return pkcs11_.signHashPinpad(getSlot(cert), hash);
}

void CardMgrImpl::addObserver(CardObserver* observer) { notifier_.addObserver(observer); }

void CardMgrImpl::removeObserver(CardObserver* observer) { notifier_.removeObserver(observer); }

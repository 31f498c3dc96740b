#include "platform/io/Pcsc.h"

#include <PCSC/pcsclite.h>

#include <algorithm>
#include <cstring>
#include <span>

namespace tavo::platform {
namespace {

// pcsc-lite serves an INFINITE wait as waits of 60 s, after each of which it asks the daemon for every
// reader's state again: three wake-ups a minute of a program that only waits for a card. A finite wait
// is one wait, so an INFINITE one is served by waits of a day, one after the other.
constexpr DWORD kLongestSingleWaitMs = 24 * 60 * 60 * 1000;

LONG waitForStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count) {
    if (timeout != INFINITE) {
        return SCardGetStatusChange(context, timeout, states, count);
    }
    for (;;) {
        const LONG rv = SCardGetStatusChange(context, kLongestSingleWaitMs, states, count);
        if (rv != SCARD_E_TIMEOUT) {
            return rv;
        }
    }
}

bool isPnpEntry(const SCARD_READERSTATE& state) {
    return state.szReader != nullptr && std::strcmp(state.szReader, kPnpReaderName) == 0;
}

// Splits the multi-string that SCardListReaders fills in.
std::vector<std::string> splitMultiString(const char* text, DWORD length) {
    std::vector<std::string> names;
    const char* end = text + length;
    while (text < end && *text != '\0') {
        size_t size = strnlen(text, static_cast<size_t>(end - text));
        names.emplace_back(text, size);
        text += size + 1;
    }
    return names;
}

class SystemPcsc final : public Pcsc {
public:
    LONG establishContext(SCARDCONTEXT* context) override {
        return SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, context);
    }

    LONG releaseContext(SCARDCONTEXT context) override { return SCardReleaseContext(context); }

    LONG isValidContext(SCARDCONTEXT context) override { return SCardIsValidContext(context); }

    LONG cancel(SCARDCONTEXT context) override { return SCardCancel(context); }

    LONG listReaders(SCARDCONTEXT context, std::vector<std::string>& names) override {
        names.clear();
        for (;;) {
            DWORD length = 0;
            LONG rv = SCardListReaders(context, nullptr, nullptr, &length);
            if (rv != SCARD_S_SUCCESS) {
                return rv;
            }
            std::vector<char> buffer(length);
            rv = SCardListReaders(context, nullptr, buffer.data(), &length);
            if (rv == SCARD_E_INSUFFICIENT_BUFFER) {
                continue;  // a reader came between the two calls
            }
            if (rv == SCARD_S_SUCCESS) {
                names = splitMultiString(buffer.data(), std::min<DWORD>(length, static_cast<DWORD>(buffer.size())));
            }
            return rv;
        }
    }

    // pcsc-lite marks a change of the reader list on its plug-and-play entry with SCARD_STATE_CHANGED
    // alone, and only for a change during the call: a reader attached between two waits would be
    // missed. The reader count goes into the upper bits here, as the watcher expects, and a count that
    // already differs from the caller's answers at once.
    LONG getStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count) override {
        std::span entries(states, count);
        auto pnp = std::find_if(entries.begin(), entries.end(), isPnpEntry);
        if (pnp == entries.end()) {
            return waitForStatusChange(context, timeout, states, count);
        }
        DWORD readers = 0;
        LONG rv = countReaders(context, readers);
        if (rv != SCARD_S_SUCCESS) {
            return rv;
        }
        if ((pnp->dwCurrentState >> kStateCountShift) != readers) {
            for (SCARD_READERSTATE& entry : entries) {
                entry.dwEventState = entry.dwCurrentState;
            }
            pnp->dwEventState = (readers << kStateCountShift) | SCARD_STATE_CHANGED;
            return SCARD_S_SUCCESS;
        }
        rv = waitForStatusChange(context, timeout, states, count);
        if (rv != SCARD_S_SUCCESS) {
            return rv;
        }
        if (countReaders(context, readers) == SCARD_S_SUCCESS) {
            pnp->dwEventState = (pnp->dwEventState & kStateFlagsMask) | (readers << kStateCountShift);
        }
        return rv;
    }

    // pcsc-lite has no SCardLocateCardsByATR: the states of that moment, compared with the masks.
    LONG locateCardsByAtr(SCARDCONTEXT context, const AtrMask* masks, DWORD maskCount, SCARD_READERSTATE* states,
                          DWORD count) override {
        std::vector<SCARD_READERSTATE> now(states, states + count);
        for (SCARD_READERSTATE& entry : now) {
            entry.dwCurrentState = SCARD_STATE_UNAWARE;
        }
        LONG rv = SCardGetStatusChange(context, 0, now.data(), count);
        if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT) {
            return rv;
        }
        std::span<const AtrMask> maskList(masks, maskCount);
        for (DWORD i = 0; i < count; ++i) {
            SCARD_READERSTATE& entry = states[i];
            entry.dwEventState = now[i].dwEventState & ~static_cast<DWORD>(SCARD_STATE_ATRMATCH);
            entry.cbAtr = now[i].cbAtr;
            std::memcpy(entry.rgbAtr, now[i].rgbAtr, sizeof entry.rgbAtr);
            bool match = (entry.dwEventState & SCARD_STATE_PRESENT) != 0 &&
                         std::any_of(maskList.begin(), maskList.end(),
                                     [&](const AtrMask& mask) { return atrMatches(mask, entry.rgbAtr, entry.cbAtr); });
            if (match) {
                entry.dwEventState |= SCARD_STATE_ATRMATCH;
            }
        }
        return SCARD_S_SUCCESS;
    }

private:
    LONG countReaders(SCARDCONTEXT context, DWORD& readers) {
        std::vector<std::string> names;
        LONG rv = listReaders(context, names);
        if (rv == SCARD_E_NO_READERS_AVAILABLE) {
            rv = SCARD_S_SUCCESS;
        }
        readers = static_cast<DWORD>(names.size());
        return rv;
    }
};

}  // namespace

bool atrMatches(const AtrMask& mask, const BYTE* atr, DWORD atrLength) {
    if (atrLength != mask.cbAtr || atrLength > sizeof mask.rgbAtr) {
        return false;
    }
    for (DWORD i = 0; i < atrLength; ++i) {
        if ((atr[i] & mask.rgbMask[i]) != (mask.rgbAtr[i] & mask.rgbMask[i])) {
            return false;
        }
    }
    return true;
}

Pcsc& systemPcsc() {
    static SystemPcsc pcsc;
    return pcsc;
}

}  // namespace tavo::platform

#pragma once

#include <PCSC/winscard.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::platform {

// The plug-and-play pseudo-reader: a wait that lists it also wakes up when readers come or go.
inline constexpr char kPnpReaderName[] = "\\\\?PnP?\\Notification";

// The PC/SC readers-state word keeps a count in its upper 16 bits: the number of readers for the
// plug-and-play entry, the reader's event counter for a real reader.
inline constexpr DWORD kStateCountShift = 16;
inline constexpr DWORD kStateFlagsMask = 0xFFFF;

// One ATR with the mask of the bits that must match (the SCARD_ATRMASK of WinSCard).
struct AtrMask {
    DWORD cbAtr;
    BYTE rgbAtr[36];
    BYTE rgbMask[36];
};

// Whether an ATR has the mask's length and equals the mask's ATR in every bit the mask keeps.
bool atrMatches(const AtrMask& mask, const BYTE* atr, DWORD atrLength);

// The PC/SC calls of the card watcher, in the form the watcher expects. Reader names are UTF-8.
class Pcsc {
public:
    virtual ~Pcsc() = default;

    // A context of user scope.
    virtual LONG establishContext(SCARDCONTEXT* context) = 0;
    virtual LONG releaseContext(SCARDCONTEXT context) = 0;
    virtual LONG isValidContext(SCARDCONTEXT context) = 0;
    // Ends a getStatusChange that waits on the context, from any thread.
    virtual LONG cancel(SCARDCONTEXT context) = 0;
    // The attached readers of all groups; SCARD_E_NO_READERS_AVAILABLE when there is none.
    virtual LONG listReaders(SCARDCONTEXT context, std::vector<std::string>& names) = 0;
    // Waits until a state differs from its dwCurrentState. The plug-and-play entry reports the number
    // of attached readers in the upper bits of its event state and wakes when that number differs
    // from the one in its current state. An INFINITE wait does not wake the thread until a state
    // changes or the wait is cancelled.
    virtual LONG getStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count) = 0;
    // Fills each entry's event state and ATR at once, with SCARD_STATE_ATRMATCH when the reader holds
    // a card that one of the masks matches.
    virtual LONG locateCardsByAtr(SCARDCONTEXT context, const AtrMask* masks, DWORD maskCount,
                                  SCARD_READERSTATE* states, DWORD count) = 0;
};

// PC/SC of the machine (pcsc-lite).
Pcsc& systemPcsc();

}  // namespace tavo::platform

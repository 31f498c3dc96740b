#pragma once

#include <memory>
#include <string>
#include <string_view>

class TavoCertificate;

// The outcome of one card signature made on a PIN dialog's worker thread. At most one flag is set.
struct CardSignResult {
    bool ok = false;            // the card signed; signature holds the result
    bool pinIncorrect = false;  // the card refused the PIN
    bool pinLocked = false;     // the PIN is blocked
    bool cancelled = false;     // cancelled on the reader, or no reader holds the card any more
    std::string signature;
    std::string errorMessage;  // UTF-8 text of the failure; empty for a cancellation
};

// Signs hash with the card that holds cert, after a login with pin (a view of the caller's secret;
// nothing here copies it). Never throws: every failure is a flag or the text of the result.
CardSignResult signWithCardPin(std::string_view hash, std::string_view pin, std::shared_ptr<const TavoCertificate> cert);

// As signWithCardPin, with the PIN typed on the reader's PIN pad.
CardSignResult signWithCardPinpad(std::string_view hash, std::shared_ptr<const TavoCertificate> cert);

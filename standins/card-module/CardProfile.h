#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavo::standin {

// What the reader's PIN pad does when the module is asked for a login without a PIN.
enum class PinpadAction { EnterPin, EnterWrongPin, Cancel, RemoveCard };

// One software eID card, bound to the PC/SC reader that holds it. The stand-in PKCS#11 module
// offers one slot per profile folder, described by the reader's name.
struct CardProfile {
    std::string reader;
    std::string certificateDer;  // empty: the card has no "Authentication" certificate
    std::string privateKeyPem;   // empty: the card has no "Authentication" key
    std::string pin = "1234";
    int maxTries = 3;
    bool pinpad = false;
    PinpadAction pinpadAction = PinpadAction::EnterPin;
    bool present = true;  // false: the card was taken out of the reader
    // A slow card: reading the certificate takes this long, and the module creates the file
    // "reading" in the profile folder when such a read starts.
    int readDelayMs = 0;
};

// The folder holding the profile folders: $TAVO_CARD_PROFILES.
std::filesystem::path cardProfileRoot();

// A profile folder: "card.conf" (reader, pin, max_tries, pinpad, pinpad_action, present, read_delay_ms
// as key=value lines), "cert.der", "key.pem" and "tries-left" (the retry counter, kept across module reloads as a
// card keeps it). Writing resets the retry counter to maxTries.
void writeCardProfile(const std::filesystem::path& folder, const CardProfile& profile);
// The profile of a folder; nothing when the folder holds no readable "card.conf".
std::optional<CardProfile> readCardProfile(const std::filesystem::path& folder);

int triesLeft(const std::filesystem::path& folder);
void setTriesLeft(const std::filesystem::path& folder, int tries);
// Marks the card as taken out (or put back) without touching the rest of the profile.
void setPresent(const std::filesystem::path& folder, bool present);

}  // namespace tavo::standin

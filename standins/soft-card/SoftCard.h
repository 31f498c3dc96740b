#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tavo::standin {

// vpcd's first port on 127.0.0.1; the reader "Virtual PCD 00 00" listens there, "... 00 01" on the next.
inline constexpr uint16_t kVpcdFirstPort = 35963;

// The ATR of the eID card (the 20-byte form) and one that no eID mask matches.
std::vector<uint8_t> eidAtr();
std::vector<uint8_t> otherAtr();

// A card put into a vpcd reader: it connects to the reader's port and answers the power and ATR
// requests (APDUs get "instruction not supported"). Removing it closes the connection.
class SoftCard {
public:
    // Inserts the card; throws std::runtime_error when vpcd does not accept the connection.
    SoftCard(uint16_t port, std::vector<uint8_t> atr);
    // Removes the card.
    ~SoftCard();
    SoftCard(const SoftCard&) = delete;
    SoftCard& operator=(const SoftCard&) = delete;

    // Whether vpcd has asked for the ATR since the card was inserted (the reader has seen the card).
    bool atrRead() const { return atrRead_; }

private:
    void serve();

    std::vector<uint8_t> atr_;
    int socket_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> atrRead_{false};
    std::thread thread_;
};

}  // namespace tavo::standin

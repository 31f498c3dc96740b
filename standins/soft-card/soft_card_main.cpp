// Puts a software card into a vpcd reader until the program is ended (Ctrl+C):
//   tavo-soft-card [port] [eid|other]
// It says "card inserted" only once the reader has read the card's ATR: vpcd takes one card per reader,
// and a connection it has not taken yet is no card in the reader.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "standins/soft-card/SoftCard.h"

int main(int argc, char** argv) {
    const uint16_t port = argc > 1 ? static_cast<uint16_t>(std::stoi(argv[1])) : tavo::standin::kVpcdFirstPort;
    const bool eid = argc < 3 || std::string(argv[2]) != "other";
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        tavo::standin::SoftCard card(port, eid ? tavo::standin::eidAtr() : tavo::standin::otherAtr());
        std::cout << "connected to vpcd on port " << port << "; waiting for the reader to read the card" << std::endl;
        // vpcd tells a card's arrival by no other means than asking for its ATR.
        const timespec pause{0, 20'000'000};
        while (!card.atrRead()) {
            if (sigtimedwait(&signals, nullptr, &pause) > 0) {
                std::cout << "ended before the reader read the card" << std::endl;
                return EXIT_SUCCESS;
            }
        }
        std::cout << "card inserted on port " << port << "; Ctrl+C removes it" << std::endl;
        int signal = 0;
        sigwait(&signals, &signal);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

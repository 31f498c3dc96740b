// Puts a software card into a vpcd reader until the program is ended (Ctrl+C):
//   tavo-soft-card [port] [eid|other]
#include <csignal>
#include <cstdlib>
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
        std::cout << "card inserted on port " << port << "; Ctrl+C removes it" << std::endl;
        int signal = 0;
        sigwait(&signals, &signal);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

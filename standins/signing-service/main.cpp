// The stand-in signing service with its whole world, as a program for running the application against
// it by hand:
//   tavo-signing-service [--port N] [--dir FOLDER] [--accounts FILE] [--wallet-by-hand]
// prints the host to use as /backend_environment/url, the CA file to export as SSL_CERT_FILE and the
// folder of the national eID CA that must issue the card profiles' certificates (made there when
// missing), then serves until it receives SIGINT or SIGTERM. With --accounts the accounts are kept in
// FILE from one run to the next. With --wallet-by-hand the wallet app confirms nothing by itself: each
// SIGUSR1 confirms the wallet sessions open at that moment.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

#include "standins/signing-service/ServiceWorld.h"
#include "standins/signing-service/SigningService.h"
#include "tests/support/EidCa.h"

int main(int argc, char** argv) {
    tavo::standin::SigningService::Options options;
    options.directory = std::filesystem::temp_directory_path() / "tavo-signing-service";
    tavo::standin::ServiceWorld::Options worldOptions;
    bool walletByHand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (argument == "--dir" && i + 1 < argc) {
            options.directory = argv[++i];
        } else if (argument == "--accounts" && i + 1 < argc) {
            worldOptions.accountsFile = argv[++i];
        } else if (argument == "--wallet-by-hand") {
            walletByHand = true;
        } else {
            std::cerr << "usage: " << argv[0] << " [--port N] [--dir FOLDER] [--accounts FILE] [--wallet-by-hand]\n";
            return 2;
        }
    }
    sigset_t handledSignals;
    sigemptyset(&handledSignals);
    sigaddset(&handledSignals, SIGINT);
    sigaddset(&handledSignals, SIGTERM);
    sigaddset(&handledSignals, SIGUSR1);
    // Blocked before the server's threads start, so only sigwait below receives them.
    pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);
    try {
        tavo::standin::SigningService service(options);
        tavo::standin::ServiceWorld world(service, worldOptions);
        if (walletByHand) {
            tavo::standin::ServiceWorld::WalletProgress progress;
            progress.scanPendingPolls = std::numeric_limits<int>::max();
            progress.authenticationPendingPolls = 0;
            world.setWalletProgress(progress);
        }
        std::cout << "host " << service.host() << "\nSSL_CERT_FILE " << service.caFile().string() << "\neID CA "
                  << tavo::test::eidCaFolder().string() << std::endl;
        int received = 0;
        while (sigwait(&handledSignals, &received) == 0 && received == SIGUSR1) {
            world.confirmWallet();
            std::cout << "wallet confirmed" << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}

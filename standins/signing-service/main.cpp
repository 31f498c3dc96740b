// The stand-in signing service with its whole world, as a program for running the application against
// it by hand:
//   tavo-signing-service [--port N] [--dir FOLDER]
// prints the host to use as /backend_environment/url, the CA file to export as SSL_CERT_FILE and the
// folder of the national eID CA that must issue the card profiles' certificates (made there when
// missing), then serves until it receives SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "standins/signing-service/ServiceWorld.h"
#include "standins/signing-service/SigningService.h"
#include "tests/support/EidCa.h"

int main(int argc, char** argv) {
    tavo::standin::SigningService::Options options;
    options.directory = std::filesystem::temp_directory_path() / "tavo-signing-service";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (argument == "--dir" && i + 1 < argc) {
            options.directory = argv[++i];
        } else {
            std::cerr << "usage: " << argv[0] << " [--port N] [--dir FOLDER]\n";
            return 2;
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the server's threads start, so only sigwait below receives them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        tavo::standin::SigningService service(options);
        tavo::standin::ServiceWorld world(service);
        std::cout << "host " << service.host() << "\nSSL_CERT_FILE " << service.caFile().string() << "\neID CA "
                  << tavo::test::eidCaFolder().string() << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}

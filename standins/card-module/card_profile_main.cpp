// Writes the profile of a software eID card for a local run, its authentication certificate issued by
// the world's national eID CA (made when missing):
//   tavo-card-profile FOLDER READER [GIVEN-NAME SURNAME NATIONAL-NUMBER]
// FOLDER is a profile folder under $TAVO_CARD_PROFILES; READER the PC/SC reader that holds the card.
// The holder is Ann Smith (90010112345) unless named.
#include <chrono>
#include <exception>
#include <iostream>
#include <string>

#include "standins/card-module/CardProfile.h"
#include "tests/support/CertFactory.h"
#include "tests/support/EidCa.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) {
        std::cerr << "usage: tavo-card-profile FOLDER READER [GIVEN-NAME SURNAME NATIONAL-NUMBER]\n";
        return 2;
    }
    const std::string givenName = argc == 6 ? argv[3] : "Ann";
    const std::string surname = argc == 6 ? argv[4] : "Smith";
    const std::string number = argc == 6 ? argv[5] : "90010112345";
    try {
        const tavo::test::TestCert card = tavo::test::CertBuilder()
                                              .key(tavo::test::KeyType::P256)
                                              .commonName(givenName + " " + surname + " (Authentication)")
                                              .givenName(givenName)
                                              .surname(surname)
                                              .serialNumber(number)
                                              .validFor(std::chrono::days(365))
                                              .issuedBy(tavo::test::eidCa())
                                              .build();
        tavo::standin::CardProfile profile;
        profile.reader = argv[2];
        profile.certificateDer = card.der();
        profile.privateKeyPem = card.key().privatePem();
        tavo::standin::writeCardProfile(argv[1], profile);
        std::cout << "card of " << givenName << " " << surname << " (" << number << ") for " << profile.reader
                  << ", PIN " << profile.pin << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "tavo-card-profile: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

#pragma once

#include <filesystem>

#include "tests/support/CertFactory.h"

namespace tavo::test {

// The national eID CA of the test world. It issues the authentication certificates of the software
// eID cards (the tests' cards and the certificates of the stand-in card module's profiles), and the
// stand-in signing service accepts a card sign-in only with a certificate that chains to it.
//
// All parties of one world share it through one folder: the service, in process or as the program
// tavo-signing-service, and whoever writes card profiles read the same two files, and the first that
// needs the CA makes it. The folder holds "ca.pem" (the CA certificate) and "ca-key.pem" (its key,
// readable by the user only). It is $XDG_DATA_HOME/tavo-world/eid-ca (~/.local/share when unset):
// each test, with its fresh XDG_DATA_HOME, has a CA of its own, and a person's local runs keep theirs.
std::filesystem::path eidCaFolder();

// The CA kept in `folder`, made there when the folder does not exist yet (safe when processes race).
// Throws std::runtime_error when the folder exists without a readable CA.
TestCert eidCa(const std::filesystem::path& folder = eidCaFolder());

}  // namespace tavo::test

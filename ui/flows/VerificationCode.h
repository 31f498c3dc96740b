#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/SignHashData.h"

// The short code that the wallet dialog and the phone both show for the documents being signed, so
// that the user can check that the app signs the same hashes: four Crockford Base32 symbols, a hyphen,
// four more ("0410-6105").

// The code of the first five bytes of `bytes` (zero-extended when shorter); empty input has no code.
std::string makeVerificationCode(std::string_view bytes);

// The code of the SHA-256 digest of the hashes sorted byte-wise and concatenated, so that the order
// in which the documents are listed does not matter.
std::string makeVerificationCodeForHashes(std::vector<SignHashData> documents);

// The code the dialog shows: none for no documents, the hash's own code for one, else the code of all.
std::string verificationCodeOf(const std::vector<SignHashData>& documents);

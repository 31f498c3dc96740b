#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "backend/SignHashData.h"

// The signing certificate of a signed-in user and the signing of document hashes at the service.

struct SignatureInfo {
    unsigned maxSignatures = 0;
    std::string signingCertificate;             // DER
    std::vector<std::string> certificateChain;  // DER: the issuing CA, then the root
};

struct EidConsentData {
    std::string consentSessionId;
    std::string hashToSign;     // to sign with the card's key
    std::string hashAlgorithm;  // the service's name of the algorithm of hashToSign
};

struct WalletConsentData {
    std::string consentSessionId;
    std::string pollSessionId;  // polled with poll_wallet until the user confirmed in the app
};

SignatureInfo get_signature_info(std::string_view authSessionId);

// Asks the service to prepare the consent to sign `hashes`. The hashes must all have the length of one
// of SHA-256, SHA-384 or SHA-512 (the algorithm told to the service for the whole batch); an empty
// batch, another length or a batch of mixed lengths throws InternalErrorException before anything
// is sent.
boost::json::object get_consent_data_response(std::string_view authSessionId, const std::vector<SignHashData>& hashes);
EidConsentData get_consent_data_eid(std::string_view authSessionId, const std::vector<SignHashData>& hashes);
WalletConsentData get_consent_data_wallet(std::string_view authSessionId, const std::vector<SignHashData>& hashes);

// Confirms the consent with the card (its DER authentication certificate and its signature of
// hashToSign) or with the wallet (its poll session once AUTHENTICATED) and returns one signature per
// hash, in order. `hashCount` is the number of hashes consented to: a reply with another number of
// signatures is a server error. Throws InternalErrorException when no confirmation is given.
std::vector<std::string> consent_and_sign_hashes(std::string_view consentSessionId,
                                                 std::string_view authenticationCertificate, std::string_view signature,
                                                 std::string_view pollSessionId, std::size_t hashCount);

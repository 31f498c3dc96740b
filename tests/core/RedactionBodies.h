#pragma once

// Bodies of the shapes that the transport logs most: an account-status reply, a consent request of many
// hashes and a large batch of certificates. Shared by the redaction tests and its benchmark.

#include <cstddef>
#include <string>

namespace tavo::test {

// A base64-looking text of the given length, different for each seed. Not periodic: Boost.JSON
// turns slow on some periodic texts, which would flatter the comparison.
inline std::string base64Text(size_t length, int seed) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(length, 'A');
    unsigned state = 2463534242u + static_cast<unsigned>(seed) * 2654435761u;
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = kAlphabet[state % 64];
    }
    return text;
}

inline std::string accountStatusReply() {
    return R"({"status":"ACTIVE","firstName":"Jan","lastName":"Peeters","rrnr":"85073100123","canSign":true,)"
           R"("reason":{"code":"OK","descriptions":{"nl":"In orde","fr":"En ordre","de":"In Ordnung","en":"Fine"}},)"
           R"("certificateStatus":"VALID","validUntil":"2027-12-14T13:00:00+0100"})";
}

inline std::string consentRequest(int hashes) {
    std::string body = R"({"clientData":{"clientId":"vantu","version":"1.4.2"},"authSessionId":"6f0c2d9a-51e2",)"
                       R"("hashAlgorithmOID":"2.16.840.1.101.3.4.2.1","hashesToSign":[)";
    for (int i = 0; i < hashes; ++i) {
        if (i > 0) {
            body += ',';
        }
        body += R"({"label":"document )" + std::to_string(i) + R"(.pdf","hash":")" + base64Text(44, i) + "\"}";
    }
    return body + "]}";
}

// About 1 MiB of signing-certificate replies: certificates and chains in base64.
inline std::string certificates(size_t size) {
    std::string body = "[";
    for (int i = 0; body.size() < size; ++i) {
        if (i > 0) {
            body += ',';
        }
        body += R"({"maxSignatures":50,"signingCertificate":")" + base64Text(1600, i) + R"(","certificateChain":[")" +
                base64Text(1400, i + 1) + R"(",")" + base64Text(1500, i + 2) + R"("],"authenticationCertificate":")" +
                base64Text(1500, i + 3) + "\"}";
    }
    return body + "]";
}

}  // namespace tavo::test

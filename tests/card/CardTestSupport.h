/*
 * Helpers for the card tests. verifiesWith checks a card signature against a DER certificate with
 * OpenSSL, and eventually polls a predicate until a time limit. hashOfSize builds a fixed
 * digest-sized byte string. CardProfiles writes card-module profiles under the test home, and
 * SoftHsmToken builds a SoftHSM2 token by running softhsm2-util and pkcs11-tool through run. Both
 * set process environment variables, so they affect all code run later in the same process.
 */
#pragma once

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "standins/card-module/CardProfile.h"
#include "tests/support/CertFactory.h"
#include "tests/support/EidCa.h"
#include "tests/support/TestHome.h"

namespace tavo::test {

// Whether signature is the card's signature of the raw digest: RSA PKCS#1 v1.5 over the DigestInfo,
// or DER ECDSA, checked with the certificate's public key.
inline bool verifiesWith(const std::string& certDer, const std::string& hash, const std::string& signature) {
    // d2i_X509 advances p. A certificate that does not parse makes the check false rather than
    // throwing.
    const auto* p = reinterpret_cast<const unsigned char*>(certDer.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(certDer.size())),
                                                     X509_free);
    if (!cert) {
        return false;
    }
    // The key is borrowed from the certificate and is freed with it.
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) {
        return false;
    }
    // For RSA, the digest algorithm makes the verify compare against a PKCS#1 v1.5 DigestInfo.
    // Other keys, such as ECDSA, verify the raw digest.
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        // The digest length chooses the algorithm: 20 gives SHA-1, 32 SHA-256, 48 SHA-384, and any
        // other length SHA-512.
        const EVP_MD* md = hash.size() == 20   ? EVP_sha1()
                           : hash.size() == 32 ? EVP_sha256()
                           : hash.size() == 48 ? EVP_sha384()
                                               : EVP_sha512();
        if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
            EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0) {
            return false;
        }
    }
    // Only 1 means the signature matches; 0 is a mismatch and a negative value is an error.
    return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                           reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1;
}

// Polls pred until it holds or the limit has passed.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // pred runs before the deadline is checked, so a condition that already holds returns at once,
    // and pred runs at least once even with a zero limit.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::string hashOfSize(size_t size, char seed = 'h') {
    std::string hash(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // Byte i is seed + 7 * i, truncated to char. With 'h' (104) the bytes run 104, 111, 118,
        // and the same size always gives the same digest.
        hash[i] = static_cast<char>(seed + i * 7);
    }
    return hash;
}

// Card profiles for the stand-in module in the test's home, with the module pointed at them.
class CardProfiles {
public:
    explicit CardProfiles(std::filesystem::path root = testHome() / "cards") : root_(std::move(root)) {
        // create_directories is a no-op when the folder exists. Both variables are overwritten, so
        // the last CardProfiles built decides which profiles are used.
        std::filesystem::create_directories(root_);
        ::setenv("TAVO_CARD_PROFILES", root_.c_str(), 1);
        ::setenv("TAVO_PKCS11_MODULE", TAVO_STANDIN_CARD_MODULE, 1);
    }

    // A card with a fresh certificate (issued by the world's eID CA) and key of the given type in the
    // reader; returns the certificate.
    TestCert add(const std::string& folder, const std::string& reader, KeyType keyType = KeyType::P256,
                 standin::CardProfile profile = {}) {
        // Each call issues a fresh certificate and key, so adding to an existing folder replaces
        // that card with a new one.
        TestCert cert = CertBuilder().key(keyType).commonName("Ann Smith (Authentication)").issuedBy(eidCa()).build();
        // The profile is taken by value, so these overwrites leave the caller's copy unchanged.
        profile.reader = reader;
        profile.certificateDer = cert.der();
        profile.privateKeyPem = cert.key().privatePem();
        standin::writeCardProfile(root_ / folder, profile);
        return cert;
    }

    void write(const std::string& folder, const standin::CardProfile& profile) {
        standin::writeCardProfile(root_ / folder, profile);
    }

    std::filesystem::path folder(const std::string& name) const { return root_ / name; }

private:
    std::filesystem::path root_;
};

// Runs a command (an argument vector, no shell) and returns its standard output; throws when it fails.
inline std::string run(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& arg : args) {
        std::string quoted = "'";
        for (char c : arg) {
            // Each argument is single-quoted, and an embedded quote becomes '\'' (close, escaped
            // quote, reopen). For example, it's becomes 'it'\''s'.
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        command += quoted + "' ";
    }
    // Standard error is merged into the captured output, so a failure message includes the tool's
    // complaint.
    command += "2>&1";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + args.front());
    }
    std::string output;
    std::array<char, 512> buffer;
    // Reads until fread returns 0 at the end of the output.
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        output.append(buffer.data(), n);
    }
    // The pipe is released before pclose so the unique_ptr does not close it a second time. Any
    // non-zero status throws with the output.
    int status = pclose(pipe.release());
    if (status != 0) {
        throw std::runtime_error(args.front() + " failed: " + output);
    }
    return output;
}

inline constexpr char kSoftHsmModule[] = "/usr/lib/softhsm/libsofthsm2.so";

// A SoftHSM2 token in a temporary SOFTHSM2_CONF, with an "Authentication" certificate and key.
class SoftHsmToken {
public:
    explicit SoftHsmToken(KeyType keyType, bool withCertificate = true, bool withKey = true,
                          const std::filesystem::path& dir = testHome() / "softhsm")
        : cert_(CertBuilder().key(keyType).commonName("Soft Token (Authentication)").build()) {
        std::filesystem::create_directories(dir / "tokens");
        const std::filesystem::path conf = dir / "softhsm2.conf";
        writeFile(conf, "directories.tokendir = " + (dir / "tokens").string() + "\nobjectstore.backend = file\n");
        ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
        std::string out =
            run({"softhsm2-util", "--init-token", "--free", "--label", "eid", "--pin", pin(), "--so-pin", "87654321"});
        const std::string marker = "reassigned to slot ";
        size_t at = out.find(marker);
        if (at == std::string::npos) {
            throw std::runtime_error("softhsm2-util: " + out);
        }
        // stoul reads the digits right after the marker and stops at the first non-digit.
        slot_ = std::stoul(out.substr(at + marker.size()));
        if (withKey) {
            writeFile(dir / "key.pem", cert_.key().privatePem());
            // The key and the certificate share label "Authentication" and id 01, which pairs them
            // on the token.
            run({"softhsm2-util", "--import", (dir / "key.pem").string(), "--token", "eid", "--label", "Authentication",
                 "--id", "01", "--pin", pin()});
        }
        if (withCertificate) {
            writeFile(dir / "cert.der", cert_.der());
            run({"pkcs11-tool", "--module", kSoftHsmModule, "--token-label", "eid", "--login", "--pin", pin(),
                 "--write-object", (dir / "cert.der").string(), "--type", "cert", "--label", "Authentication", "--id",
                 "01"});
        }
    }

    static std::string pin() { return "123456"; }
    unsigned long slot() const { return slot_; }
    // The reader name the token's slot description stands for.
    std::string description() const {
        char text[64];
        // The slot is written in hex; slot 5 gives "SoftHSM slot ID 0x5".
        std::snprintf(text, sizeof text, "SoftHSM slot ID 0x%lx", slot_);
        return text;
    }
    const TestCert& cert() const { return cert_; }

private:
    static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
        std::unique_ptr<FILE, decltype(&fclose)> f(fopen(path.c_str(), "wb"), fclose);
        // Throws when the file cannot be opened or when fewer bytes are written than given.
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }

    TestCert cert_;
    unsigned long slot_ = 0;
};

}  // namespace tavo::test

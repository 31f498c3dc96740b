#pragma once

#include <p11-kit/pkcs11.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TavoCertificate;

// The program's use of the card's PKCS#11 module: loading it, mapping readers to slots, the PIN pad
// test, the authentication certificate and signing with the authentication key. Failures are the
// card exceptions of the error model with the detail code of the failed step (6000 to 6007). Not
// thread-safe: the card manager serialises the calls.
class Pkcs11Mgr {
public:
    // The module of the program, loaded from platform::pkcs11ModulePath().
    static Pkcs11Mgr& instance();

    Pkcs11Mgr(const Pkcs11Mgr&) = delete;
    Pkcs11Mgr& operator=(const Pkcs11Mgr&) = delete;

    // Loads and initialises the module; false (logged) when that fails.
    virtual bool load() = 0;
    // Finalises and unloads the module. Shut-down calls it once no card operation can run, before the
    // process exit destroys the module's own static objects.
    virtual void unload() = 0;
    // Reloads the module and maps each reader name to the slot whose description is that name (or,
    // when none is, begins with it). Names without a slot are absent.
    virtual std::map<std::string, CK_SLOT_ID> getSlots(const std::vector<std::string>& readerNames) = 0;
    // Whether the slot's token has a protected authentication path (a PIN pad).
    virtual bool isPinpadSlot(CK_SLOT_ID slot) = 0;
    // The token's certificate labelled "Authentication".
    virtual std::shared_ptr<const TavoCertificate> getCertificate(CK_SLOT_ID slot) = 0;
    // Logs in with pin and signs the raw digest hash with the key labelled "Authentication": an RSA
    // PKCS#1 v1.5 signature, or a DER ECDSA signature for an elliptic-curve key.
    virtual std::string signHash(CK_SLOT_ID slot, std::string_view hash, std::string_view pin) = 0;
    // As signHash, with the PIN typed on the reader's PIN pad.
    virtual std::string signHashPinpad(CK_SLOT_ID slot, std::string_view hash) = 0;

protected:
    Pkcs11Mgr() = default;
    ~Pkcs11Mgr() = default;
};

/*
 * Drives a PKCS#11 module, loaded from a shared library, to find the slots of named readers, read
 * a slot's authentication certificate and sign a hash with the matching private key. load obtains
 * the function list and initialises the module with OS locking. module() hands that list out only
 * while initialized_ is set, so every operation throws detail code 6000 otherwise. getSlots
 * unloads and reloads the module before each listing. Certificate reads and signatures each open a
 * session on the slot and close all of the slot's sessions on every way out. All failures are
 * logged and turned by throw_card_error into cancellation, PIN or card-error exceptions.
 */
#include "card/Pkcs11MgrImpl.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "card/TavoCertificate.h"
#include "card/signature_encoding.h"
#include "core/FileLogger.h"
#include "core/TavoException.h"
#include "platform/system/SharedLibrary.h"

namespace {

// Detail codes of the failed step.
constexpr int32_t kModuleLoad = 6000;
constexpr int32_t kOpenSession = 6001;
constexpr int32_t kReadCertificate = 6002;
constexpr int32_t kListSlots = 6003;
constexpr int32_t kTokenInfo = 6004;
constexpr int32_t kFindKey = 6005;
constexpr int32_t kLogin = 6006;
constexpr int32_t kSign = 6007;

constexpr char kCardError[] = "Card error";
constexpr char kAuthLabel[] = "Authentication";
// sizeof counts the terminating NUL, which a PKCS#11 label does not hold: "Authentication" gives
// sizeof 15, so 14 bytes are matched.
constexpr CK_ULONG kAuthLabelLength = sizeof kAuthLabel - 1;

// Runs a clean-up call on every way out of a scope; its failure is not reported.
template <typename F>
class ScopeGuard {
public:
    explicit ScopeGuard(F f) : f_(std::move(f)) {}
    // Runs on normal exit and during unwinding alike. Copies are deleted so the call runs exactly
    // once.
    ~ScopeGuard() { f_(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    F f_;
};

// A copy of a secret that is wiped when it goes.
class SecretCopy {
public:
    explicit SecretCopy(std::string_view secret) : bytes_(secret.begin(), secret.end()) {}
    // OPENSSL_cleanse overwrites the bytes in a way the compiler may not drop, so the PIN does not
    // linger in freed memory.
    ~SecretCopy() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    SecretCopy(const SecretCopy&) = delete;
    SecretCopy& operator=(const SecretCopy&) = delete;

    CK_UTF8CHAR* data() { return bytes_.data(); }
    CK_ULONG size() const { return bytes_.size(); }

private:
    std::vector<CK_UTF8CHAR> bytes_;
};

void logError(const std::string& text) { FileLogger::log(text, LogLevel::ERROR); }

// Device removal is treated as a cancellation, like a cancelled function. Incorrect and locked
// PINs get their own exceptions with empty text. Every other code, CKR_OK included, becomes
// CardErrorException with the step's detail code.
[[noreturn]] void throw_card_error(CK_RV rv, const wxString& message, int32_t detailCode) {
    switch (rv) {
        case CKR_DEVICE_REMOVED:
        case CKR_FUNCTION_CANCELED:
            throw UserCancelledException(message);
        case CKR_PIN_INCORRECT:
            throw CardPinIncorrectException("");
        case CKR_PIN_LOCKED:
            throw CardPinLockedException("");
        default:
            throw CardErrorException(message, detailCode);
    }
}

[[noreturn]] void fail(const std::string& logLine, CK_RV rv, int32_t detailCode) {
    logError(logLine);
    throw_card_error(rv, kCardError, detailCode);
}

CK_SESSION_HANDLE get_session(CK_FUNCTION_LIST& p11, CK_SLOT_ID slot) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_RV rv = p11.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    // A module that reports CKR_OK but hands back no handle is still treated as a failure. With rv
    // CKR_OK this reaches the default case, so it throws code 6001.
    if (rv != CKR_OK || session == CK_INVALID_HANDLE) {
        fail("get_session: C_OpenSession failed on slot " + std::to_string(slot) + ": " + formatHexCode(rv), rv,
             kOpenSession);
    }
    return session;
}

std::shared_ptr<const TavoCertificate> read_cert(CK_FUNCTION_LIST& p11, CK_SESSION_HANDLE session) {
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    CK_BBOOL onToken = CK_TRUE;
    // Matches only an X.509 certificate stored on the token under the authentication label.
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &objectClass, sizeof objectClass},
        {CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType},
        {CKA_TOKEN, &onToken, sizeof onToken},
        {CKA_LABEL, const_cast<char*>(kAuthLabel), kAuthLabelLength},
    };
    CK_RV rv = p11.C_FindObjectsInit(session, search, std::size(search));
    if (rv != CKR_OK) {
        fail("C_FindObjectsInit failed: " + formatHexCode(rv), rv, kReadCertificate);
    }
    // A session allows one active search at a time, so the guard ends it on every exit, including
    // the throws below.
    ScopeGuard findFinal([&] { p11.C_FindObjectsFinal(session); });

    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    rv = p11.C_FindObjects(session, &object, 1, &found);
    // Only the first match is read. A search with no match returns CKR_OK, so it ends as
    // CardErrorException 6002.
    if (rv != CKR_OK || found == 0) {
        fail("C_FindObjects failed: " + formatHexCode(rv), rv, kReadCertificate);
    }
    // Two-call pattern: with a null pValue the module only reports the length, and the second call
    // fills a buffer of that size.
    CK_ATTRIBUTE value = {CKA_VALUE, nullptr, 0};
    rv = p11.C_GetAttributeValue(session, object, &value, 1);
    if (rv != CKR_OK) {
        fail("C_GetAttributeValue (size) failed: " + formatHexCode(rv), rv, kReadCertificate);
    }
    std::string der(value.ulValueLen, '\0');
    value.pValue = der.data();
    rv = p11.C_GetAttributeValue(session, object, &value, 1);
    if (rv != CKR_OK) {
        fail("C_GetAttributeValue (data) failed: " + formatHexCode(rv), rv, kReadCertificate);
    }
    // min only ever shrinks the buffer, for when the second call reports fewer bytes than the
    // first.
    der.resize(std::min<size_t>(value.ulValueLen, der.size()));
    // The card certificate comes with no CA chain and no signature limit (UINT32_MAX).
    return TavoCertificate::create(der, UINT32_MAX, {}, {});
}

CK_OBJECT_HANDLE get_auth_key(CK_FUNCTION_LIST& p11, CK_SESSION_HANDLE session) {
    CK_OBJECT_CLASS objectClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &objectClass, sizeof objectClass},
        {CKA_LABEL, const_cast<char*>(kAuthLabel), kAuthLabelLength},
    };
    CK_RV rv = p11.C_FindObjectsInit(session, search, std::size(search));
    if (rv != CKR_OK) {
        fail("C_FindObjectsInit failed in get_auth_key: " + formatHexCode(rv), rv, kFindKey);
    }
    // Two handles asked for, so that a second key with the label is seen.
    CK_OBJECT_HANDLE keys[2] = {CK_INVALID_HANDLE, CK_INVALID_HANDLE};
    CK_ULONG found = 0;
    rv = p11.C_FindObjects(session, keys, std::size(keys), &found);
    // The search is ended before rv is checked, so it is closed on the failure path too.
    p11.C_FindObjectsFinal(session);
    if (rv != CKR_OK) {
        fail("C_FindObjects failed in get_auth_key: " + formatHexCode(rv), rv, kFindKey);
    }
    // Exactly one key is required: 0 found or 2 found both give code 6005.
    if (found != 1) {
        logError("Zero or multiple private keys");
        throw CardErrorException(kCardError, kFindKey);
    }
    return keys[0];
}

// The session must already be logged in, which signAfterLogin does. The key type picks the
// mechanism. EC signs the raw hash with CKM_ECDSA. RSA signs with CKM_RSA_PKCS over the DigestInfo
// built by makeDigestInfo, which is empty for an unsupported hash size. Any other key type is
// rejected with code 6007.
std::string signHashWithPin(CK_FUNCTION_LIST& p11, CK_SESSION_HANDLE session, std::string_view hash) {
    const CK_OBJECT_HANDLE key = get_auth_key(p11, session);
    CK_KEY_TYPE keyType = 0;
    CK_ATTRIBUTE typeAttribute = {CKA_KEY_TYPE, &keyType, sizeof keyType};
    CK_RV rv = p11.C_GetAttributeValue(session, key, &typeAttribute, 1);
    if (rv != CKR_OK) {
        fail("C_GetAttributeValue(CKA_KEY_TYPE) failed: " + formatHexCode(rv), rv, kSign);
    }
    CK_MECHANISM mechanism = {CKM_ECDSA, nullptr, 0};
    std::string data;
    if (keyType == CKK_EC) {
        data.assign(hash);
    } else if (keyType == CKK_RSA) {
        mechanism.mechanism = CKM_RSA_PKCS;
        data = makeDigestInfo(hash);
        if (data.empty()) {
            logError("sign_hash_ll: invalid hash size " + std::to_string(hash.size()));
            throw CardErrorException(kCardError, kSign);
        }
    } else {
        logError("signHashWithPin: unsupported key type " + formatHexCode(keyType));
        throw CardErrorException(kCardError, kSign);
    }
    rv = p11.C_SignInit(session, &mechanism, key);
    if (rv != CKR_OK) {
        fail("C_SignInit failed: " + formatHexCode(rv), rv, kSign);
    }
    auto* input = reinterpret_cast<CK_BYTE*>(data.data());
    CK_ULONG length = 0;
    // The first C_Sign, with a null output, only reports the signature length and leaves the
    // operation active, so the second call signs the same input.
    rv = p11.C_Sign(session, input, data.size(), nullptr, &length);
    if (rv != CKR_OK || length == 0) {
        fail("C_Sign (length) failed: " + formatHexCode(rv), rv, kSign);
    }
    std::string signature(length, '\0');
    rv = p11.C_Sign(session, input, data.size(), reinterpret_cast<CK_BYTE*>(signature.data()), &length);
    if (rv != CKR_OK) {
        fail("C_Sign failed: " + formatHexCode(rv), rv, kSign);
    }
    // Keeps only the bytes the module reported writing, never more than the buffer.
    signature.resize(std::min<size_t>(length, signature.size()));
    if (keyType != CKK_EC) {
        return signature;
    }
    // CKM_ECDSA returns r and s concatenated, and they are re-encoded here as a DER signature. An
    // empty result means the encoding failed.
    std::string der = ecdsaRawToDer(signature);
    if (der.empty()) {
        logError("signHashWithPin: failed to DER-encode ECDSA signature");
        throw CardErrorException(kCardError, kSign);
    }
    return der;
}

// How a slot description names a reader: the description is blank-padded and may carry more after
// the reader's name.
enum class SlotMatch { None, Prefix, Exact };

// Example: for a blank-padded description "R 01", reader "R" is a Prefix match and reader "R 01"
// an Exact one. Only trailing blanks are dropped before the equality test.
SlotMatch matchDescription(std::string_view description, std::string_view readerName) {
    if (!description.starts_with(readerName)) {
        return SlotMatch::None;
    }
    size_t end = description.find_last_not_of(' ');
    description = end == std::string_view::npos ? std::string_view{} : description.substr(0, end + 1);
    return description == readerName ? SlotMatch::Exact : SlotMatch::Prefix;
}

}  // namespace

Pkcs11MgrImpl::Pkcs11MgrImpl(std::string modulePath) : modulePath_(std::move(modulePath)) {}

Pkcs11MgrImpl::~Pkcs11MgrImpl() { unload(); }

// The function-local static is built once on first use, thread-safely. The module is not loaded
// until load or getSlots is called.
Pkcs11Mgr& Pkcs11Mgr::instance() {
    static Pkcs11MgrImpl manager(tavo::platform::pkcs11ModulePath());
    return manager;
}

// The library is loaded only if it is not already, but the function list is fetched and
// C_Initialize called on every call. Failures are logged and reported as false, not thrown.
bool Pkcs11MgrImpl::load() {
    std::string error;
    if (!library_.isLoaded() && !library_.load(modulePath_, error)) {
        logError("Failed to load " + modulePath_ + ", error: " + error);
        return false;
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(library_.symbol("C_GetFunctionList", error));
    if (getFunctionList == nullptr) {
        logError("Failed to get C_GetFunctionList function pointer, error: " + error);
        return false;
    }
    CK_RV rv = getFunctionList(&functions_);
    if (rv != CKR_OK) {
        logError("C_GetFunctionList failed with error: " + formatHexCode(rv));
        return false;
    }
    if (functions_ == nullptr) {
        logError("C_GetFunctionList returned NULL function list");
        return false;
    }
    CK_C_INITIALIZE_ARGS args = {};
    // With no mutex callbacks, this flag lets the module use the operating system's own locking
    // for calls from several threads.
    args.flags = CKF_OS_LOCKING_OK;
    rv = functions_->C_Initialize(&args);
    // Already-initialised counts as success, e.g. when load runs twice without unload.
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        logError("C_Initialize failed with error: " + formatHexCode(rv));
        return false;
    }
    initialized_ = true;
    return true;
}

// C_Finalize runs only when a function list was obtained. Any exception from the module is
// swallowed, because the destructor calls this method.
void Pkcs11MgrImpl::unload() {
    if (functions_ != nullptr) {
        try {
            CK_RV rv = functions_->C_Finalize(nullptr);
            if (rv != CKR_OK) {
                FileLogger::log("C_Finalize failed with error: " + formatHexCode(rv), LogLevel::WARNING);
            }
        } catch (const std::exception& e) {
            FileLogger::log(std::string("Exception during C_Finalize: ") + e.what() + " - continuing cleanup",
                            LogLevel::WARNING);
        } catch (...) {
            FileLogger::log("Unknown exception during C_Finalize - continuing cleanup", LogLevel::WARNING);
        }
        // Cleared before the library is freed, so module() refuses rather than calling into
        // unmapped code.
        functions_ = nullptr;
    }
    initialized_ = false;
    library_.unload();
}

CK_FUNCTION_LIST& Pkcs11MgrImpl::module() const {
    if (!initialized_ || functions_ == nullptr) {
        logError("PKCS#11 module not loaded: " + modulePath_);
        throw CardErrorException(kCardError, kModuleLoad);
    }
    return *functions_;
}

// Maps each reader name that matches some slot to that slot. Names without a match are absent.
// Throws code 6000 when the reload fails and 6003 when the listing fails or finds no slots.
std::map<std::string, CK_SLOT_ID> Pkcs11MgrImpl::getSlots(const std::vector<std::string>& readerNames) {
    unload();
    if (!load()) {
        throw CardErrorException(kCardError, kModuleLoad);
    }
    CK_FUNCTION_LIST& p11 = module();
    CK_ULONG count = 0;
    // CK_FALSE lists every slot, with or without a token present.
    CK_RV rv = p11.C_GetSlotList(CK_FALSE, nullptr, &count);
    if (rv != CKR_OK || count == 0) {
        fail("getSlots: C_GetSlotList (null) failed: " + formatHexCode(rv), rv, kListSlots);
    }
    std::vector<CK_SLOT_ID> slots(count);
    rv = p11.C_GetSlotList(CK_FALSE, slots.data(), &count);
    if (rv != CKR_OK || count == 0) {
        fail("getSlots: C_GetSlotList () failed: " + formatHexCode(rv), rv, kListSlots);
    }
    // The count may shrink between the two calls, so the vector is trimmed to it.
    slots.resize(std::min<size_t>(count, slots.size()));

    // A description equal to the name beats one that only begins with it (reader "R" and "R 01").
    std::map<std::string, std::pair<CK_SLOT_ID, SlotMatch>> best;
    for (CK_SLOT_ID slot : slots) {
        CK_SLOT_INFO info = {};
        rv = p11.C_GetSlotInfo(slot, &info);
        if (rv != CKR_OK) {
            logError("getSlots: C_GetSlotInfo failed for slot " + std::to_string(slot) + ": " + formatHexCode(rv));
            // A slot whose info cannot be read is skipped rather than failing the whole listing.
            continue;
        }
        // slotDescription is a fixed-size, blank-padded array without a NUL, so the view spans all
        // of it.
        const std::string_view description(reinterpret_cast<const char*>(info.slotDescription),
                                           sizeof info.slotDescription);
        for (const std::string& name : readerNames) {
            SlotMatch match = matchDescription(description, name);
            if (match == SlotMatch::None) {
                continue;
            }
            auto it = best.find(name);
            // Because of >=, a later slot replaces an equal match, so among several Exact matches
            // the last listed slot wins. A Prefix match never replaces an Exact one.
            if (it == best.end() || match >= it->second.second) {
                best[name] = {slot, match};
            }
        }
    }
    std::map<std::string, CK_SLOT_ID> result;
    for (const auto& [name, choice] : best) {
        result[name] = choice.first;
    }
    return result;
}

// The protected-authentication-path flag means the PIN is entered on the reader itself. A failing
// token query, e.g. with no token present, throws code 6004.
bool Pkcs11MgrImpl::isPinpadSlot(CK_SLOT_ID slot) {
    CK_FUNCTION_LIST& p11 = module();
    CK_TOKEN_INFO info = {};
    CK_RV rv = p11.C_GetTokenInfo(slot, &info);
    if (rv != CKR_OK) {
        fail("isPinpadSlot: C_GetTokenInfo failed for slot " + std::to_string(slot) + ": " + formatHexCode(rv), rv,
             kTokenInfo);
    }
    return (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
}

std::shared_ptr<const TavoCertificate> Pkcs11MgrImpl::getCertificate(CK_SLOT_ID slot) {
    CK_FUNCTION_LIST& p11 = module();
    CK_SESSION_HANDLE session = get_session(p11, slot);
    // C_CloseAllSessions closes every session this process has on the slot, not only the one
    // opened here.
    ScopeGuard closeSessions([&] { p11.C_CloseAllSessions(slot); });
    return read_cert(p11, session);
}

// Guards are destroyed in reverse order, so C_Logout runs before the sessions close. If login
// throws, the logout guard does not exist yet and only the sessions are closed.
template <typename Login>
std::string Pkcs11MgrImpl::signAfterLogin(CK_SLOT_ID slot, std::string_view hash, Login login) {
    CK_FUNCTION_LIST& p11 = module();
    CK_SESSION_HANDLE session = get_session(p11, slot);
    ScopeGuard closeSessions([&] { p11.C_CloseAllSessions(slot); });
    login(p11, session);
    ScopeGuard logout([&] { p11.C_Logout(session); });
    return signHashWithPin(p11, session, hash);
}

std::string Pkcs11MgrImpl::signHash(CK_SLOT_ID slot, std::string_view hash, std::string_view pin) {
    return signAfterLogin(slot, hash, [pin](CK_FUNCTION_LIST& p11, CK_SESSION_HANDLE session) {
        // C_Login takes a non-const pointer, so the PIN is copied into a buffer that is wiped when
        // the lambda returns or throws.
        SecretCopy pinCopy(pin);
        CK_RV rv = p11.C_Login(session, CKU_USER, pinCopy.data(), pinCopy.size());
        if (rv != CKR_OK) {
            throw_card_error(rv, kCardError, kLogin);
        }
    });
}

std::string Pkcs11MgrImpl::signHashPinpad(CK_SLOT_ID slot, std::string_view hash) {
    return signAfterLogin(slot, hash, [](CK_FUNCTION_LIST& p11, CK_SESSION_HANDLE session) {
        // A null PIN of length 0 asks the module to collect the PIN through the reader's PIN pad.
        CK_RV rv = p11.C_Login(session, CKU_USER, nullptr, 0);
        // A cancelled entry gets its own message instead of the generic card-error text.
        if (rv == CKR_FUNCTION_CANCELED) {
            throw UserCancelledException("Card login canceled");
        }
        if (rv != CKR_OK) {
            throw_card_error(rv, kCardError, kLogin);
        }
    });
}

// The stand-in of the eID card's PKCS#11 module: one slot per card profile folder (see CardProfile.h),
// described by its reader's name, holding the "Authentication" certificate and key. It signs with
// OpenSSL and answers a wrong PIN, a locked PIN, a cancelled PIN pad entry and a removed card as a
// card does. Only the calls the program makes are implemented; the others answer
// CKR_FUNCTION_NOT_SUPPORTED.
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standins/card-module/CardProfile.h"

namespace {

using tavo::standin::CardProfile;
using tavo::standin::PinpadAction;

// Both objects answer this same label, so a search by label finds the certificate and, once logged
// in, the key.
constexpr char kLabel[] = "Authentication";
// Object handles: slot * kHandlesPerSlot + kind.
constexpr CK_OBJECT_HANDLE kHandlesPerSlot = 16;
// Kind 0 is never used, so handle 0 is never valid. For example, the key on slot 3 is handle 3 *
// 16 + 2 = 50.
constexpr CK_OBJECT_HANDLE kCertificateObject = 1;
constexpr CK_OBJECT_HANDLE kKeyObject = 2;

// Lets KeyPtr free the key with OpenSSL's own release call.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Returns an empty pointer when the buffer can't be made or the PEM doesn't parse. Callers treat
// that as a failed signature, or as an RSA key type.
KeyPtr parseKey(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// State of one open session: its object search and its pending signature. A set signMechanism
// marks an active sign operation until signData finishes or fails.
struct Session {
    CK_SLOT_ID slot;
    // Handles not yet handed out; findObjects drains them from the front.
    std::vector<CK_OBJECT_HANDLE> found;  // results of the running search
    bool searching = false;
    std::optional<CK_MECHANISM_TYPE> signMechanism;
    CK_OBJECT_HANDLE signKey = 0;
};

// All module state, shared by every call and guarded by mutex. Slot ids are indices into slots and
// loggedIn.
struct Module {
    std::mutex mutex;
    bool initialized = false;
    std::vector<std::filesystem::path> slots;  // profile folders, fixed at C_Initialize
    std::map<CK_SESSION_HANDLE, Session> sessions;
    // Login is kept per slot, not per session, so a login on one session counts for every session
    // on that slot.
    std::vector<bool> loggedIn;
    // Grows across finalize and initialize and starts at 1, so handle 0 is never issued.
    CK_SESSION_HANDLE nextSession = 1;
};

// Function-local static, built on first use.
Module& module() {
    static Module m;
    return m;
}

// Cryptoki text fields are fixed width, padded with spaces and not NUL-terminated. Longer text is
// cut to size. For example, "eID" in a 32-byte label becomes "eID" followed by 29 spaces.
void padded(unsigned char* field, size_t size, const std::string& text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Reads the profile folder afresh on every call, so edits on disk, such as a removed card or a
// changed try count, show up at once. A slot out of range gives nothing.
std::optional<CardProfile> profileOf(Module& m, CK_SLOT_ID slot) {
    return slot < m.slots.size() ? tavo::standin::readCardProfile(m.slots[slot]) : std::nullopt;
}

// The session and its card, or the reason there is none.
CK_RV sessionCard(Module& m, CK_SESSION_HANDLE handle, Session*& session, CardProfile& card) {
    // Checked in this order, so a removed card gives CKR_DEVICE_REMOVED while its session stays
    // open in the map.
    if (!m.initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    auto it = m.sessions.find(handle);
    if (it == m.sessions.end()) {
        return CKR_SESSION_HANDLE_INVALID;
    }
    session = &it->second;
    std::optional<CardProfile> profile = profileOf(m, session->slot);
    if (!profile || !profile->present) {
        return CKR_DEVICE_REMOVED;
    }
    card = std::move(*profile);
    return CKR_OK;
}

// Runs f under the module's lock with the session and its card, or answers why there is none.
template <typename F>
CK_RV inSession(CK_SESSION_HANDLE handle, F f) {
    // The lock is held for the whole of f, including any read delay, so other calls wait until it
    // ends.
    Module& m = module();
    std::lock_guard lock(m.mutex);
    Session* session = nullptr;
    CardProfile card;
    if (CK_RV rv = sessionCard(m, handle, session, card); rv != CKR_OK) {
        return rv;
    }
    return f(m, session, card);
}

// Runs f under the module's lock with the slot's card, or answers why there is none.
template <typename F>
CK_RV inSlot(CK_SLOT_ID slot, F f) {
    Module& m = module();
    std::lock_guard lock(m.mutex);
    // Card presence isn't checked here; each caller decides whether an empty reader is an error.
    if (!m.initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    std::optional<CardProfile> card = profileOf(m, slot);
    if (!card) {
        return CKR_SLOT_ID_INVALID;
    }
    return f(m, *card);
}

// The attribute's encoding for an object, or nothing when the object has no such attribute.
std::optional<std::string> attributeOf(const CardProfile& card, CK_OBJECT_HANDLE kind, CK_ATTRIBUTE_TYPE type) {
    // Encodes a CK_ULONG in host byte order, as Cryptoki attributes carry it, and a CK_BBOOL as
    // one byte.
    auto ulong = [](CK_ULONG value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    auto boolean = [](bool value) { return std::string(1, value ? CK_TRUE : CK_FALSE); };
    // Token, label and class apply to both kinds; the checks after this switch split by kind.
    switch (type) {
        case CKA_TOKEN:
            return boolean(true);
        case CKA_LABEL:
            return std::string(kLabel);
        case CKA_CLASS:
            return ulong(kind == kCertificateObject ? CKO_CERTIFICATE : CKO_PRIVATE_KEY);
        default:
            break;
    }
    if (kind == kCertificateObject) {
        if (type == CKA_CERTIFICATE_TYPE) {
            return ulong(CKC_X_509);
        }
        if (type == CKA_VALUE) {
            return card.certificateDer;
        }
        return std::nullopt;
    }
    // An EC key answers CKK_EC. Anything else, an unparseable key included, answers CKK_RSA.
    if (type == CKA_KEY_TYPE) {
        KeyPtr key = parseKey(card.privateKeyPem);
        return ulong(key && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_EC ? CKK_EC : CKK_RSA);
    }
    if (type == CKA_SIGN || type == CKA_PRIVATE) {
        return boolean(true);
    }
    return std::nullopt;
}

// Raw r || s of a DER ECDSA signature, each half as long as the key's order.
std::string rawEcdsa(const std::string& der, int keyBits) {
    // OpenSSL yields ECDSA as a DER sequence of r and s, while CKM_ECDSA output is r followed by s
    // at fixed width.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                              ECDSA_SIG_free);
    if (!sig) {
        return {};
    }
    // Rounds bits up to bytes. A 256-bit key gives 32 bytes per half and 64 in all; a 521-bit key
    // gives 66 per half and 132 in all.
    const int half = (keyBits + 7) / 8;
    std::string raw(static_cast<size_t>(half) * 2, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // BN_bn2binpad left-pads each value with zeros, so a short r or s still fills its half.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, half);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + half, half);
    return raw;
}

// The signature of data with the card's key: PKCS#1 v1.5 over the DigestInfo given (CKM_RSA_PKCS) or
// ECDSA over the digest (CKM_ECDSA), as a card computes them.
std::optional<std::string> sign(const CardProfile& card, CK_MECHANISM_TYPE mechanism, const std::string& data) {
    // Nothing is returned when the key doesn't parse, when the key doesn't fit the mechanism, or
    // when OpenSSL fails. signData maps that to an error code.
    KeyPtr key = parseKey(card.privateKeyPem);
    if (!key) {
        return std::nullopt;
    }
    const bool ec = EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_EC;
    // An EC key signs only with CKM_ECDSA, and an RSA key only with CKM_RSA_PKCS.
    if (ec != (mechanism == CKM_ECDSA)) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    // No digest is set, so RSA padding wraps data as given: the caller supplies the DigestInfo,
    // and input too long for the modulus fails.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        (!ec && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    size_t length = 0;
    // The first call, with no buffer, gets the largest possible length. The second call writes the
    // signature and may shrink length, since DER ECDSA varies in size.
    if (EVP_PKEY_sign(ctx.get(), nullptr, &length, in, data.size()) <= 0) {
        return std::nullopt;
    }
    std::string signature(length, '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in, data.size()) <= 0) {
        return std::nullopt;
    }
    signature.resize(length);
    return ec ? rawEcdsa(signature, EVP_PKEY_get_bits(key.get())) : signature;
}

// The try count lives in the folder, so it persists across sessions and restarts. At zero the PIN
// isn't even compared. A wrong PIN costs one try and a right one restores maxTries. With maxTries
// 3, two wrong PINs leave 1, and a right PIN then gives 3 again.
CK_RV checkPin(const std::filesystem::path& folder, const CardProfile& card, const std::string& pin) {
    int tries = tavo::standin::triesLeft(folder);
    if (tries <= 0) {
        return CKR_PIN_LOCKED;
    }
    if (pin != card.pin) {
        tavo::standin::setTriesLeft(folder, tries - 1);
        return CKR_PIN_INCORRECT;
    }
    tavo::standin::setTriesLeft(folder, card.maxTries);
    return CKR_OK;
}

// ---- the PKCS#11 calls ----

CK_RV initialize(void*) {
    // The init arguments are ignored. Slots are the root's subfolders, sorted by path, so slot ids
    // keep the same order from run to run.
    Module& m = module();
    std::lock_guard lock(m.mutex);
    if (m.initialized) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    m.slots.clear();
    std::error_code error;
    const std::filesystem::path root = tavo::standin::cardProfileRoot();
    // Without its profile folder the module has no readers to serve, as a driver without its service.
    if (root.empty() || !std::filesystem::is_directory(root, error)) {
        return CKR_DEVICE_ERROR;
    }
    // Because of the error code, a failing iteration just yields fewer slots instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (entry.is_directory()) {
            m.slots.push_back(entry.path());
        }
    }
    std::sort(m.slots.begin(), m.slots.end());
    // Every slot starts logged out, which also clears any login left from before a finalize.
    m.loggedIn.assign(m.slots.size(), false);
    m.sessions.clear();
    m.initialized = true;
    return CKR_OK;
}

// loggedIn isn't cleared here; the next initialize resets it.
CK_RV finalize(void* reserved) {
    if (reserved != nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    Module& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    m.sessions.clear();
    m.slots.clear();
    m.initialized = false;
    return CKR_OK;
}

// Static text only, so it takes no lock and answers before initialize too.
CK_RV getInfo(CK_INFO* info) {
    if (info == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    *info = {};
    info->cryptokiVersion = {2, 40};
    padded(info->manufacturerID, sizeof info->manufacturerID, "TavoApp stand-in");
    padded(info->libraryDescription, sizeof info->libraryDescription, "Software eID card");
    info->libraryVersion = {1, 0};
    return CKR_OK;
}

// Follows the two-call pattern. With no list it reports the count. With a list too small it
// reports the count needed and CKR_BUFFER_TOO_SMALL. Slots whose profile can't be read are left
// out, and tokenPresent also drops empty readers.
CK_RV getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* list, CK_ULONG* count) {
    Module& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (count == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    std::vector<CK_SLOT_ID> ids;
    for (CK_SLOT_ID slot = 0; slot < m.slots.size(); ++slot) {
        std::optional<CardProfile> card = profileOf(m, slot);
        if (card && (!tokenPresent || card->present)) {
            ids.push_back(slot);
        }
    }
    if (list == nullptr) {
        *count = ids.size();
        return CKR_OK;
    }
    if (*count < ids.size()) {
        *count = ids.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(ids.begin(), ids.end(), list);
    *count = ids.size();
    return CKR_OK;
}

// Answers even for an empty reader; only the token-present flag differs.
CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO* info) {
    return inSlot(slot, [&](Module&, CardProfile& card) -> CK_RV {
        if (info == nullptr) {
            return CKR_ARGUMENTS_BAD;
        }
        *info = {};
        padded(info->slotDescription, sizeof info->slotDescription, card.reader);
        padded(info->manufacturerID, sizeof info->manufacturerID, "TavoApp stand-in");
        info->flags = CKF_HW_SLOT | CKF_REMOVABLE_DEVICE | (card.present ? CKF_TOKEN_PRESENT : 0);
        return CKR_OK;
    });
}

// The PIN flags follow the stored try count. With maxTries 3 and 1 try left, it sets count-low and
// final-try; with 0 left, it sets count-low and locked.
CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    return inSlot(slot, [&](Module& m, CardProfile& card) -> CK_RV {
        if (!card.present) {
            return CKR_TOKEN_NOT_PRESENT;
        }
        if (info == nullptr) {
            return CKR_ARGUMENTS_BAD;
        }
        *info = {};
        padded(info->label, sizeof info->label, "eID");
        padded(info->manufacturerID, sizeof info->manufacturerID, "TavoApp stand-in");
        padded(info->model, sizeof info->model, "Software eID");
        padded(info->serialNumber, sizeof info->serialNumber, std::to_string(slot));
        // The index is in range here, since inSlot only runs this when the slot had a profile.
        const int tries = tavo::standin::triesLeft(m.slots[slot]);
        info->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_WRITE_PROTECTED |
                      (card.pinpad ? CKF_PROTECTED_AUTHENTICATION_PATH : 0) |
                      (tries < card.maxTries ? CKF_USER_PIN_COUNT_LOW : 0) | (tries == 1 ? CKF_USER_PIN_FINAL_TRY : 0) |
                      (tries <= 0 ? CKF_USER_PIN_LOCKED : 0);
        info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
        info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
        info->ulMinPinLen = 4;
        info->ulMaxPinLen = 12;
        info->ulTotalPublicMemory = info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
        info->ulTotalPrivateMemory = info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
        return CKR_OK;
    });
}

// Requires a present card and a serial session. The read-write flag and the notify callback aren't
// looked at.
CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, void*, CK_NOTIFY, CK_SESSION_HANDLE* session) {
    return inSlot(slot, [&](Module& m, CardProfile& card) -> CK_RV {
        if (!card.present) {
            return CKR_TOKEN_NOT_PRESENT;
        }
        if ((flags & CKF_SERIAL_SESSION) == 0) {
            return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
        }
        if (session == nullptr) {
            return CKR_ARGUMENTS_BAD;
        }
        *session = m.nextSession++;
        m.sessions.emplace(*session, Session{slot, {}, false, std::nullopt, 0});
        return CKR_OK;
    });
}

// A login ends only when the slot's last session closes, since login is shared by the slot.
void forgetSession(Module& m, std::map<CK_SESSION_HANDLE, Session>::iterator it) {
    const CK_SLOT_ID slot = it->second.slot;
    m.sessions.erase(it);
    bool last =
        std::none_of(m.sessions.begin(), m.sessions.end(), [&](const auto& s) { return s.second.slot == slot; });
    if (last) {
        m.loggedIn[slot] = false;
    }
}

CK_RV closeSession(CK_SESSION_HANDLE handle) {
    Module& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    auto it = m.sessions.find(handle);
    if (it == m.sessions.end()) {
        return CKR_SESSION_HANDLE_INVALID;
    }
    forgetSession(m, it);
    return CKR_OK;
}

// Checks the range but not card presence, so sessions on a removed card can still be closed.
CK_RV closeAllSessions(CK_SLOT_ID slot) {
    Module& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (slot >= m.slots.size()) {
        return CKR_SLOT_ID_INVALID;
    }
    std::erase_if(m.sessions, [&](const auto& s) { return s.second.slot == slot; });
    m.loggedIn[slot] = false;
    return CKR_OK;
}

// A given PIN is always checked against the card. With no PIN, a reader without a PIN pad refuses
// the call. With a PIN pad, pinpadAction acts out what the user does there, and a locked PIN is
// reported before any action is taken.
CK_RV login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, CK_UTF8CHAR* pin, CK_ULONG pinLength) {
    return inSession(handle, [&](Module& m, Session* session, CardProfile& card) -> CK_RV {
        if (user != CKU_USER) {
            return CKR_USER_TYPE_INVALID;
        }
        if (m.loggedIn[session->slot]) {
            return CKR_USER_ALREADY_LOGGED_IN;
        }
        const std::filesystem::path& folder = m.slots[session->slot];
        std::string typed;
        if (pin != nullptr) {
            typed.assign(reinterpret_cast<const char*>(pin), pinLength);
        } else if (!card.pinpad) {
            return CKR_ARGUMENTS_BAD;
        } else if (tavo::standin::triesLeft(folder) <= 0) {
            return CKR_PIN_LOCKED;
        } else {
            switch (card.pinpadAction) {
                case PinpadAction::Cancel:
                    return CKR_FUNCTION_CANCELED;
                case PinpadAction::RemoveCard:
                    // Written to the profile, so every later call on this slot sees the card as
                    // removed.
                    tavo::standin::setPresent(folder, false);
                    return CKR_DEVICE_REMOVED;
                case PinpadAction::EnterWrongPin:
                    // Appending a character makes the entry differ from card.pin, so it costs a
                    // try as a wrong PIN would.
                    typed = card.pin + "9";
                    break;
                case PinpadAction::EnterPin:
                    typed = card.pin;
                    break;
            }
        }
        CK_RV rv = checkPin(folder, card, typed);
        // Overwrites the local copy of the PIN once it has been compared.
        std::fill(typed.begin(), typed.end(), '\0');
        if (rv == CKR_OK) {
            m.loggedIn[session->slot] = true;
        }
        return rv;
    });
}

CK_RV logout(CK_SESSION_HANDLE handle) {
    return inSession(handle, [&](Module& m, Session* session, CardProfile&) -> CK_RV {
        if (!m.loggedIn[session->slot]) {
            return CKR_USER_NOT_LOGGED_IN;
        }
        m.loggedIn[session->slot] = false;
        return CKR_OK;
    });
}

// The handle decodes to a slot and a kind. For example, 50 is slot 3 and kind 2. The certificate
// is visible without login, while the key needs it.
CK_RV getAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, CK_ULONG count) {
    return inSession(handle, [&](Module& m, Session* session, CardProfile& card) -> CK_RV {
        const CK_OBJECT_HANDLE kind = object % kHandlesPerSlot;
        const bool visible = object / kHandlesPerSlot == session->slot &&
                             ((kind == kCertificateObject && !card.certificateDer.empty()) ||
                              (kind == kKeyObject && !card.privateKeyPem.empty() && m.loggedIn[session->slot]));
        if (!visible) {
            return CKR_OBJECT_HANDLE_INVALID;
        }
        CK_RV result = CKR_OK;
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_ATTRIBUTE& attribute = attributes[i];
            // The delay applies only when a value is really read, not on a size query. It leaves
            // an empty "reading" marker in the profile folder and then sleeps while holding the
            // module lock.
            if (attribute.type == CKA_VALUE && attribute.pValue != nullptr && card.readDelayMs > 0) {
                std::ofstream(m.slots[session->slot] / "reading").close();
                std::this_thread::sleep_for(std::chrono::milliseconds(card.readDelayMs));
            }
            std::optional<std::string> value = attributeOf(card, kind, attribute.type);
            // A failing attribute gets an unavailable length but does not stop the loop. Each
            // attribute is still filled, and the last error set becomes the result.
            if (!value) {
                attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                result = CKR_ATTRIBUTE_TYPE_INVALID;
            } else if (attribute.pValue == nullptr) {
                attribute.ulValueLen = value->size();
            } else if (attribute.ulValueLen < value->size()) {
                attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                result = CKR_BUFFER_TOO_SMALL;
            } else {
                std::memcpy(attribute.pValue, value->data(), value->size());
                attribute.ulValueLen = value->size();
            }
        }
        return result;
    });
}

// An object matches when every template attribute equals its encoding byte for byte, so an empty
// template finds each object that exists. The key exists only while the slot is logged in.
CK_RV findObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count) {
    return inSession(handle, [&](Module& m, Session* session, CardProfile& card) -> CK_RV {
        if (session->searching) {
            return CKR_OPERATION_ACTIVE;
        }
        session->found.clear();
        for (CK_OBJECT_HANDLE kind : {kCertificateObject, kKeyObject}) {
            const bool exists = kind == kCertificateObject ? !card.certificateDer.empty()
                                                           : !card.privateKeyPem.empty() && m.loggedIn[session->slot];
            bool matches = exists;
            for (CK_ULONG i = 0; matches && i < count; ++i) {
                std::optional<std::string> value = attributeOf(card, kind, templ[i].type);
                matches = value && value->size() == templ[i].ulValueLen &&
                          std::memcmp(value->data(), templ[i].pValue, value->size()) == 0;
            }
            if (matches) {
                session->found.push_back(session->slot * kHandlesPerSlot + kind);
            }
        }
        session->searching = true;
        return CKR_OK;
    });
}

// Hands out at most maxCount handles and removes them. Once the list is empty, each call reports 0
// until findObjectsFinal.
CK_RV findObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE* objects, CK_ULONG maxCount, CK_ULONG* count) {
    return inSession(handle, [&](Module&, Session* session, CardProfile&) -> CK_RV {
        if (!session->searching) {
            return CKR_OPERATION_NOT_INITIALIZED;
        }
        if (objects == nullptr || count == nullptr) {
            return CKR_ARGUMENTS_BAD;
        }
        CK_ULONG n = std::min<CK_ULONG>(maxCount, session->found.size());
        std::copy_n(session->found.begin(), n, objects);
        session->found.erase(session->found.begin(), session->found.begin() + static_cast<long>(n));
        *count = n;
        return CKR_OK;
    });
}

CK_RV findObjectsFinal(CK_SESSION_HANDLE handle) {
    return inSession(handle, [&](Module&, Session* session, CardProfile&) -> CK_RV {
        if (!session->searching) {
            return CKR_OPERATION_NOT_INITIALIZED;
        }
        session->searching = false;
        session->found.clear();
        return CKR_OK;
    });
}

// One sign operation per session. The key must be this slot's own key handle, and the mechanism
// must be one of the two that sign accepts.
CK_RV signInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
    return inSession(handle, [&](Module& m, Session* session, CardProfile& card) -> CK_RV {
        if (session->signMechanism) {
            return CKR_OPERATION_ACTIVE;
        }
        if (!m.loggedIn[session->slot]) {
            return CKR_USER_NOT_LOGGED_IN;
        }
        if (key != session->slot * kHandlesPerSlot + kKeyObject || card.privateKeyPem.empty()) {
            return CKR_KEY_HANDLE_INVALID;
        }
        if (mechanism == nullptr || (mechanism->mechanism != CKM_RSA_PKCS && mechanism->mechanism != CKM_ECDSA)) {
            return CKR_MECHANISM_INVALID;
        }
        session->signMechanism = mechanism->mechanism;
        session->signKey = key;
        return CKR_OK;
    });
}

// Single-part signing. A length query or a buffer that is too small keeps the operation open for
// the next call, which signs again. Success or failure ends it.
CK_RV signData(CK_SESSION_HANDLE handle, CK_BYTE* data, CK_ULONG dataLength, CK_BYTE* signature,
               CK_ULONG* signatureLength) {
    return inSession(handle, [&](Module&, Session* session, CardProfile& card) -> CK_RV {
        if (!session->signMechanism) {
            return CKR_OPERATION_NOT_INITIALIZED;
        }
        if (signatureLength == nullptr || (data == nullptr && dataLength != 0)) {
            return CKR_ARGUMENTS_BAD;
        }
        std::optional<std::string> result =
            sign(card, *session->signMechanism, std::string(reinterpret_cast<const char*>(data), dataLength));
        if (!result) {
            const CK_MECHANISM_TYPE mechanism = *session->signMechanism;
            session->signMechanism.reset();
            // An RSA failure is reported as a data length error, such as input too long for the
            // modulus, and an EC failure as a general one.
            return mechanism == CKM_RSA_PKCS ? CKR_DATA_LEN_RANGE : CKR_FUNCTION_FAILED;
        }
        if (signature == nullptr) {
            *signatureLength = result->size();
            return CKR_OK;
        }
        if (*signatureLength < result->size()) {
            *signatureLength = result->size();
            return CKR_BUFFER_TOO_SMALL;
        }
        std::memcpy(signature, result->data(), result->size());
        *signatureLength = result->size();
        session->signMechanism.reset();
        return CKR_OK;
    });
}

// Every other entry of the function list.
template <typename F>
struct Unsupported;
// The partial specialization takes the parameter list from each function pointer type, so one stub
// fits each entry's signature.
template <typename... Args>
struct Unsupported<CK_RV(Args...)> {
    static CK_RV call(Args...) { return CKR_FUNCTION_NOT_SUPPORTED; }
};
template <typename F>
void unsupported(F*& entry) {
    entry = &Unsupported<F>::call;
}

// Declared ahead, since the list stores its own getter.
CK_RV getFunctionList(CK_FUNCTION_LIST** list);

CK_FUNCTION_LIST makeFunctionList() {
    // Zero-initialized first, so any entry not assigned below is null.
    CK_FUNCTION_LIST f = {};
    f.version = {2, 40};
    unsupported(f.C_GetMechanismList);
    unsupported(f.C_GetMechanismInfo);
    unsupported(f.C_InitToken);
    unsupported(f.C_InitPIN);
    unsupported(f.C_SetPIN);
    unsupported(f.C_GetSessionInfo);
    unsupported(f.C_GetOperationState);
    unsupported(f.C_SetOperationState);
    unsupported(f.C_CreateObject);
    unsupported(f.C_CopyObject);
    unsupported(f.C_DestroyObject);
    unsupported(f.C_GetObjectSize);
    unsupported(f.C_SetAttributeValue);
    unsupported(f.C_EncryptInit);
    unsupported(f.C_Encrypt);
    unsupported(f.C_EncryptUpdate);
    unsupported(f.C_EncryptFinal);
    unsupported(f.C_DecryptInit);
    unsupported(f.C_Decrypt);
    unsupported(f.C_DecryptUpdate);
    unsupported(f.C_DecryptFinal);
    unsupported(f.C_DigestInit);
    unsupported(f.C_Digest);
    unsupported(f.C_DigestUpdate);
    unsupported(f.C_DigestKey);
    unsupported(f.C_DigestFinal);
    unsupported(f.C_SignUpdate);
    unsupported(f.C_SignFinal);
    unsupported(f.C_SignRecoverInit);
    unsupported(f.C_SignRecover);
    unsupported(f.C_VerifyInit);
    unsupported(f.C_Verify);
    unsupported(f.C_VerifyUpdate);
    unsupported(f.C_VerifyFinal);
    unsupported(f.C_VerifyRecoverInit);
    unsupported(f.C_VerifyRecover);
    unsupported(f.C_DigestEncryptUpdate);
    unsupported(f.C_DecryptDigestUpdate);
    unsupported(f.C_SignEncryptUpdate);
    unsupported(f.C_DecryptVerifyUpdate);
    unsupported(f.C_GenerateKey);
    unsupported(f.C_GenerateKeyPair);
    unsupported(f.C_WrapKey);
    unsupported(f.C_UnwrapKey);
    unsupported(f.C_DeriveKey);
    unsupported(f.C_SeedRandom);
    unsupported(f.C_GenerateRandom);
    unsupported(f.C_GetFunctionStatus);
    unsupported(f.C_CancelFunction);
    unsupported(f.C_WaitForSlotEvent);
    f.C_Initialize = initialize;
    f.C_Finalize = finalize;
    f.C_GetInfo = getInfo;
    f.C_GetFunctionList = getFunctionList;
    f.C_GetSlotList = getSlotList;
    f.C_GetSlotInfo = getSlotInfo;
    f.C_GetTokenInfo = getTokenInfo;
    f.C_OpenSession = openSession;
    f.C_CloseSession = closeSession;
    f.C_CloseAllSessions = closeAllSessions;
    f.C_Login = login;
    f.C_Logout = logout;
    f.C_GetAttributeValue = getAttributeValue;
    f.C_FindObjectsInit = findObjectsInit;
    f.C_FindObjects = findObjects;
    f.C_FindObjectsFinal = findObjectsFinal;
    f.C_SignInit = signInit;
    f.C_Sign = signData;
    return f;
}

CK_RV getFunctionList(CK_FUNCTION_LIST** list) {
    // Built once on first call; the pointer handed out stays valid for the life of the process.
    static CK_FUNCTION_LIST functions = makeFunctionList();
    if (list == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    *list = &functions;
    return CKR_OK;
}

}  // namespace

// The only symbol given default visibility. Everything else has internal linkage, so a loader
// reaches the module through this list.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    return getFunctionList(list);
}

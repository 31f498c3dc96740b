#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/AuthSession.h"

class TavoCertificate;

using CertificatePtr = std::shared_ptr<const TavoCertificate>;

// What the user has obtained in this run: for each authentication certificate (a card's, or for a
// wallet sign-in the signing certificate itself) its signing certificate and its session, newest
// first, at most 11 of each. The cache owns the program's certificates in the store: whatever signing
// certificate it drops is deleted from the store and ejected from the virtual reader, failures of
// either ignored. Keys match by TavoCertificate::equals.
//
// Every operation holds the cache mutex throughout, including the store and reader calls, so the
// lock order is cache mutex, then the reader's pipe mutex; never call in while holding the latter.
class CertCache {
public:
    static CertCache& instance();

    virtual void storeSession(CertificatePtr authCert, std::shared_ptr<AuthSession> session) = 0;
    // Replacing an entry's certificate withdraws the previous one, even when both are equal.
    virtual void storeSigningCertificate(CertificatePtr authCert, CertificatePtr signingCert) = 0;
    virtual void removeCertificate(CertificatePtr cert) = 0;
    // Forgets every entry of the holder with this serialNumber; an empty one does nothing.
    virtual void removeByIdentity(const std::string& serialNumber) = 0;
    virtual CertificatePtr signingCertificate(CertificatePtr authCert) = 0;
    // The newest cached signing certificate issued for a wallet sign-in.
    virtual CertificatePtr walletSigningCertificate() = 0;
    virtual std::shared_ptr<AuthSession> session(CertificatePtr authCert) = 0;
    virtual CertificatePtr certificateBySessionId(const std::string& id) = 0;
    virtual CertificatePtr authCertificateFor(CertificatePtr signingCert) = 0;
    // The earliest notAfter of the cached signing certificates; 0 when there are none.
    virtual int64_t nextExpiry() = 0;
    // Drops what expired before the current second: signing certificates by notAfter (withdrawn),
    // sessions by their expiry.
    virtual void purgeExpired() = 0;
    // Empties both lists, then deletes every certificate of the service from the store and ejects the
    // virtual card.
    virtual void clear() = 0;

protected:
    CertCache() = default;
    ~CertCache() = default;
    CertCache(const CertCache&) = delete;
    CertCache& operator=(const CertCache&) = delete;
};

class CertCacheImpl final : public CertCache {
public:
    using Clock = std::function<int64_t()>;  // seconds since the epoch

    static constexpr std::size_t capacity = 11;

    explicit CertCacheImpl(Clock now = systemSeconds);
    ~CertCacheImpl() = default;

    void storeSession(CertificatePtr authCert, std::shared_ptr<AuthSession> session) override;
    void storeSigningCertificate(CertificatePtr authCert, CertificatePtr signingCert) override;
    void removeCertificate(CertificatePtr cert) override;
    void removeByIdentity(const std::string& serialNumber) override;
    CertificatePtr signingCertificate(CertificatePtr authCert) override;
    CertificatePtr walletSigningCertificate() override;
    std::shared_ptr<AuthSession> session(CertificatePtr authCert) override;
    CertificatePtr certificateBySessionId(const std::string& id) override;
    CertificatePtr authCertificateFor(CertificatePtr signingCert) override;
    int64_t nextExpiry() override;
    void purgeExpired() override;
    void clear() override;

    static int64_t systemSeconds();

private:
    using SigningEntry = std::pair<CertificatePtr, CertificatePtr>;
    using SessionEntry = std::pair<CertificatePtr, std::shared_ptr<AuthSession>>;

    Clock now_;
    std::mutex mutex_;
    std::list<SigningEntry> signing_;
    std::list<SessionEntry> sessions_;
};

/*
 * Keeps two lists keyed by authentication certificate under one mutex, searched linearly with
 * equals. A new key goes to the front, evicting the back entry once the list holds capacity
 * entries. A known key has its value replaced in place without moving. Every signing certificate
 * that leaves its list through replacement, eviction, removal or expiry passes through withdraw,
 * which deletes it from the store and ejects it from the virtual reader. clear instead empties
 * both lists and then makes the two bulk store and reader calls.
 */
#include "card/CertCache.h"

#include <algorithm>
#include <chrono>

#include "card/CertStore.h"
#include "card/TavoCertificate.h"
#include "card/VirtualReaderClient.h"

namespace {

// Takes a signing certificate out of the store and the virtual reader; each step may fail alone.
void withdraw(const TavoCertificate& signingCert) noexcept {
    try {
        // Separate try blocks, so a failed store deletion still lets the eject run.
        deleteCertificateFromStore(signingCert.der);
    } catch (...) {
    }
    try {
        ejectVirtualCard(signingCert.der);
    } catch (...) {
    }
}

template <typename Entry>
typename std::list<Entry>::iterator findKey(std::list<Entry>& list, const CertificatePtr& key) {
    return std::find_if(list.begin(), list.end(), [&](const Entry& entry) { return entry.first->equals(key); });
}

// Unlinks every matching entry while walking, running onRemove for each in list order, and frees
// them after the walk.
template <typename Entry, typename Predicate, typename OnRemove>
void removeIf(std::list<Entry>& list, Predicate matches, OnRemove onRemove) {
    // Matching entries are spliced into this local list, so their certificates are freed only when
    // it is destroyed on return, after every onRemove call.
    std::list<Entry> removed;
    for (auto it = list.begin(); it != list.end();) {
        // next is taken before the splice, because splice moves it into the other list.
        auto next = std::next(it);
        if (matches(*it)) {
            onRemove(*it);
            removed.splice(removed.end(), list, it);
        }
        it = next;
    }
}

template <typename Entry, typename Predicate>
void removeIf(std::list<Entry>& list, Predicate matches) {
    removeIf(list, matches, [](const Entry&) {});
}

void withdrawEntry(const std::pair<CertificatePtr, CertificatePtr>& entry) { withdraw(*entry.second); }

}  // namespace

CertCache& CertCache::instance() {
    // A function-local static, built on first use with thread-safe initialisation, lives until
    // program exit.
    static CertCacheImpl cache;
    return cache;
}

CertCacheImpl::CertCacheImpl(Clock now) : now_(std::move(now)) {}

int64_t CertCacheImpl::systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void CertCacheImpl::storeSession(CertificatePtr authCert, std::shared_ptr<AuthSession> session) {
    std::lock_guard lock(mutex_);
    if (auto it = findKey(sessions_, authCert); it != sessions_.end()) {
        // The entry keeps its place, so list order follows when each key was first stored. A key
        // refreshed just now can still be the one evicted next.
        it->second = std::move(session);
        return;
    }
    // With 11 sessions cached, storing a 12th key drops the back entry. Sessions are dropped
    // without any store or reader call.
    if (sessions_.size() >= capacity) {
        sessions_.pop_back();
    }
    sessions_.emplace_front(std::move(authCert), std::move(session));
}

void CertCacheImpl::storeSigningCertificate(CertificatePtr authCert, CertificatePtr signingCert) {
    std::lock_guard lock(mutex_);
    if (auto it = findKey(signing_, authCert); it != signing_.end()) {
        // The withdrawal runs under the cache mutex. This call does not publish the new
        // certificate.
        withdraw(*it->second);
        it->second = std::move(signingCert);
        return;
    }
    if (signing_.size() >= capacity) {
        // An evicted certificate must not stay published until exit.
        withdrawEntry(signing_.back());
        signing_.pop_back();
    }
    signing_.emplace_front(std::move(authCert), std::move(signingCert));
}

void CertCacheImpl::removeCertificate(CertificatePtr cert) {
    std::lock_guard lock(mutex_);
    auto keyMatches = [&](const auto& entry) { return entry.first->equals(cert); };
    // Both lists match on the key, the authentication certificate. Only signing entries are
    // withdrawn.
    removeIf(signing_, keyMatches, withdrawEntry);
    removeIf(sessions_, keyMatches);
}

void CertCacheImpl::removeByIdentity(const std::string& serialNumber) {
    if (serialNumber.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Signing entries match on the signing certificate's serialNumber, while sessions match on the
    // authentication certificate's serialNumber.
    removeIf(
        signing_, [&](const SigningEntry& entry) { return entry.second->serialNumber == serialNumber; }, withdrawEntry);
    removeIf(sessions_, [&](const SessionEntry& entry) { return entry.first->serialNumber == serialNumber; });
}

CertificatePtr CertCacheImpl::signingCertificate(CertificatePtr authCert) {
    std::lock_guard lock(mutex_);
    auto it = findKey(signing_, authCert);
    return it != signing_.end() ? it->second : nullptr;
}

CertificatePtr CertCacheImpl::walletSigningCertificate() {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(signing_.begin(), signing_.end(),
                           [](const SigningEntry& entry) { return entry.second->policyKind == 2; });
    return it != signing_.end() ? it->second : nullptr;
}

std::shared_ptr<AuthSession> CertCacheImpl::session(CertificatePtr authCert) {
    std::lock_guard lock(mutex_);
    auto it = findKey(sessions_, authCert);
    return it != sessions_.end() ? it->second : nullptr;
}

CertificatePtr CertCacheImpl::certificateBySessionId(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sessions_.begin(), sessions_.end(),
                           [&](const SessionEntry& entry) { return entry.second->id == id; });
    // Returns the key of the first session, in list order, with this id.
    return it != sessions_.end() ? it->first : nullptr;
}

CertificatePtr CertCacheImpl::authCertificateFor(CertificatePtr signingCert) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(signing_.begin(), signing_.end(),
                           [&](const SigningEntry& entry) { return entry.second->equals(signingCert); });
    return it != signing_.end() ? it->first : nullptr;
}

int64_t CertCacheImpl::nextExpiry() {
    std::lock_guard lock(mutex_);
    if (signing_.empty()) {
        return 0;
    }
    // For notAfter values 500 and 300, returns 300. On ties, the first in list order is used.
    auto earliest = std::min_element(signing_.begin(), signing_.end(), [](const auto& a, const auto& b) {
        return a.second->notAfter < b.second->notAfter;
    });
    return earliest->second->notAfter;
}

void CertCacheImpl::purgeExpired() {
    std::lock_guard lock(mutex_);
    // The clock is read once, so both lists are judged against the same second. With now 1000, a
    // notAfter of 999 is dropped and one of 1000 survives this pass.
    const int64_t now = now_();
    removeIf(
        signing_, [&](const SigningEntry& entry) { return entry.second->notAfter < now; }, withdrawEntry);
    removeIf(sessions_, [&](const SessionEntry& entry) { return entry.second->expiry < now; });
}

void CertCacheImpl::clear() {
    std::lock_guard lock(mutex_);
    // The lists are emptied without per-entry withdraw. The bulk calls below cover the store and
    // the reader, each with its failures ignored.
    signing_.clear();
    sessions_.clear();
    try {
        deleteAllCertificatesFromStore();
    } catch (...) {
    }
    try {
        ejectVirtualCard(std::string());
    } catch (...) {
    }
}

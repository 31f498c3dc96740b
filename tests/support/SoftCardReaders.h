#pragma once

#include <PCSC/winscard.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "card/CardMgrImpl.h"
#include "card/Pkcs11MgrImpl.h"
#include "card/TavoCertificate.h"
#include "platform/handles/UniqueFd.h"
#include "platform/io/Pcsc.h"
#include "standins/soft-card/SoftCard.h"
#include "tests/card/CardTestSupport.h"

namespace tavo::test {

// The two vpcd readers of the shared pcscd, in reader-name order, and their ports.
inline constexpr std::array<const char*, 2> kVpcdReaders = {"Virtual PCD 00 00", "Virtual PCD 00 01"};
inline constexpr std::array<uint16_t, 2> kVpcdPorts = {standin::kVpcdFirstPort, standin::kVpcdFirstPort + 1};

// pcscd and its readers serve one system test at a time, machine-wide (a world of scripts/run takes
// them too). The holder writes who it is into the lock file; one that has to wait says once for whom.
class VpcdLock {
public:
    VpcdLock() : fd_(::open(kPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (!fd_.valid()) {
            throw std::runtime_error(std::string("cannot open ") + kPath);
        }
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            std::cerr << "Waiting for " << kPath << ": the virtual readers serve one user at a time, and "
                      << holder() << " holds them ..." << std::endl;
            if (::flock(fd_.get(), LOCK_EX) != 0) {
                throw std::runtime_error(std::string("cannot lock ") + kPath);
            }
        }
        const std::string me = std::string("the test program ") + program_invocation_short_name + ", pid " +
                               std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd_.get(), 0) != 0 ||
            ::pwrite(fd_.get(), me.data(), me.size(), 0) != static_cast<ssize_t>(me.size())) {
            throw std::runtime_error(std::string("cannot write ") + kPath);
        }
    }
    VpcdLock(const VpcdLock&) = delete;
    VpcdLock& operator=(const VpcdLock&) = delete;

private:
    static constexpr const char* kPath = "/tmp/tavo-vpcd.lock";

    // The first line its holder wrote.
    std::string holder() const {
        std::array<char, 256> buffer{};
        const ssize_t n = ::pread(fd_.get(), buffer.data(), buffer.size(), 0);
        const std::string text(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
        const std::string line = text.substr(0, text.find('\n'));
        return line.empty() ? "another program" : line;
    }

    platform::UniqueFd fd_;
};

// Whether the reader has a card now, as pcscd sees it.
inline bool cardIn(const char* reader) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return false;
    }
    SCARD_READERSTATE state{};
    state.szReader = reader;
    const LONG rv = SCardGetStatusChange(context, 0, &state, 1);
    SCardReleaseContext(context);
    return rv == SCARD_S_SUCCESS && (state.dwEventState & SCARD_STATE_PRESENT) != 0;
}

inline bool vpcdReadersListed() {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return false;
    }
    std::vector<std::string> names;
    platform::systemPcsc().listReaders(context, names);
    SCardReleaseContext(context);
    return std::all_of(kVpcdReaders.begin(), kVpcdReaders.end(), [&](const char* reader) {
        return std::find(names.begin(), names.end(), reader) != names.end();
    });
}

// The real card manager over the system's pcscd, with the stand-in card module, installed as
// CardMgr::instance() and started; software cards go into the vpcd readers while the lock is held.
// Build it inside a test (it asserts), one at a time.
class SoftCardReaders {
public:
    SoftCardReaders() : pkcs11_(TAVO_STANDIN_CARD_MODULE), manager_(platform::systemPcsc(), pkcs11_, std::chrono::milliseconds(100)) {
        EXPECT_TRUE(eventually(vpcdReadersListed)) << "pcscd with the vpcd readers is not running (scripts/test starts it)";
        EXPECT_TRUE(eventually([] { return !cardIn(kVpcdReaders[0]) && !cardIn(kVpcdReaders[1]); }))
            << "a card was left in a vpcd reader";
        CardMgr::replaceInstance(&manager_);
        EXPECT_TRUE(manager_.start());
    }
    ~SoftCardReaders() {
        cards_ = {};
        manager_.stop();
        CardMgr::replaceInstance(nullptr);
    }
    SoftCardReaders(const SoftCardReaders&) = delete;
    SoftCardReaders& operator=(const SoftCardReaders&) = delete;

    CardProfiles& profiles() { return profiles_; }
    CardMgrImpl& manager() { return manager_; }
    std::filesystem::path folder(size_t reader) const { return profiles_.folder(folderName(reader)); }

    // Puts an eID card with a fresh certificate (issued by the world's eID CA) into the reader and
    // waits until the manager has recognised it; returns the manager's certificate of it.
    std::shared_ptr<const TavoCertificate> insertEid(size_t reader, const standin::CardProfile& profile = {}) {
        return insertEid(reader, CertBuilder().commonName("Ann Smith (Authentication)").issuedBy(eidCa()).build(),
                         profile);
    }

    // The same with the given certificate and its key.
    std::shared_ptr<const TavoCertificate> insertEid(size_t reader, const TestCert& cert,
                                                     standin::CardProfile profile = {}) {
        profile.reader = kVpcdReaders[reader];
        profile.certificateDer = cert.der();
        profile.privateKeyPem = cert.key().privatePem();
        profiles_.write(folderName(reader), profile);
        insert(reader, standin::eidAtr());
        std::shared_ptr<const TavoCertificate> found;
        EXPECT_TRUE(eventually([&] {
            for (const auto& known : manager_.certificates()) {
                if (known->der == cert.der()) {
                    found = known;
                }
            }
            return found != nullptr;
        })) << "the card in " << kVpcdReaders[reader] << " was not recognised";
        return found;
    }

    // Puts a card that is not an eID into the reader.
    void insertOther(size_t reader) { insert(reader, standin::otherAtr()); }

    // Takes the reader's card out and waits until pcscd has seen it go.
    void remove(size_t reader) {
        cards_[reader].reset();
        EXPECT_TRUE(eventually([&] { return !cardIn(kVpcdReaders[reader]); })) << kVpcdReaders[reader];
    }

private:
    static std::string folderName(size_t reader) { return "card" + std::to_string(reader); }

    void insert(size_t reader, std::vector<uint8_t> atr) {
        cards_[reader] = std::make_unique<standin::SoftCard>(kVpcdPorts[reader], std::move(atr));
        EXPECT_TRUE(eventually([&] { return cardIn(kVpcdReaders[reader]); })) << kVpcdReaders[reader];
    }

    VpcdLock lock_;
    CardProfiles profiles_;
    Pkcs11MgrImpl pkcs11_;
    CardMgrImpl manager_;
    std::array<std::unique_ptr<standin::SoftCard>, 2> cards_;
};

}  // namespace tavo::test

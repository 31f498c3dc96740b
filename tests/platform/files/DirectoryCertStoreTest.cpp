/*
 * Checks DirectoryCertStore, which keeps DER certificates as single files in one folder. Each test
 * makes self-signed certificates with CertBuilder, adds, lists, matches or removes them, and
 * inspects the folder directly through fileNames. An entry is identified by issuer and serial
 * rather than by its bytes, so a certificate with a shifted validity start matches or replaces the
 * stored one. Files that are not whole certificates, links, folders and temporary names are
 * skipped. Failures surface as CertStoreError, whose step tells whether opening, decoding or
 * writing failed.
 */
#include "platform/files/DirectoryCertStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/support/CertFactory.h"
#include "tests/support/TestHome.h"

namespace {

using tavo::platform::CertStoreError;
using tavo::platform::DirectoryCertStore;

// Self-signed, so `issuer` is its issuer name; a `shift` makes another certificate that is the same entry.
std::string makeCertificate(const std::string& issuer, uint64_t serial, int64_t shift = 0) {
    // Validity starts an hour back and shift moves only the start: with -60 it starts one minute
    // earlier, giving different bytes with the same issuer and serial.
    const int64_t now = tavo::test::nowSeconds();
    return tavo::test::CertBuilder()
        .commonName(issuer)
        .certSerial(serial)
        .validity(now - 3600 + shift, now + 86400)
        .build()
        .der();
}

// Sorted, so folder contents compare the same whatever order the directory yields.
std::vector<std::string> fileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class DirectoryCertStoreTest : public ::testing::Test {
protected:
    // Constructing the store for the current user's folder is enough to create its folders, as the
    // first test checks.
    DirectoryCertStore store{DirectoryCertStore::currentUserFolder()};
    const std::string alice = makeCertificate("Issuing CA", 1);
    // bob shares alice's issuer and differs only in serial.
    const std::string bob = makeCertificate("Issuing CA", 2);
};

TEST_F(DirectoryCertStoreTest, LivesUnderTheUsersDataFolderWithPrivateFolders) {
    const auto data = tavo::test::testHome() / "home/.local/share";
    EXPECT_EQ(store.folder(), data / "tavo/certstore/My");
    for (const auto& folder : {data / "tavo", data / "tavo/certstore", data / "tavo/certstore/My"}) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(DirectoryCertStoreTest, StoresOneFileNamedByTheDigestAndNoTemporaryLeft) {
    store.addCertificate(alice);
    // Adding the same bytes twice leaves a single file.
    store.addCertificate(alice);
    const auto names = fileNames(store.folder());
    ASSERT_EQ(names.size(), 1u);
    // The name is 64 characters plus ".der", and find_first_not_of returning 64 shows the first 64
    // are all lowercase hex digits.
    EXPECT_EQ(names[0].size(), 64u + 4u);
    EXPECT_TRUE(names[0].ends_with(".der"));
    EXPECT_EQ(names[0].find_first_not_of("0123456789abcdef"), 64u);
    std::ifstream file(store.folder() / names[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), alice);
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{alice});
}

TEST_F(DirectoryCertStoreTest, MatchesByIssuerAndSerialNotByBytes) {
    const std::string aliceRenewed = makeCertificate("Issuing CA", 1, -60);
    const std::string otherIssuer = makeCertificate("Other CA", 1);
    ASSERT_NE(aliceRenewed, alice);
    store.addCertificate(alice);
    EXPECT_TRUE(store.containsMatching(alice));
    // Different bytes with the same issuer and serial still match.
    EXPECT_TRUE(store.containsMatching(aliceRenewed));
    EXPECT_FALSE(store.containsMatching(bob));
    EXPECT_FALSE(store.containsMatching(otherIssuer));

    // Adding the same entry replaces it.
    store.addCertificate(aliceRenewed);
    // Only the renewed bytes remain: the old file was replaced, not kept beside the new one.
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{aliceRenewed});
}

TEST_F(DirectoryCertStoreTest, RemovesOnlyTheMatchingEntry) {
    store.addCertificate(alice);
    store.addCertificate(bob);
    // A renewed copy of alice removes alice's file because matching uses issuer and serial.
    EXPECT_TRUE(store.removeMatching(makeCertificate("Issuing CA", 1, -60)));
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{bob});
    // Nothing matching is left, so removal reports false and changes nothing.
    EXPECT_FALSE(store.removeMatching(alice));
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{bob});
}

TEST_F(DirectoryCertStoreTest, RemovesExactlyTheListedEntry) {
    // Two files of the same entry, as another writer may leave them.
    const std::string aliceRenewed = makeCertificate("Issuing CA", 1, -60);
    // Files written directly under arbitrary names give two files for one entry, which
    // addCertificate alone would not make.
    std::ofstream(store.folder() / "1.der", std::ios::binary) << alice;
    std::ofstream(store.folder() / "2.der", std::ios::binary) << aliceRenewed;
    const auto listed = store.entries();
    ASSERT_EQ(listed.size(), 2u);
    // The second listed entry is the one read from 2.der.
    EXPECT_EQ(listed[1].der, aliceRenewed);

    // Removes only the file behind this listed entry, not every file that matches it.
    EXPECT_TRUE(store.removeEntry(listed[1]));
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{alice});
    EXPECT_FALSE(store.removeEntry(listed[1]));  // gone already

    // A file that no longer holds what was listed, or one outside the store, is left.
    std::ofstream(store.folder() / "1.der", std::ios::binary | std::ios::trunc) << bob;
    EXPECT_FALSE(store.removeEntry(listed[0]));
    const auto outside = store.folder().parent_path() / "outside.der";
    std::ofstream(outside, std::ios::binary) << alice;
    // An entry whose path lies outside the store folder is refused even though its bytes are a
    // certificate.
    EXPECT_FALSE(store.removeEntry({outside, alice}));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{bob});
}

TEST_F(DirectoryCertStoreTest, SkipsFilesThatAreNotCertificates) {
    store.addCertificate(alice);
    std::ofstream(store.folder() / "garbage.der") << "not a certificate";
    // A temporary-style name is skipped even though it holds a valid certificate, which is why bob
    // is not found below.
    std::ofstream(store.folder() / ".tmp-abcdef", std::ios::binary) << bob;
    std::filesystem::create_directory(store.folder() / "folder.der");
    // A link to the stored file would list alice twice if it were followed.
    std::filesystem::create_symlink(store.folder() / fileNames(store.folder())[0], store.folder() / "link.der");
    // One trailing byte after a valid certificate makes the whole file unusable.
    std::ofstream(store.folder() / "trailing.der", std::ios::binary) << bob << "x";
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{alice});
    EXPECT_FALSE(store.containsMatching(bob));
}

TEST_F(DirectoryCertStoreTest, RefusesArgumentsThatAreNotCertificates) {
    // Empty input, junk, alice without its last byte, and alice with an extra byte: each call must
    // throw with the Decode step.
    for (const std::string& bad :
         {std::string(), std::string("junk"), alice.substr(0, alice.size() - 1), alice + "x"}) {
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { store.containsMatching(bad); },
                 [&] { store.removeMatching(bad); },
                 [&] { store.addCertificate(bad); },
             }) {
            try {
                call();
                // Reached only when the call did not throw.
                ADD_FAILURE() << "accepted " << bad.size() << " bytes";
            } catch (const CertStoreError& error) {
                EXPECT_EQ(error.step(), CertStoreError::Step::Decode);
            }
        }
    }
    // No call wrote anything, addCertificate included.
    EXPECT_TRUE(fileNames(store.folder()).empty());
}

TEST(DirectoryCertStoreOpenTest, AFileInThePlaceOfTheFolderFailsToOpen) {
    const auto blocked = tavo::test::testHome() / "blocked";
    // A plain file where a parent folder is needed makes the constructor throw with the Open step.
    std::ofstream(blocked) << "";
    try {
        DirectoryCertStore store(blocked / "My");
        FAIL() << "opened";
    } catch (const CertStoreError& error) {
        EXPECT_EQ(error.step(), CertStoreError::Step::Open);
    }
}

TEST(DirectoryCertStoreOpenTest, FolderRemovedAfterOpeningFailsTheWrite) {
    DirectoryCertStore store(tavo::test::testHome() / "gone");
    // Removes the store folder after construction. The write does not recreate it and fails with
    // the Write step, and listing then throws as well.
    std::filesystem::remove(store.folder());
    try {
        store.addCertificate(makeCertificate("CA", 5));
        FAIL() << "written";
    } catch (const CertStoreError& error) {
        EXPECT_EQ(error.step(), CertStoreError::Step::Write);
    }
    EXPECT_THROW(store.listCertificates(), CertStoreError);
}

}  // namespace

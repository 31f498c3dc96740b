/*
 * Keeps the test world's eID CA as two PEM files in one folder. eidCa reads both files and, when
 * the folder does not exist yet, first has createCa build the CA with CertBuilder. createCa writes
 * the certificate and key into a temporary folder in the same parent and renames that folder to
 * the shared name, so a reader finds either no folder or both files.
 */
#include "tests/support/EidCa.h"

#include <openssl/obj_mac.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/files/KnownFolders.h"

namespace tavo::test {
namespace {

constexpr char kCertificateFile[] = "ca.pem";
constexpr char kKeyFile[] = "ca-key.pem";

// Reads the whole file as raw bytes. A missing or unreadable file throws runtime_error, which is
// how eidCa reports a folder that exists but holds no CA.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("eID CA: cannot read " + path.string());
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Truncates any earlier content. A write failure is only detected at the flush, and it throws.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw std::runtime_error("eID CA: cannot write " + path.string());
    }
}

// Written in a private folder beside `folder` and renamed into place whole, so no reader ever sees
// half a CA; when another process was first, its CA stays and ours is dropped.
void createCa(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder.parent_path());
    // The temporary folder is created in the same parent as the target, so the rename below moves
    // a folder within one file system.
    std::string pattern = (folder.parent_path() / ".eid-ca-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "eID CA: mkdtemp");
    }
    const std::filesystem::path staging = pattern;
    try {
        const TestCert ca = CertBuilder()
                                .commonName("Tavo Test National eID CA")
                                .without(NID_serialNumber)
                                .certificateAuthority()
                                .validFor(std::chrono::days(3650))
                                .build();
        writeFile(staging / kKeyFile, ca.key().privatePem());
        // The key is limited to owner read and write before the folder becomes visible under its
        // shared name.
        std::filesystem::permissions(staging / kKeyFile, std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
        writeFile(staging / kCertificateFile, ca.pem());
    } catch (...) {
        std::filesystem::remove_all(staging);
        throw;
    }
    // Renaming a folder onto an existing non-empty one fails with EEXIST or ENOTEMPTY. errno is
    // saved first because remove_all may change it.
    if (std::rename(staging.c_str(), folder.c_str()) != 0) {
        const int error = errno;
        std::filesystem::remove_all(staging);
        if (error != EEXIST && error != ENOTEMPTY) {
            throw std::system_error(error, std::generic_category(), "eID CA: rename");
        }
    }
}

}  // namespace

std::filesystem::path eidCaFolder() {
    // An empty user data folder is treated as having no home. Otherwise the CA always lives in
    // tavo-world/eid-ca below it.
    const std::string data = platform::userDataFolder();
    if (data.empty()) {
        throw std::runtime_error("eID CA: no home folder");
    }
    return std::filesystem::path(data) / "tavo-world/eid-ca";
}

TestCert eidCa(const std::filesystem::path& folder) {
    // Only a missing folder triggers creation. A folder that exists without both files makes
    // readFile throw instead.
    if (!std::filesystem::exists(folder)) {
        createCa(folder);
    }
    return TestCert::fromPem(readFile(folder / kCertificateFile), TestKey::fromPem(readFile(folder / kKeyFile)));
}

}  // namespace tavo::test

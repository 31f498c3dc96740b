/*
 * Keeps certificates as DER files in one folder, each named by the SHA-256 of its bytes. Every
 * public method lists the folder again through readEntries, which reads and decodes each eligible
 * file afresh, so nothing is cached and files changed by others show at the next call. DER passed
 * in is decoded first, so a bad argument throws CertStoreError Decode before the folder is
 * touched. Certificates match on issuer and serial only. Writes go through replacePrivateFile, and
 * a failed removal throws CertStoreError Delete.
 */
#include "platform/files/DirectoryCertStore.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/files/KnownFolders.h"
#include "platform/files/PrivateFiles.h"

namespace tavo::platform {
namespace {

// Only names ending in this are entries; the temporary files of replacePrivateFile end in ".tmp-"
// and six characters, so a write in progress is never listed.
constexpr std::string_view kSuffix = ".der";
// Far above any certificate; a larger file is not one of ours and is not read.
constexpr size_t kMaxEntryBytes = 1 << 20;

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// The whole input must be one certificate.
X509Ptr decode(std::string_view der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 moves cursor past the bytes it consumed, which lets the check below see trailing
    // data. For a 900-byte input whose certificate ends at byte 880, the certificate is dropped
    // and null is returned.
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
    if (cert && cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        cert.reset();
    }
    return cert;
}

X509Ptr decodeArgument(std::string_view der) {
    X509Ptr cert = decode(der);
    if (!cert) {
        throw CertStoreError(CertStoreError::Step::Decode, "not a DER certificate");
    }
    return cert;
}

// Compares issuer name and serial number, not the whole DER, so two certificates with equal issuer
// and serial but different bytes count as the same entry.
bool sameEntry(const X509* a, const X509* b) { return X509_issuer_and_serial_cmp(a, b) == 0; }

std::string entryName(std::string_view der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The 32-byte digest becomes 64 lower-case hex characters, 68 with the suffix; identical DER
    // always maps to the same file name.
    if (EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw CertStoreError(CertStoreError::Step::Write, "SHA-256 failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0x0f];
    }
    return name.append(kSuffix);
}

// The bytes of an entry, or nothing when it vanished, is not a regular file or is too large.
std::optional<std::string> readEntry(const std::filesystem::path& file) {
    std::string bytes;
    if (readPrivateFile(file.string(), kMaxEntryBytes, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

struct DecodedEntry {
    std::filesystem::path file;
    std::string der;
    X509Ptr cert;
};

// Every decodable entry, in file name order.
std::vector<DecodedEntry> readEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    try {
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            const std::string name = item.path().filename().string();
            // Skips hidden names and a bare ".der". A subfolder whose name ends in the suffix
            // passes here and is dropped later, when readEntry refuses anything but a regular
            // file.
            if (name.size() > kSuffix.size() && name.front() != '.' && name.ends_with(kSuffix)) {
                files.push_back(item.path());
            }
        }
    } catch (const std::filesystem::filesystem_error& error) {
        throw CertStoreError(CertStoreError::Step::Open, error.what());
    }
    // All paths share one folder, so sorting them gives file name order, which is hash order and
    // not the order of adding.
    std::sort(files.begin(), files.end());
    std::vector<DecodedEntry> entries;
    for (auto& file : files) {
        std::optional<std::string> der = readEntry(file);
        if (!der) {
            continue;
        }
        X509Ptr cert = decode(*der);
        if (cert) {
            entries.push_back(DecodedEntry{std::move(file), std::move(*der), std::move(cert)});
        }
    }
    return entries;
}

void removeFile(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) {
        throw CertStoreError(CertStoreError::Step::Delete, "cannot remove " + file.string() + ": " + error.message());
    }
}

}  // namespace

DirectoryCertStore::DirectoryCertStore(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (const std::error_code error = createPrivateFolder(folder_.string())) {
        throw CertStoreError(CertStoreError::Step::Open, "cannot create " + folder_.string() + ": " + error.message());
    }
}

std::filesystem::path DirectoryCertStore::currentUserFolder() {
    const std::string data = userDataFolder();
    if (data.empty()) {
        throw CertStoreError(CertStoreError::Step::Open, "no home folder");
    }
    return std::filesystem::path(data) / "tavo/certstore/My";
}

std::vector<DirectoryCertStore::Entry> DirectoryCertStore::entries() const {
    std::vector<Entry> listed;
    for (auto& entry : readEntries(folder_)) {
        listed.push_back(Entry{std::move(entry.file), std::move(entry.der)});
    }
    return listed;
}

std::vector<std::string> DirectoryCertStore::listCertificates() const {
    std::vector<std::string> ders;
    for (auto& entry : entries()) {
        ders.push_back(std::move(entry.der));
    }
    return ders;
}

bool DirectoryCertStore::containsMatching(std::string_view der) const {
    const X509Ptr wanted = decodeArgument(der);
    const auto entries = readEntries(folder_);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const DecodedEntry& entry) { return sameEntry(entry.cert.get(), wanted.get()); });
}

void DirectoryCertStore::addCertificate(std::string_view der) {
    const X509Ptr added = decodeArgument(der);
    const std::string name = entryName(der);
    if (const std::error_code error = replacePrivateFile((folder_ / name).string(), der)) {
        throw CertStoreError(CertStoreError::Step::Write, "cannot store a certificate: " + error.message());
    }
    // The new file is written before older matching entries are removed, so the certificate is
    // never absent. If a removal throws, the new file and any remaining duplicates stay. The new
    // file is spared by its name, which also covers adding identical DER again.
    for (const auto& entry : readEntries(folder_)) {
        if (entry.file.filename() != name && sameEntry(entry.cert.get(), added.get())) {
            removeFile(entry.file);
        }
    }
}

bool DirectoryCertStore::removeMatching(std::string_view der) {
    const X509Ptr wanted = decodeArgument(der);
    // Stops at the first match in file name order; further entries with the same issuer and serial
    // stay.
    for (const auto& entry : readEntries(folder_)) {
        if (sameEntry(entry.cert.get(), wanted.get())) {
            removeFile(entry.file);
            return true;
        }
    }
    return false;
}

bool DirectoryCertStore::removeEntry(const Entry& entry) {
    // Only a file of this folder, and only while it still holds what was listed.
    if (entry.file != folder_ / entry.file.filename() || readEntry(entry.file) != entry.der) {
        return false;
    }
    removeFile(entry.file);
    return true;
}

}  // namespace tavo::platform

/*
 * Keeps a per-user set of certificates as one DER file each in a folder, each named by the SHA-256
 * of its bytes. Every call rereads the folder: readEntries lists the visible .der files in name
 * order, reads each through readEntry and keeps only those that decode as exactly one certificate,
 * so foreign or unreadable files are skipped rather than failing the call. Entries match by issuer
 * and serial number, not by bytes. Adding writes the file through a temporary and a rename, then
 * deletes other files that match it. Failures are thrown as CertStoreError tagged with the failing
 * step.
 */
#include "platform/DirectoryCertStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/XdgFolders.h"

namespace tavo::platform {
namespace {

constexpr std::string_view kSuffix = ".der";
// Far above any certificate; a larger file is not one of ours and is not read.
constexpr off_t kMaxEntryBytes = 1 << 20;

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Owns a descriptor and closes it on scope exit, so each early return and throw in readEntry and
// writeFileAtomically releases it; copying is deleted so one number never has two owners.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close worked (a failed close can mean lost data).
    bool close() {
        const int fd = fd_;
        // Cleared before closing so the destructor does not close the same number again, even
        // after a failed close.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The whole input must be one certificate.
X509Ptr decode(std::string_view der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
    // d2i_X509 moves the cursor past what it parsed; a certificate followed by one extra byte
    // leaves the cursor one byte short of the end, and that input is rejected.
    if (cert && cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        cert.reset();
    }
    return cert;
}

// For caller-supplied bytes, where undecodable input is an error; folder entries go through decode
// and are skipped instead.
X509Ptr decodeArgument(std::string_view der) {
    X509Ptr cert = decode(der);
    if (!cert) {
        throw CertStoreError(CertStoreError::Step::Decode, "not a DER certificate");
    }
    return cert;
}

// Two certificates are the same entry when issuer and serial number agree, even if their bytes
// differ.
bool sameEntry(const X509* a, const X509* b) { return X509_issuer_and_serial_cmp(a, b) == 0; }

std::string entryName(std::string_view der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw CertStoreError(CertStoreError::Step::Write, "SHA-256 failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    // Each digest byte becomes two lowercase hex digits, high nibble first: 0x3f gives "3f", so a
    // 32-byte SHA-256 yields 64 characters before ".der".
    for (unsigned int i = 0; i < length; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0x0f];
    }
    return name.append(kSuffix);
}

// Creates each missing folder of the path with mode 0700.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    // Builds the path one component at a time; EEXIST passes over existing parts, which keep their
    // mode.
    for (const auto& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            throw CertStoreError(CertStoreError::Step::Open, errnoText("cannot create " + prefix.string()));
        }
    }
    struct stat info {};
    // EEXIST is also returned for an existing non-folder, so the final path is checked to be a
    // folder.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw CertStoreError(CertStoreError::Step::Open, folder.string() + " is not a folder");
    }
}

// The bytes of a regular file, or nothing when it vanished, is not a regular file or is too large.
std::optional<std::string> readEntry(const std::filesystem::path& file) {
    // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps open from waiting on a FIFO; fstat
    // on the opened descriptor then decides type and size.
    Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxEntryBytes) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A zero read means the file shrank after fstat; the entry is skipped rather than returned
        // short.
        if (got <= 0) {
            return std::nullopt;
        }
        done += static_cast<size_t>(got);
    }
    return bytes;
}

struct Entry {
    std::filesystem::path file;
    std::string der;
    X509Ptr cert;
};

// Every decodable entry, in file name order.
std::vector<Entry> readEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    try {
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            const std::string name = item.path().filename().string();
            // Names starting with a dot are skipped, which leaves out the .tmp- files of
            // writeFileAtomically, as are names that are only the suffix.
            if (name.size() > kSuffix.size() && name.front() != '.' && name.ends_with(kSuffix)) {
                files.push_back(item.path());
            }
        }
    } catch (const std::filesystem::filesystem_error& error) {
        throw CertStoreError(CertStoreError::Step::Open, error.what());
    }
    // Sorting makes listings and the match removeMatching picks independent of directory order.
    std::sort(files.begin(), files.end());
    std::vector<Entry> entries;
    for (auto& file : files) {
        std::optional<std::string> der = readEntry(file);
        if (!der) {
            continue;
        }
        X509Ptr cert = decode(*der);
        if (cert) {
            entries.push_back(Entry{std::move(file), std::move(*der), std::move(cert)});
        }
    }
    return entries;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw CertStoreError(CertStoreError::Step::Write, errnoText("cannot write a certificate"));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Writes `bytes` under a temporary name in the folder and renames it to `name`.
void writeFileAtomically(const std::filesystem::path& folder, const std::string& name, std::string_view bytes) {
    std::string temporary = (folder / ".tmp-XXXXXX").string();
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throw CertStoreError(CertStoreError::Step::Write, errnoText("cannot create a file in " + folder.string()));
    }
    try {
        writeAll(fd.get(), bytes);
        // Data is flushed and the close checked before the rename, so the final name is given only
        // to fully written content.
        if (::fsync(fd.get()) != 0 || !fd.close()) {
            throw CertStoreError(CertStoreError::Step::Write, errnoText("cannot write a certificate"));
        }
        if (::rename(temporary.c_str(), (folder / name).c_str()) != 0) {
            throw CertStoreError(CertStoreError::Step::Write, errnoText("cannot store a certificate"));
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        // The temporary file is unlinked before rethrowing, so a failed write leaves no .tmp- file
        // behind.
        throw;
    }
}

void removeFile(const std::filesystem::path& file) {
    // A file already gone counts as removed.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        throw CertStoreError(CertStoreError::Step::Delete, errnoText("cannot remove " + file.string()));
    }
}

}  // namespace

DirectoryCertStore::DirectoryCertStore(std::filesystem::path folder) : folder_(std::move(folder)) {
    // Creating the folder here means later calls find it present.
    makeFolders(folder_);
}

std::filesystem::path DirectoryCertStore::currentUserFolder() {
    // A runtime_error from looking up the data folder becomes a CertStoreError at the Open step.
    try {
        return xdgFolder(XdgFolder::Data) / "tavo/certstore/My";
    } catch (const std::runtime_error& error) {
        throw CertStoreError(CertStoreError::Step::Open, error.what());
    }
}

std::vector<std::string> DirectoryCertStore::listCertificates() const {
    std::vector<std::string> ders;
    // Order follows the hash-based file names, not the order of adding.
    for (auto& entry : readEntries(folder_)) {
        ders.push_back(std::move(entry.der));
    }
    return ders;
}

bool DirectoryCertStore::containsMatching(std::string_view der) const {
    const X509Ptr wanted = decodeArgument(der);
    const auto entries = readEntries(folder_);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& entry) { return sameEntry(entry.cert.get(), wanted.get()); });
}

void DirectoryCertStore::addCertificate(std::string_view der) {
    const X509Ptr added = decodeArgument(der);
    // The name depends only on the bytes, so adding the same bytes again rewrites the same file.
    const std::string name = entryName(der);
    writeFileAtomically(folder_, name, der);
    // Other files with the same issuer and serial are deleted after the write; a failed delete
    // throws with the new file already in place.
    for (const auto& entry : readEntries(folder_)) {
        if (entry.file.filename() != name && sameEntry(entry.cert.get(), added.get())) {
            removeFile(entry.file);
        }
    }
}

bool DirectoryCertStore::removeMatching(std::string_view der) {
    const X509Ptr wanted = decodeArgument(der);
    // Deletes the first match in name order and returns; false when none matches.
    for (const auto& entry : readEntries(folder_)) {
        if (sameEntry(entry.cert.get(), wanted.get())) {
            removeFile(entry.file);
            return true;
        }
    }
    return false;
}

}  // namespace tavo::platform

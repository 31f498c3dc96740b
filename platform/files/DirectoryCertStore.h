#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::platform {

// A failure of the certificate store, with the step that failed so callers can word it.
class CertStoreError : public std::runtime_error {
public:
    enum class Step {
        Open,    // the folder cannot be created or read
        Decode,  // the certificate given is not DER that decodes
        Write,   // a new entry cannot be written
        Delete,  // an entry cannot be removed
    };
    CertStoreError(Step step, const std::string& what) : std::runtime_error(what), step_(step) {}
    Step step() const { return step_; }

private:
    Step step_;
};

// The current user's certificate store "My" as a folder: one DER file per certificate, named by the
// lower-case hex SHA-256 of the DER plus ".der". Writers go through a temporary name in the same
// folder and a rename, so readers never see half a file. Two certificates are the same entry when
// their issuer names and serial numbers are equal. Files that do not decode are ignored.
class DirectoryCertStore {
public:
    // Opens the folder, creating it (and missing parents) with mode 0700. Throws CertStoreError Open.
    explicit DirectoryCertStore(std::filesystem::path folder);

    // $XDG_DATA_HOME/tavo/certstore/My.
    static std::filesystem::path currentUserFolder();

    const std::filesystem::path& folder() const { return folder_; }

    // One entry as listed: the file that holds it and its DER.
    struct Entry {
        std::filesystem::path file;
        std::string der;
    };

    // Every entry, in file name order.
    std::vector<Entry> entries() const;

    // DER of every entry, in file name order.
    std::vector<std::string> listCertificates() const;

    // True when an entry is the same as `der`.
    bool containsMatching(std::string_view der) const;

    // Stores `der`, replacing entries that are the same.
    void addCertificate(std::string_view der);

    // Removes the first entry that is the same as `der`; false when there is none.
    bool removeMatching(std::string_view der);

    // Removes exactly the listed `entry`, never another one that is the same; false when its file is
    // gone or no longer holds its DER.
    bool removeEntry(const Entry& entry);

private:
    std::filesystem::path folder_;
};

}  // namespace tavo::platform

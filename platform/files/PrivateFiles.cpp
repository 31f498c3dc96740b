/*
 * POSIX helpers that report failures as std::error_code built from errno instead of throwing.
 * Files are opened through openRegularFile with O_NOFOLLOW and O_NONBLOCK and checked with fstat
 * on the opened descriptor, so each check applies to exactly what is then read or written. Folders
 * are made 0700 one path component at a time. New files are made 0600, either directly or as
 * temporaries that are written fully and then renamed into place, or unlinked on failure.
 */
#include "platform/files/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/handles/UniqueFd.h"

namespace tavo::platform {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// write may take only part of the data, so the rest is written again, and an interrupted call is
// repeated instead of failing.
std::error_code writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

std::error_code requireFolder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return lastError();
    }
    return S_ISDIR(info.st_mode) ? std::error_code{} : std::make_error_code(std::errc::not_a_directory);
}

std::error_code makeFolder(const std::string& path) {
    const std::error_code existing = requireFolder(path);
    // Only a missing path goes on to mkdir. An existing folder gives success, a non-folder gives
    // ENOTDIR, and any other stat error is returned as it is.
    if (existing != std::errc::no_such_file_or_directory) {
        return existing;
    }
    if (::mkdir(path.c_str(), 0700) == 0) {
        return {};
    }
    // Someone else may have created it meanwhile.
    return errno == EEXIST ? requireFolder(path) : lastError();
}

// The folder exists, is not a link, belongs to the current user and only they may enter it.
std::error_code claimPrivateFolder(const std::string& path) {
    // O_NOFOLLOW makes a symbolic link as the last component fail, and fstat on this descriptor
    // checks the very folder that fchmod then changes.
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0) {
        return lastError();
    }
    if (info.st_uid != ::geteuid()) {
        return std::make_error_code(std::errc::permission_denied);
    }
    // Only the group and other bits are looked at: 0750 becomes 0700, but 0500 stays as it is.
    return (info.st_mode & 077) == 0 || ::fchmod(folder.get(), 0700) == 0 ? std::error_code{} : lastError();
}

// Opens the file with flags (created 0600 when they say so) and describes it in info. Anything but a
// regular file fails: a write longer than a FIFO holds would block for ever.
std::error_code openRegularFile(const std::string& path, int flags, UniqueFd& file, struct stat& info) {
    // The mode applies only when O_CREAT creates the file; O_NONBLOCK keeps the open itself from
    // waiting on a FIFO that has no writer.
    file = UniqueFd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!file.valid() || ::fstat(file.get(), &info) != 0) {
        return lastError();
    }
    return S_ISREG(info.st_mode) ? std::error_code{} : std::make_error_code(std::errc::invalid_argument);
}

// Whether the file's last byte ends a line (an empty file does).
bool endsWithLineEnd(int fd, const struct stat& info) {
    char last = '\n';
    // pread leaves the file offset alone. A failed read counts as ending in a line end, so no
    // extra line end is written.
    return info.st_size == 0 || ::pread(fd, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

}  // namespace

std::error_code createPrivateFolder(const std::string& path) {
    if (path.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Starting at index 1 skips a leading slash: "/a/b" makes "/a" and then "/a/b", and a relative
    // "a/b" makes "a" and then "a/b".
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (const std::error_code error = makeFolder(path.substr(0, slash))) {
            return error;
        }
    }
    return makeFolder(path);
}

std::error_code appendToPrivateFile(const std::string& path, std::string_view data) {
    UniqueFd file;
    struct stat info {};
    if (const std::error_code error = openRegularFile(path, O_RDWR | O_CREAT | O_APPEND, file, info)) {
        return error;
    }
    // A full disk may have cut the last line: the next one must not be glued to it.
    if (!data.empty() && !endsWithLineEnd(file.get(), info)) {
        if (const std::error_code error = writeAll(file.get(), "\n")) {
            return error;
        }
    }
    if (const std::error_code error = writeAll(file.get(), data)) {
        return error;
    }
    // A false result from reset is reported as an error taken from errno, even after all the data
    // was written.
    return file.reset() ? std::error_code{} : lastError();
}

std::error_code sizeBeforeAppend(const std::string& path, std::uintmax_t& size) {
    UniqueFd file;
    struct stat info {};
    size = 0;
    if (const std::error_code error = openRegularFile(path, O_RDONLY, file, info)) {
        return error == std::errc::no_such_file_or_directory ? std::error_code{} : error;
    }
    // Example: a 10-byte file ending in "x" gives 11, since appendToPrivateFile writes a line end
    // before the data.
    size = static_cast<std::uintmax_t>(info.st_size) + (endsWithLineEnd(file.get(), info) ? 0 : 1);
    return {};
}

std::error_code readPrivateFile(const std::string& path, size_t maxBytes, std::string& data) {
    UniqueFd file;
    struct stat info {};
    if (const std::error_code error = openRegularFile(path, O_RDONLY, file, info)) {
        return error;
    }
    // The limit is checked against the fstat size before reading, and the buffer is sized from
    // that same value.
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        return std::make_error_code(std::errc::file_too_large);
    }
    data.assign(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(file.get(), data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // A zero read before the expected size means the file got shorter after fstat; that is
            // reported as EIO.
            return got < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        }
        done += static_cast<size_t>(got);
    }
    return {};
}

std::error_code restrictPrivateFile(const std::string& path) {
    UniqueFd file;
    struct stat info {};
    if (const std::error_code error = openRegularFile(path, O_RDONLY, file, info)) {
        return error == std::errc::no_such_file_or_directory ? std::error_code{} : error;
    }
    return (info.st_mode & 0777) == 0600 || ::fchmod(file.get(), 0600) == 0 ? std::error_code{} : lastError();
}

std::error_code writePrivateTemporaryFile(const std::string& folder, std::string_view prefix, std::string_view suffix,
                                          std::string_view data, std::string& path) {
    if (const std::error_code error = createPrivateFolder(folder)) {
        return error;
    }
    if (const std::error_code error = claimPrivateFolder(folder)) {
        return error;
    }
    // Example: prefix "log-" and suffix ".txt" give folder/log-XXXXXX.txt; the suffix length tells
    // mkostemps where the six X's end.
    std::string name = folder + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
    // mkstemps with close-on-exec: a new name that nobody else can have opened, created 0600.
    UniqueFd file(::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    if (!file.valid()) {
        return lastError();
    }
    std::error_code error = writeAll(file.get(), data);
    if (!file.reset() && !error) {
        error = lastError();
    }
    if (error) {
        ::unlink(name.c_str());
        return error;
    }
    path = std::move(name);
    return {};
}

std::error_code linkTarget(const std::string& path, std::string& target) {
    // As many links in a row as the kernel follows itself.
    constexpr int kMaxLinks = 40;
    std::filesystem::path current = path;
    // Up to 41 lookups: the path itself plus 40 links.
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info {};
        const bool found = ::lstat(current.c_str(), &info) == 0;
        if (!found && errno != ENOENT) {
            return lastError();
        }
        // A missing path ends the chain and is returned as the target, so a dangling link gives
        // the file that a write would create.
        if (!found || !S_ISLNK(info.st_mode)) {
            target = current.string();
            return {};
        }
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) {
            return error;
        }
        // Example: a link /a/x holding "../b" continues with /a/../b, which is not normalised.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

std::error_code renameWithoutReplacing(const std::string& path, const std::string& newPath) {
    // RENAME_NOREPLACE makes the existence check and the rename one step; an existing newPath
    // fails with EEXIST.
    return ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0 ? std::error_code{}
                                                                                                   : lastError();
}

std::error_code replacePrivateFile(const std::string& path, std::string_view data) {
    // The temporary sits beside path, so the rename stays within one filesystem and replaces path
    // in one step.
    std::string temporary = path + ".tmp-XXXXXX";
    UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.valid()) {
        return lastError();
    }
    std::error_code error = writeAll(file.get(), data);
    // fsync comes before the rename so that the new name never points at data not yet on disk.
    if (!error && ::fsync(file.get()) != 0) {
        error = lastError();
    }
    if (!file.reset() && !error) {
        error = lastError();
    }
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = lastError();
    }
    if (error) {
        ::unlink(temporary.c_str());
    }
    return error;
}

}  // namespace tavo::platform

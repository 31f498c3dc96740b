#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace tavo::platform {

// Files that only the current user may read: folders 0700, files 0600, and a file is never opened
// through a symbolic link.

// Creates the folder and its missing parents with mode 0700; existing folders are left as they are (the
// user's ~/.config among them). Fails when the path names something other than a folder.
std::error_code createPrivateFolder(const std::string& path);

// Appends data to the file (created 0600 when missing) and closes it again. When the file ends within a
// line (an earlier write was cut short), a line end goes first, so the data starts on a line of its own.
// Anything but a regular file is refused (EINVAL), a FIFO among them.
std::error_code appendToPrivateFile(const std::string& path, std::string_view data);

// The size that a non-empty append of the file starts from: its size, plus the line end that goes first
// when it ends within a line; 0 for a missing file. EINVAL for anything but a regular file.
std::error_code sizeBeforeAppend(const std::string& path, std::uintmax_t& size);

// Reads the whole file when it is a regular file of at most maxBytes (else EFBIG / EINVAL).
std::error_code readPrivateFile(const std::string& path, size_t maxBytes, std::string& data);

// Makes an existing regular file (not a symbolic link) mode 0600; a missing file is no error.
std::error_code restrictPrivateFile(const std::string& path);

// Writes data to a new file of folder named prefix, six random characters and suffix, mode 0600, and
// sets path to it. The folder is created as by createPrivateFolder; it must belong to the current user
// and is made 0700 when others may enter it. On failure no file is left behind.
std::error_code writePrivateTemporaryFile(const std::string& folder, std::string_view prefix, std::string_view suffix,
                                          std::string_view data, std::string& path);

// The file that a write of path replaces: path itself, or the file that its chain of symbolic links
// ends at (which need not exist; a relative link is taken from the link's own folder).
// std::errc::too_many_symbolic_link_levels for a loop.
std::error_code linkTarget(const std::string& path, std::string& target);

// Renames the file to newPath unless something is there already (std::errc::file_exists then).
std::error_code renameWithoutReplacing(const std::string& path, const std::string& newPath);

// Replaces the file's content atomically (temporary file in the same folder, then rename), mode 0600.
std::error_code replacePrivateFile(const std::string& path, std::string_view data);

}  // namespace tavo::platform

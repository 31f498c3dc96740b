#include "platform/desktop/DesktopOpener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/handles/UniqueFd.h"
#include "platform/system/MessageLanguage.h"

namespace tavo::platform {

namespace {

// The first executable xdg-open on PATH; looked up before forking, where allocating is still allowed.
std::optional<std::string> findOpener() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t end = dirs.find(':');
        const std::string_view dir = dirs.substr(0, end);
        if (!dir.empty()) {
            std::string candidate = std::string(dir) + "/xdg-open";
            if (access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        dirs.remove_prefix(end + 1);
    }
}

// Runs in the forked children: only async-signal-safe calls from here on.
[[noreturn]] void reportAndExit(int fd, int error) {
    [[maybe_unused]] const ssize_t written = write(fd, &error, sizeof error);
    _exit(127);
}

}  // namespace

bool openWithDesktop(const std::string& target) {
    const std::optional<std::string> opener = findOpener();
    if (!opener) {
        return false;
    }
    std::string arg0 = "xdg-open";
    std::string arg1 = target;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    std::vector<std::string> environment = userEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // The handler runs as a grandchild, adopted by init, so nobody here has to reap it; the pipe closes
    // on its exec and carries the errno when the exec fails.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    platform::UniqueFd readEnd(fds[0]);
    platform::UniqueFd writeEnd(fds[1]);

    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            reportAndExit(writeEnd.get(), errno);
        }
        if (grandchild > 0) {
            _exit(0);
        }
        // The program ignores SIGPIPE; the desktop's handlers expect the default.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(opener->c_str(), argv, envp.data());
        reportAndExit(writeEnd.get(), errno);
    }
    writeEnd.reset();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(readEnd.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == 0;
}

}  // namespace tavo::platform

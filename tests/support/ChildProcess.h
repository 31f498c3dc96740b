#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles/UniqueFd.h"

extern char** environ;

namespace tavo::test {

// A program the test starts (an argument vector, no shell), with the test's environment plus the
// "NAME=value" entries of extraEnvironment, and its standard output and error in a file (none:
// /dev/null). Ended with SIGKILL if it still runs when this goes; keepFd, when not -1, is passed to the
// program as its descriptor 3.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> args, const std::string& outputFile = {}, int keepFd = -1,
                          std::vector<std::string> extraEnvironment = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = outputFile.empty() ? "/dev/null" : outputFile;
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (keepFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // The extra entries first: a lookup takes the first entry of a name.
        std::vector<char*> envp;
        for (std::string& entry : extraEnvironment) {
            envp.push_back(entry.data());
        }
        for (char** entry = environ; *entry != nullptr; ++entry) {
            envp.push_back(*entry);
        }
        envp.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw std::runtime_error("cannot start " + args.front());
        }
    }
    ~ChildProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            waitForExit(std::chrono::seconds(10));
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() { return !status_ && !reap(WNOHANG); }
    void signal(int number) { ::kill(pid_, number); }

    // The wait status once it has ended within the limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_ && !reap(WNOHANG)) {
            if (std::chrono::steady_clock::now() > end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    // What it used, its threads and the children it waited for, once it has been reaped.
    std::optional<rusage> usage() const { return usage_; }

private:
    bool reap(int flags) {
        int status = 0;
        rusage used{};
        if (::wait4(pid_, &status, flags, &used) == pid_) {
            status_ = status;
            usage_ = used;
            return true;
        }
        return false;
    }

    pid_t pid_ = 0;
    std::optional<int> status_;
    std::optional<rusage> usage_;
};

// Starts a program that announces itself on its descriptor 3 (a display number, a bus address) and
// gives that first line in line: empty when the program ended or closed it first. Its output goes to
// outputFile (none: /dev/null).
inline std::unique_ptr<ChildProcess> startAnnouncing(std::vector<std::string> args, std::string& line,
                                                     const std::string& outputFile = {}) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    const platform::UniqueFd readEnd(fds[0]);
    platform::UniqueFd writeEnd(fds[1]);
    auto child = std::make_unique<ChildProcess>(std::move(args), outputFile, writeEnd.get());
    writeEnd.reset();
    line.clear();
    char c = 0;
    while (::read(readEnd.get(), &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return child;
}

}  // namespace tavo::test

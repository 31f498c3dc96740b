#pragma once

// The stand-in service of a bench in a child process, so that its copies of the replies are not
// counted in the bench's own memory, and the bench's home pointed at it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "standins/signing-service/SigningService.h"

namespace tavo::bench {

// A value of /proc/self/status in kB.
inline long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

class ChildService {
public:
    // Starts the service in a child with the answers that `routes` installs, then points HOME, the XDG
    // folders (below home) and SSL_CERT_FILE at it; the settings name it as the backend, without a proxy.
    ChildService(const std::filesystem::path& home, const std::function<void(standin::SigningService&)>& routes) {
        std::filesystem::create_directories(home / "config");
        int ready[2];
        int done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) {
            std::_Exit(1);
        }
        child_ = fork();
        if (child_ == 0) {
            close(done[1]);
            serve(home, routes, ready[1], done[0]);
        }
        close(done[0]);
        done_ = done[1];
        std::string address;
        for (char c; address.find('\n', address.find('\n') + 1) == std::string::npos && read(ready[0], &c, 1) == 1;) {
            address += c;
        }
        host_ = address.substr(0, address.find('\n'));
        const std::string caFile = address.substr(host_.size() + 1, address.size() - host_.size() - 2);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        setenv("SSL_CERT_FILE", caFile.c_str(), 1);
        std::ofstream(home / "config/dovavuzuvuz_settings.ini")
            << "[network]\nproxy_config=NO_PROXY\n[backend_environment]\nurl=" << host_ << "\n";
    }
    ~ChildService() {
        close(done_);
        waitpid(child_, nullptr, 0);
    }
    ChildService(const ChildService&) = delete;
    ChildService& operator=(const ChildService&) = delete;

    const std::string& host() const { return host_; }

private:
    // Serves until the parent closes its pipe; writes "host\ncafile\n" to ready first.
    [[noreturn]] static void serve(const std::filesystem::path& home,
                                   const std::function<void(standin::SigningService&)>& routes, int ready, int done) {
        standin::SigningService service({home / "service"});
        routes(service);
        const std::string address = service.host() + "\n" + service.caFile().string() + "\n";
        (void)!write(ready, address.data(), address.size());
        char byte = 0;
        (void)!read(done, &byte, 1);
        std::_Exit(0);
    }

    pid_t child_ = -1;
    int done_ = -1;
    std::string host_;
};

}  // namespace tavo::bench

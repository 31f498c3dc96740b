#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "backend/HttpTransport.h"
#include "platform/system/DebugOutput.h"
#include "standins/signing-service/SigningService.h"
#include "tests/support/TestHome.h"

namespace tavo::test {

// Every line the logger writes (at any level), seen through the debugger-output hook.
class FileLogCapture {
public:
    FileLogCapture() { platform::setDebugOutputHook(&FileLogCapture::receive); }
    ~FileLogCapture() {
        platform::setDebugOutputHook(nullptr);
        std::lock_guard lock(mutex());
        lines().clear();
    }
    FileLogCapture(const FileLogCapture&) = delete;
    FileLogCapture& operator=(const FileLogCapture&) = delete;

    std::string text() const {
        std::lock_guard lock(mutex());
        std::string all;
        for (const std::string& line : lines()) {
            all += line;
        }
        return all;
    }
    bool contains(std::string_view part) const { return text().find(part) != std::string::npos; }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void receive(std::string_view text) {
        std::lock_guard lock(mutex());
        lines().emplace_back(text);
    }
};

// A running stand-in service trusted through SSL_CERT_FILE, the transport initialised, and the
// settings file written before the store first reads it (it loads again for each test).
class ServiceFixture : public ::testing::Test {
protected:
    // Lines of the settings file ("[group]" and "key=value"); the service host is added first.
    virtual std::vector<std::string> settings() const { return {}; }

    void SetUp() override {
        service_ = std::make_unique<standin::SigningService>(
            standin::SigningService::Options{testHome() / "service", serviceNames()});
        setenv("SSL_CERT_FILE", service_->caFile().c_str(), 1);
        std::ofstream file(std::string(std::getenv("XDG_CONFIG_HOME")) + "/dovavuzuvuz_settings.ini");
        file << "[backend_environment]\nurl=" << service_->host() << "\n";
        for (const std::string& line : settings()) {
            file << line << "\n";
        }
        file.close();
        ASSERT_TRUE(http_init());
    }

    void TearDown() override {
        http_cleanup();
        unsetenv("SSL_CERT_FILE");
    }

    virtual std::string serviceNames() const { return "IP:127.0.0.1,DNS:localhost"; }

    standin::SigningService& service() { return *service_; }

    FileLogCapture log_;

private:
    std::unique_ptr<standin::SigningService> service_;
};

}  // namespace tavo::test

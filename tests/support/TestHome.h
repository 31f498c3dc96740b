#pragma once

#include <filesystem>

namespace tavo::test {

// Gives the running test a fresh HOME and XDG_* folders under a temporary directory, from which the
// settings are read afresh, and clears the proxy variables. Installed for every test by the test mains.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// The folder of the running test (valid between its start and end).
const std::filesystem::path& testHome();

// Registers the per-test home with GoogleTest; called by the test mains.
void installTestHome();

}  // namespace tavo::test

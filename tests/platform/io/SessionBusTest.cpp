#include "platform/io/SessionBus.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/handles/UniqueFd.h"

namespace {

using tavo::platform::sessionBusAnnounced;

// Where GLib looks for the bus socket (it keeps the runtime folder it read first).
std::filesystem::path busSocketPath() { return std::filesystem::path(g_get_user_runtime_dir()) / "bus"; }

class SessionBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::filesystem::create_directories(busSocketPath().parent_path());
        std::filesystem::remove(busSocketPath());
    }
    void TearDown() override { std::filesystem::remove(busSocketPath()); }
};

TEST_F(SessionBusTest, NeitherAnAddressNorASocketIsNoBus) {
    EXPECT_FALSE(sessionBusAnnounced());
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    EXPECT_FALSE(sessionBusAnnounced()) << "an empty address names no bus";
    std::ofstream(busSocketPath()) << "not a socket";
    EXPECT_FALSE(sessionBusAnnounced()) << "a plain file is no bus";
}

TEST_F(SessionBusTest, AnAddressAnnouncesTheBus) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere", 1);
    EXPECT_TRUE(sessionBusAnnounced());
}

TEST_F(SessionBusTest, TheSocketInTheRuntimeFolderAnnouncesTheBus) {
    tavo::platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_TRUE(listener.valid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = busSocketPath().string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(sessionBusAnnounced());
}

}  // namespace

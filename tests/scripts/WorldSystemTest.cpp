// scripts/world against a world of the test's own: the record of a run as scripts/run writes it, and
// the vpcd readers of the running pcscd, held through the machine's lock as scripts/run holds them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "standins/soft-card/SoftCard.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SoftCardReaders.h"
#include "tests/support/TestHome.h"

using namespace tavo::test;
using namespace std::chrono_literals;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string output;
};

class WorldSystemTest : public ::testing::Test {
protected:
    WorldSystemTest() {
        EXPECT_TRUE(eventually(vpcdReadersListed)) << "pcscd with the vpcd readers is not running";
        EXPECT_TRUE(eventually([] { return !cardIn(kVpcdReaders[0]) && !cardIn(kVpcdReaders[1]); }))
            << "a card was left in a vpcd reader";
        const std::filesystem::path run = dataHome() / "tavo-world/run";
        std::filesystem::create_directories(run);
        std::ofstream(run / "world.env") << "run_pid=" << ::getpid() << "\nbuild=" << TAVO_BUILD_DIR
                                         << "\ncard1=card of Ann Smith (90010112345) for Virtual PCD 00 00, PIN 1234"
                                         << "\ncard2=card of Bob Jones (85073100229) for Virtual PCD 00 01, PIN 1234\n";
    }
    ~WorldSystemTest() override {
        world({"remove"});
        world({"remove", "2"});
        EXPECT_EQ(cardProcesses(), 0);
    }

    static std::filesystem::path dataHome() { return std::getenv("XDG_DATA_HOME"); }

    // Runs scripts/world with the arguments; environment: further "NAME=value" entries.
    static Outcome world(std::vector<std::string> args, std::vector<std::string> environment = {}) {
        static int runs = 0;
        const std::filesystem::path output = testHome() / ("world-" + std::to_string(++runs) + ".out");
        args.insert(args.begin(), TAVO_WORLD_SCRIPT);
        ChildProcess script(args, output.string(), -1, std::move(environment));
        const std::optional<int> status = script.waitForExit(120s);
        EXPECT_TRUE(status) << "scripts/world " << args[1] << " did not end";
        return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, readFile(output)};
    }

    // The software card programs that this world's scripts/world started and that still run.
    static int cardProcesses() {
        const std::string mark = "XDG_DATA_HOME=" + dataHome().string();
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            if (readFile(entry.path() / "comm") != "tavo-soft-card\n") {
                continue;
            }
            std::string environment = readFile(entry.path() / "environ");
            for (char& c : environment) {
                c = c == '\0' ? '\n' : c;
            }
            count += ("\n" + environment).find("\n" + mark + "\n") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    VpcdLock lock;
};

TEST_F(WorldSystemTest, EachCardGoesIntoAndOutOfItsOwnReader) {
    Outcome first = world({"insert"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.output, "Inserted: card of Ann Smith (90010112345) for Virtual PCD 00 00, PIN 1234.\n");
    EXPECT_TRUE(eventually([] { return cardIn(kVpcdReaders[0]); }));

    Outcome second = world({"insert", "2"});
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output, "Inserted: card of Bob Jones (85073100229) for Virtual PCD 00 01, PIN 1234.\n");
    EXPECT_TRUE(eventually([] { return cardIn(kVpcdReaders[1]); }));
    EXPECT_EQ(world({"insert", "2"}).output, "The card is in Virtual PCD 00 01 already.\n");
    EXPECT_EQ(cardProcesses(), 2);

    Outcome out = world({"remove", "2"});
    EXPECT_EQ(out.output, "The card is out of the reader Virtual PCD 00 01.\n");
    EXPECT_TRUE(eventually([] { return !cardIn(kVpcdReaders[1]); }));
    EXPECT_TRUE(cardIn(kVpcdReaders[0]));
    EXPECT_EQ(world({"remove", "2"}).output, "There is no card in the reader Virtual PCD 00 01.\n");

    EXPECT_EQ(world({"remove"}).output, "The card is out of the reader Virtual PCD 00 00.\n");
    EXPECT_TRUE(eventually([] { return !cardIn(kVpcdReaders[0]); }));
    EXPECT_EQ(cardProcesses(), 0);
    EXPECT_EQ(world({"insert", "3"}).status, 2);
}

// A reader that does not take the card (it holds one already) within the wait: the insertion is
// reported as failed and its card process is ended, so no card turns up later unknown to the script.
TEST_F(WorldSystemTest, ACardTheReaderDoesNotTakeIsReportedAndEnded) {
    auto held = std::make_unique<tavo::standin::SoftCard>(kVpcdPorts[0], tavo::standin::eidAtr());
    ASSERT_TRUE(eventually([] { return cardIn(kVpcdReaders[0]); }));

    Outcome refused = world({"insert"}, {"TAVO_WORLD_CARD_WAIT=2"});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("the card did not get into Virtual PCD 00 00 within 2 s"), std::string::npos)
        << refused.output;
    EXPECT_EQ(cardProcesses(), 0);

    held.reset();
    ASSERT_TRUE(eventually([] { return !cardIn(kVpcdReaders[0]); }));
    EXPECT_EQ(world({"remove"}).output, "There is no card in the reader Virtual PCD 00 00.\n");
    Outcome taken = world({"insert"});
    ASSERT_EQ(taken.status, 0) << taken.output;
    EXPECT_TRUE(eventually([] { return cardIn(kVpcdReaders[0]); }));
}

// When the world ends every card comes out, but an id recorded for a card that has ended meanwhile and
// that another program has taken since is left alone: that program is no card.
TEST_F(WorldSystemTest, RemovingAllEndsEveryCardAndNoOtherProgram) {
    ASSERT_EQ(world({"insert"}).status, 0);
    ASSERT_TRUE(eventually([] { return cardIn(kVpcdReaders[0]); }));
    ChildProcess other({"sleep", "600"});
    std::ofstream(dataHome() / "tavo-world/run/card2.pid") << other.pid() << "\n";

    Outcome out = world({"remove", "all"});
    EXPECT_EQ(out.status, 0) << out.output;
    EXPECT_EQ(out.output,
              "The card is out of the reader Virtual PCD 00 00.\nThere is no card in the reader Virtual PCD 00 01.\n");
    EXPECT_TRUE(eventually([] { return !cardIn(kVpcdReaders[0]); }));
    EXPECT_EQ(cardProcesses(), 0);
    EXPECT_TRUE(other.running());
    EXPECT_FALSE(std::filesystem::exists(dataHome() / "tavo-world/run/card2.pid"));
}

}  // namespace

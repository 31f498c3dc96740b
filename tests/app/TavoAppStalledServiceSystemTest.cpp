// The program itself while the service holds its reply back: a termination signal ends it at once,
// with its certificates withdrawn, instead of after the call.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "card/ServicePolicy.h"
#include "core/FileLogger.h"
#include "platform/files/DirectoryCertStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TestWorld.h"
#include "tests/support/TrayDisplay.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;

namespace {

TEST(TavoAppStalledServiceSystemTest, ASignalDuringTheCallEndsTheProgramWithItsCertificatesWithdrawn) {
    TestWorld world;
    TrayDisplay tray;
    tavo::platform::DirectoryCertStore store(tavo::platform::DirectoryCertStore::currentUserFolder());
    const TestCert issued = CertBuilder().commonName("Ann Smith").policies({servicePolicyOid(1)}).build();
    const TestCert foreign = CertBuilder().commonName("Someone else").build();
    store.addCertificate(issued.der());
    store.addCertificate(foreign.der());
    // The certificate request's first call is answered long after the transfer's own time-out.
    world.service().queueReply(ServiceWorld::kGetMeans, {200, {}, "{}", std::chrono::milliseconds(200s)});

    writeRegistryString("log_level", "DEBUG");  // every line reaches the file

    ChildProcess program({TAVO_APP_BINARY}, (testHome() / "program.out").string());
    ASSERT_TRUE(tray.waitForIcon()) << readFile(testHome() / "program.out");
    tray.clickIcon(1);
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& request : world.service().requests()) {
                if (request.path == ServiceWorld::kGetMeans) {
                    return true;
                }
            }
            return false;
        },
        kProgramWait));

    const auto signalled = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
    const auto status = program.waitForExit(kProgramWait);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_TRUE(exitedNormally(status)) << readFile(testHome() / "program.out");
    // Within two seconds on an idle machine; the bound leaves room for a loaded one.
    EXPECT_LT(took, 15s);
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{foreign.der()});
    EXPECT_NE(logText().find("Vantu shutting down"), std::string::npos);
}

}  // namespace

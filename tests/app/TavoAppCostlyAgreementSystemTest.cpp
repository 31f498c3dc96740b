// The program ends when asked while its agreement step draws a page that costs Poppler many seconds:
// the end waits for no page, and the program's own end (its shut-down line) has run.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/TavoAppWorld.h"
#include "tests/support/PdfViewProbe.h"

using namespace tavo::test;
using namespace std::chrono_literals;

namespace {

// The processor time the process has used so far, in seconds; -1 when it has ended.
double processorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return -1;
    }
    // After the name: state, then fields 4 to 13, then utime and stime (14, 15).
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i) {
        fields >> field;
    }
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class TavoAppCostlyAgreement : public TavoAppWorldSystemTest {
protected:
    TavoAppCostlyAgreement() : TavoAppWorldSystemTest("eid") {}
};

// A page of 30,000 words strewn over it: Poppler lays its text out for more than ten seconds once it
// has read it, and nothing stops it there.
TEST_F(TavoAppCostlyAgreement, TheProgramEndsWhileItsPageIsDrawn) {
    const std::string pdf = strewnWordsPdf(1, 30000);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pdf.data()), pdf.size());
    world.service().queueReply(tavo::standin::ServiceWorld::kGetAgreementFile,
                               {200, {}, std::string(R"({"bytes":")") + encoded + "\"}", {}});
    g_free(encoded);
    world.insertCard();
    startProgram();
    chooseFromMenu(1);
    enterPin(nextDialog(kPinSize));
    onboardTo(OnboardingStep::Agreement);
    // Past reading the page, into laying it out.
    const double shown = processorSeconds(program->pid());
    ASSERT_TRUE(eventually([&] { return processorSeconds(program->pid()) - shown >= 1.0; }, 60s));
    const auto asked = std::chrono::steady_clock::now();
    program->signal(SIGTERM);  // as at a session's end: the program ends as by its exit command
    const auto status = program->waitForExit(kProgramWait);
    const auto ending = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(exitedNormally(status)) << output();
    // The dialog's end and the program's own: far less than the page's drawing.
    EXPECT_LT(ending, 5s) << std::chrono::duration<double>(ending).count() << " s";
    EXPECT_NE(output().find("shutting down"), std::string::npos) << output();
}

}  // namespace

// The card signature of the subscriber agreement: the stand-in service's world, the real card manager
// and a software card in a vpcd reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/account_calls.h"
#include "signing/agreement_signing.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/SoftCardReaders.h"

using namespace tavo::test;

namespace {

// The PIN set on the inserted soft card; "000000" serves as the wrong one.
constexpr char kPin[] = "739516";
constexpr char kHolder[] = "90010112345";

class AgreementSigningSystem : public WorldFixture {
protected:
    // The interface language "system", which the environment resolves to German.
    std::vector<std::string> settings() const override { return {"[user]", "language=system"}; }

    void SetUp() override {
        // Set before the base set-up so the "system" language resolves to German while the world
        // starts; it is removed only after the base tear-down.
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        WorldFixture::SetUp();
    }
    void TearDown() override {
        WorldFixture::TearDown();
        unsetenv("LC_ALL");
    }

    // Signs in with the card and fetches the German agreement file, the step both tests take
    // before signing.
    std::shared_ptr<AuthSession> onboardingSession() {
        auto session = signInWithCard(card);
        get_agreement_file(session->id, AppLanguage::German);
        return session;
    }

    // Counts the recorded service requests with exactly this path, to tell how often confirmation
    // and signing were asked for.
    int requestsTo(const std::string& path) {
        const auto requests = service().requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                              [&](const auto& request) { return request.path == path; }));
    }

    // The card goes into reader 0 with kPin; the returned certificate is what the signing call
    // takes.
    std::shared_ptr<const TavoCertificate> insertCard(SoftCardReaders& readers) {
        tavo::standin::CardProfile profile;
        profile.pin = kPin;
        return readers.insertEid(0, card, profile);
    }

    // Its holder, kHolder, is the account whose activation the tests check.
    TestCert card = makeCard(KeyType::P256, kHolder);
};

TEST_F(AgreementSigningSystem, TheCardSignsTheAgreementInTheInterfaceLanguage) {
    SoftCardReaders readers;
    const auto cert = insertCard(readers);
    const auto session = onboardingSession();

    const std::string signedPdf = signUserAgreementWithCard(cert, session, kPin);
    EXPECT_TRUE(signedPdf.starts_with("%PDF-1."));
    EXPECT_TRUE(world().accountActive(kHolder));
    const auto requests = service().requests();
    const auto confirm = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.path == "/rovirododuviz/onboarding/confirmUserData";
    });
    ASSERT_NE(confirm, requests.end());
    // "de" here, although the stored setting is "system", shows that the locale from SetUp was
    // resolved.
    EXPECT_NE(confirm->body.find(R"("uiLanguage":"de")"), std::string::npos) << confirm->body;
    EXPECT_EQ(requestsTo("/rovirododuviz/onboarding/signAgreement"), 1);
}

TEST_F(AgreementSigningSystem, AWrongPinReachesTheCallerAfterTheConfirmationAndNothingIsSigned) {
    SoftCardReaders readers;
    const auto cert = insertCard(readers);
    const auto session = onboardingSession();

    // The exception reaches the caller only after confirmUserData was sent once; signAgreement is
    // never sent and the account stays inactive.
    EXPECT_THROW(signUserAgreementWithCard(cert, session, "000000"), CardPinIncorrectException);
    EXPECT_EQ(requestsTo("/rovirododuviz/onboarding/confirmUserData"), 1);
    EXPECT_EQ(requestsTo("/rovirododuviz/onboarding/signAgreement"), 0);
    EXPECT_FALSE(world().accountActive(kHolder));
}

}  // namespace

/*
 * Tests the application's request state machine: dispatchAppEvent turns a state and an event into
 * the next state, and sendAppEvent feeds events to one machine shared across calls. A transition
 * needs the right pair to be accepted; it then queues thread events to reply targets, completes
 * result holders, and may clear the certificate cache. A table lists all 50 pairs of five states
 * and ten events with the expected outcome, and a parameterised test replays each row on fresh
 * fixtures. RecordingTarget turns delivered events into strings, so deliveries compare as plain
 * vectors. The remaining tests cover error codes, empty results, one request at a time, holder
 * lifetime and waking a waiting thread.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/event.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/thread_events.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "tests/support/CertFactory.h"

namespace {

using tavo::test::CertBuilder;

// A reply target that records the thread events delivered to it, with their payloads, in order.
class RecordingTarget : public wxEvtHandler {
public:
    // Binds the same handler for all six thread event ids. An id left out here would never be
    // recorded, and a row expecting it would see an empty list.
    RecordingTarget() {
        for (int id : {ID_TRANSITION_TO_IDLE, ID_TRANSITION_FROM_IDLE, ID_REQUEST_REJECTED, ID_OPEN_UI,
                       ID_GET_CERTIFICATE, ID_BULK_SIGN}) {
            Bind(wxEVT_THREAD, &RecordingTarget::record, this, id);
        }
    }

    // Delivers what the machine queued, through the application object as the main loop would.
    std::vector<std::string> delivered() {
        // Queued events reach record only when the application processes pending events.
        // Exchanging with an empty vector makes each call return only what arrived since the
        // previous call.
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        return std::exchange(received_, {});
    }

private:
    // Formats each event so that a payload difference shows up as a string difference.
    void record(wxThreadEvent& event) {
        const int id = event.GetId();
        if (id == ID_TRANSITION_TO_IDLE) {
            received_.push_back("TO_IDLE");
        } else if (id == ID_TRANSITION_FROM_IDLE) {
            // Only the payload's first element is shown. A request carrying window 77 therefore
            // reads "FROM_IDLE 77".
            received_.push_back("FROM_IDLE " +
                                std::to_string(std::get<0>(event.GetPayload<TransitionFromIdlePayload>())));
        } else if (id == ID_REQUEST_REJECTED) {
            received_.push_back("REJECTED");
        } else if (id == ID_OPEN_UI) {
            received_.push_back("OPEN_UI");
        } else if (id == ID_GET_CERTIFICATE) {
            const bool fromSigningTool = std::get<0>(event.GetPayload<GetCertificatePayload>());
            received_.push_back(std::string("GET_CERTIFICATE ") + (fromSigningTool ? "true" : "false"));
        } else if (id == ID_BULK_SIGN) {
            // Example: BulkSignData{"DER", {{"h1","one"},{"h2","two"}}} becomes "BULK_SIGN DER
            // h1:one h2:two", with documents kept in their order.
            const auto data = event.GetPayload<BulkSignData>();
            std::string text = "BULK_SIGN " + data.certificate;
            for (const SignHashData& document : data.documents) {
                text += " " + document.hash + ":" + document.label;
            }
            received_.push_back(text);
        }
    }

    // Accumulates deliveries until delivered() hands them over and empties the list.
    std::vector<std::string> received_;
};

// The fixture's certificates differ only by serial number. This yields distinct objects, which the
// tests compare by pointer.
CertificatePtr makeCertificate(const std::string& serialNumber) {
    const auto cert = CertBuilder().serialNumber(serialNumber).build();
    return TavoCertificate::create(cert.der(), std::numeric_limits<uint32_t>::max(), {}, {});
}

// Example: {"s1","s2"} gives "signatures s1 s2", and an empty vector gives "signatures" alone.
std::string describe(const std::vector<std::string>& signatures) {
    std::string text = "signatures";
    for (const std::string& signature : signatures) {
        text += " " + signature;
    }
    return text;
}

// Codes print as numbers. The table therefore expects SERVER_ERROR as "code 5", and a later test
// expects CONNECTIVITY_ERROR as "code 4".
std::string describe(Code code) { return "code " + std::to_string(code); }

// Only tells null from non-null. The identity of a delivered certificate is checked separately
// with signingCert.
std::string describe(const CertificatePtr& cert) { return cert ? "certificate" : "empty certificate"; }

// What a result holder received: "pending" while not completed.
template <typename Result>
std::string describe(RequestResult<Result>& holder) {
    // Reads under the holder's own mutex, the one a waiting requester pairs with the holder's
    // condition.
    std::lock_guard lock(holder.mutex);
    if (!holder.ready) {
        return "pending";
    }
    // A Code holder stores the code directly. Other holders store a variant whose alternatives
    // each have a describe overload, so a certificate holder can also read "code 1".
    if constexpr (std::is_same_v<Result, Code>) {
        return describe(holder.result);
    } else {
        return std::visit([](const auto& value) { return describe(value); }, holder.result);
    }
}

// StateIndex must follow the order of AppState's alternatives, because tests compare it with
// state.index(). Refused is only an outcome marker and is never built as a state.
enum StateIndex { Idle, CertificateRequest, OpenUi, BulkSign, ShowUi, Refused };
enum EventIndex {
    GetCertificate,
    Certificate,
    OpenUiRequest,
    UiDone,
    BulkSignRequest,
    Signatures,
    Error,
    Cancelled,
    ShowUiRequest,
    UiHidden
};

// Indexed by StateIndex and EventIndex. Used for parameter names and failure messages, so the
// order must match the enums.
const char* const kStateNames[] = {"Idle", "CertificateRequest", "OpenUi", "BulkSign", "ShowUi", "Refused"};
const char* const kEventNames[] = {"GetCertificate", "Certificate", "OpenUi",    "UiDone", "BulkSign",
                                   "Signatures",     "Error",       "Cancelled", "ShowUi", "UiHidden"};

struct Transition {
    StateIndex state;
    EventIndex event;
    StateIndex next;                       // Refused: std::logic_error and the state unchanged
    std::vector<std::string> toRunning;    // queued to the reply target of the running request
    std::vector<std::string> toRequester;  // queued to the reply target named by the event
    std::string runningResult;             // what the running request's holder received
    // True when the session stored in SetUp is gone after the dispatch.
    bool cacheCleared;
};

// Makes a failing row print as, for example, "Idle + GetCertificate -> CertificateRequest".
void PrintTo(const Transition& t, std::ostream* os) {
    *os << kStateNames[t.state] << " + " << kEventNames[t.event] << " -> " << kStateNames[t.next];
}

const std::vector<std::string> none;
const std::vector<std::string> fromIdle = {"FROM_IDLE 0"};
const std::vector<std::string> toIdle = {"TO_IDLE"};
const std::vector<std::string> rejected = {"REJECTED"};
const std::string pending = "pending";

// Error events carry SERVER_ERROR, which also clears the cache. Requests carry hwnd 77 and
// fromSigningTool true; the bulk-sign request always asks for the signing tool's window.
const Transition kTable[] = {
    {Idle, GetCertificate, CertificateRequest, none, {"FROM_IDLE 77", "GET_CERTIFICATE true"}, pending, false},
    {Idle, Certificate, Refused, none, none, pending, false},
    {Idle, OpenUiRequest, OpenUi, none, {"FROM_IDLE 0", "OPEN_UI"}, pending, false},
    {Idle, UiDone, Refused, none, none, pending, false},
    {Idle,
     BulkSignRequest,
     BulkSign,
     none,
     {"FROM_IDLE 18446744073709551615", "BULK_SIGN DER h1:one h2:two"},
     pending,
     false},
    {Idle, Signatures, Refused, none, none, pending, false},
    {Idle, Error, Refused, none, none, pending, false},
    {Idle, Cancelled, Refused, none, none, pending, false},
    {Idle, ShowUiRequest, ShowUi, none, fromIdle, pending, false},
    {Idle, UiHidden, Refused, none, none, pending, false},

    {CertificateRequest, GetCertificate, Refused, none, none, pending, false},
    {CertificateRequest, Certificate, Idle, toIdle, none, "certificate", false},
    {CertificateRequest, OpenUiRequest, Refused, none, none, pending, false},
    {CertificateRequest, UiDone, Refused, none, none, pending, false},
    {CertificateRequest, BulkSignRequest, Refused, none, none, pending, false},
    {CertificateRequest, Signatures, Refused, none, none, pending, false},
    {CertificateRequest, Error, Idle, toIdle, none, "code 5", true},
    {CertificateRequest, Cancelled, Idle, toIdle, none, "code 1", false},
    {CertificateRequest, ShowUiRequest, Refused, none, none, pending, false},
    {CertificateRequest, UiHidden, Refused, none, none, pending, false},

    {OpenUi, GetCertificate, Refused, none, rejected, pending, false},
    {OpenUi, Certificate, Refused, none, none, pending, false},
    {OpenUi, OpenUiRequest, Refused, none, none, pending, false},
    {OpenUi, UiDone, Idle, toIdle, none, "code 0", false},
    {OpenUi, BulkSignRequest, Refused, none, rejected, pending, false},
    {OpenUi, Signatures, Refused, none, none, pending, false},
    {OpenUi, Error, Idle, toIdle, none, "code 5", true},
    {OpenUi, Cancelled, Idle, toIdle, none, "code 1", false},
    {OpenUi, ShowUiRequest, Refused, none, none, pending, false},
    {OpenUi, UiHidden, Refused, none, none, pending, false},

    {BulkSign, GetCertificate, Refused, none, none, pending, false},
    {BulkSign, Certificate, Refused, none, none, pending, false},
    {BulkSign, OpenUiRequest, Refused, none, none, pending, false},
    {BulkSign, UiDone, Refused, none, none, pending, false},
    {BulkSign, BulkSignRequest, Refused, none, none, pending, false},
    {BulkSign, Signatures, Idle, toIdle, none, "signatures s1 s2", false},
    {BulkSign, Error, Idle, toIdle, none, "code 5", true},
    {BulkSign, Cancelled, Idle, toIdle, none, "code 1", false},
    {BulkSign, ShowUiRequest, Refused, none, none, pending, false},
    {BulkSign, UiHidden, Refused, none, none, pending, false},

    {ShowUi, GetCertificate, Refused, none, none, pending, false},
    {ShowUi, Certificate, Refused, none, none, pending, false},
    {ShowUi, OpenUiRequest, Refused, none, none, pending, false},
    {ShowUi, UiDone, Refused, none, none, pending, false},
    {ShowUi, BulkSignRequest, Refused, none, none, pending, false},
    {ShowUi, Signatures, Refused, none, none, pending, false},
    {ShowUi, Error, Refused, none, none, pending, false},
    {ShowUi, Cancelled, Refused, none, none, pending, false},
    {ShowUi, ShowUiRequest, Refused, none, none, pending, false},
    {ShowUi, UiHidden, Idle, toIdle, none, "code 0", false},
};

// Global because the wx assert handler is a plain function pointer. It is never reset, so each
// TearDown checks that no assertion has fired at any point in the run.
int assertionsRaised = 0;

// Matches wxAssertHandler_t and only counts the assertion, so no box blocks the run.
void countAssertion(const wxString&, int, const wxString&, const wxString&, const wxString&) { ++assertionsRaised; }

// The running request's holders and target, the new requester's holders and target, and a cached
// session that tells whether the cache was cleared. A refused pair is a normal outcome: the toolkit's
// assertions (a modal box in a debug program) are counted and must stay silent.
class AppStateTest : public ::testing::Test {
protected:
    // A wx application object must already exist, since delivered() processes events through it.
    void SetUp() override {
        ASSERT_NE(wxAppConsole::GetInstance(), nullptr);
        previousAssertHandler = wxSetAssertHandler(countAssertion);
        // The cache is a process-wide singleton. Each test stores the session afresh under
        // cardCert so cacheCleared can tell whether this dispatch cleared it.
        CertCache::instance().storeSession(cardCert, std::make_shared<AuthSession>("session", 4102444800));
    }

    void TearDown() override {
        // Restores the previous handler before checking the count, so a failing expectation runs
        // with the usual handler in place.
        wxSetAssertHandler(previousAssertHandler);
        EXPECT_EQ(assertionsRaised, 0);
    }

    // A cleared cache returns no session for cardCert.
    bool cacheCleared() { return CertCache::instance().session(cardCert) == nullptr; }

    // Every running state uses the running target and the running holders, so the test can tell
    // the completed request apart from the new one. ShowUiState takes target then holder; default
    // also covers Idle.
    AppState makeState(StateIndex index) {
        switch (index) {
            case CertificateRequest:
                return CertificateRequestState{runningCertificate, &running, true};
            case OpenUi:
                return OpenUiState{runningCode, &running};
            case BulkSign:
                return BulkSignState{runningSignatures, &running};
            case ShowUi:
                return ShowUiState{&running, runningCode};
            default:
                return IdleState{};
        }
    }

    // Each request event names the requester target and the requester holders. An accepted request
    // must carry exactly these into the new state.
    AppEvent makeEvent(EventIndex index) {
        switch (index) {
            case GetCertificate:
                return GetCertificateEvent{&requester, requesterCertificate, 77, true};
            case Certificate:
                return CertificateEvent{signingCert};
            case OpenUiRequest:
                return OpenUiEvent{&requester, requesterCode};
            case UiDone:
                return UiDoneEvent{};
            case BulkSignRequest:
                return BulkSignEvent{&requester, requesterSignatures,
                                     BulkSignData{"DER", {{"h1", "one"}, {"h2", "two"}}}};
            case Signatures:
                return SignaturesEvent{{"s1", "s2"}};
            case Error:
                return ErrorEvent{Code::SERVER_ERROR};
            case Cancelled:
                return CancelledEvent{};
            case ShowUiRequest:
                // Carries only a target. The ShowUiState it starts therefore has no holder, which
                // the dispatch test checks.
                return ShowUiEvent{&requester};
            default:
                return UiHiddenEvent{};
        }
    }

    // Reads the holder matching the start state. Idle has no running holder and reports "pending",
    // which every Idle row expects.
    std::string runningResult(StateIndex index) {
        switch (index) {
            case CertificateRequest:
                return describe(*runningCertificate);
            case OpenUi:
            case ShowUi:
                return describe(*runningCode);
            case BulkSign:
                return describe(*runningSignatures);
            default:
                return pending;
        }
    }

    // A dispatch may move a requester's holder into the new state but must never complete it,
    // whether the pair is accepted or refused.
    void expectRequestersUntouched() {
        EXPECT_EQ(describe(*requesterCertificate), pending);
        EXPECT_EQ(describe(*requesterCode), pending);
        EXPECT_EQ(describe(*requesterSignatures), pending);
    }

    wxAssertHandler_t previousAssertHandler = nullptr;
    // Keys the session stored in SetUp.
    const CertificatePtr cardCert = makeCertificate("90010112345");
    // Carried by CertificateEvent, so a completed certificate request can be checked for the exact
    // pointer.
    const CertificatePtr signingCert = makeCertificate("90010154321");
    // Reply target of the request in progress.
    RecordingTarget running;
    // Reply target named by each new request event.
    RecordingTarget requester;
    // Separate holders for running and requesting sides show which request a dispatch completed.
    // They are shared pointers, so the new state's promise can be compared by equality.
    std::shared_ptr<CertificateRequestResult> runningCertificate = std::make_shared<CertificateRequestResult>();
    std::shared_ptr<CodeRequestResult> runningCode = std::make_shared<CodeRequestResult>();
    std::shared_ptr<SignaturesRequestResult> runningSignatures = std::make_shared<SignaturesRequestResult>();
    std::shared_ptr<CertificateRequestResult> requesterCertificate = std::make_shared<CertificateRequestResult>();
    std::shared_ptr<CodeRequestResult> requesterCode = std::make_shared<CodeRequestResult>();
    std::shared_ptr<SignaturesRequestResult> requesterSignatures = std::make_shared<SignaturesRequestResult>();
};

class TransitionTableTest : public AppStateTest, public ::testing::WithParamInterface<Transition> {};

TEST_P(TransitionTableTest, DispatchesThePair) {
    const Transition& t = GetParam();
    AppState state = makeState(t.state);
    AppEvent event = makeEvent(t.event);

    // A refused pair must throw std::logic_error with this exact message and leave the passed
    // state on its old alternative.
    if (t.next == Refused) {
        try {
            dispatchAppEvent(state, event);
            // Reached only when dispatch returned normally.
            ADD_FAILURE() << "the pair was accepted";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Unsupported state transition");
        }
        EXPECT_EQ(state.index(), static_cast<size_t>(t.state));
    } else {
        const AppState next = dispatchAppEvent(state, event);
        // ASSERT stops before the visit, so fields are never read from an unexpected alternative.
        ASSERT_EQ(next.index(), static_cast<size_t>(t.next));
        // Checks that the new state kept the requester's target and holder rather than the running
        // ones. Idle has no target to check.
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (!std::is_same_v<S, IdleState>) {
                    EXPECT_EQ(s.replyTarget, &requester);
                }
                if constexpr (std::is_same_v<S, CertificateRequestState>) {
                    EXPECT_EQ(s.promise, requesterCertificate);
                    EXPECT_TRUE(s.fromSigningTool);
                } else if constexpr (std::is_same_v<S, OpenUiState>) {
                    EXPECT_EQ(s.promise, requesterCode);
                } else if constexpr (std::is_same_v<S, BulkSignState>) {
                    EXPECT_EQ(s.promise, requesterSignatures);
                } else if constexpr (std::is_same_v<S, ShowUiState>) {
                    EXPECT_EQ(s.promise, nullptr);
                }
            },
            next);
    }

    // Both targets are checked on every row, including refused ones. For example, OpenUi refuses
    // GetCertificate yet still sends REJECTED to the requester.
    EXPECT_EQ(running.delivered(), t.toRunning);
    EXPECT_EQ(requester.delivered(), t.toRequester);
    EXPECT_EQ(runningResult(t.state), t.runningResult);
    // Checks that the holder got the very certificate the event carried, not just any non-null
    // one.
    if (t.runningResult == "certificate") {
        EXPECT_EQ(std::get<0>(runningCertificate->result), signingCert);
    }
    expectRequestersUntouched();
    // Only Error rows expect true, since they carry SERVER_ERROR.
    EXPECT_EQ(cacheCleared(), t.cacheCleared);
}

// One test per row, named like "Idle_GetCertificate". A duplicated pair would give two tests the
// same name, which the next test rules out.
INSTANTIATE_TEST_SUITE_P(AllPairs, TransitionTableTest, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<Transition>& info) {
                             return std::string(kStateNames[info.param.state]) + "_" + kEventNames[info.param.event];
                         });

TEST_F(AppStateTest, TableCoversEveryPairOnce) {
    // Rows by start state (five, Refused is never a start) and columns by event. A missing pair
    // shows as 0 and a duplicate as 2.
    std::array<std::array<int, 10>, 5> seen{};
    for (const Transition& t : kTable) {
        ++seen[t.state][t.event];
    }
    for (const auto& row : seen) {
        for (int count : row) {
            EXPECT_EQ(count, 1);
        }
    }
}

// Any error completes the request and returns to Idle, but here the session stays cached.
TEST_F(AppStateTest, ErrorOtherThanServerErrorKeepsTheCache) {
    AppState state = makeState(CertificateRequest);
    AppEvent event = ErrorEvent{Code::CONNECTIVITY_ERROR};
    EXPECT_EQ(dispatchAppEvent(state, event).index(), static_cast<size_t>(Idle));
    EXPECT_EQ(describe(*runningCertificate), "code 4");
    EXPECT_FALSE(cacheCleared());
}

// No signatures is still a result: the holder is ready with alternative 0, an empty vector, not an
// error code.
TEST_F(AppStateTest, EmptySignaturesAreAResult) {
    AppState state = makeState(BulkSign);
    AppEvent event = SignaturesEvent{};
    dispatchAppEvent(state, event);
    std::lock_guard lock(runningSignatures->mutex);
    ASSERT_TRUE(runningSignatures->ready);
    ASSERT_EQ(runningSignatures->result.index(), 0u);
    EXPECT_TRUE(std::get<0>(runningSignatures->result).empty());
}

// The task-bar's request: no holder, no caller window; a second request while it runs is refused
// and leaves it running; its outcome returns to idle, where an outcome is refused.
TEST_F(AppStateTest, SendRunsOneRequestAtATime) {
    // sendAppEvent keeps one machine across tests, and GetCertificate is accepted only from Idle.
    // Each test here therefore ends with the machine back in Idle.
    sendAppEvent(GetCertificateEvent{&running, nullptr, 0, false});
    EXPECT_EQ(running.delivered(), (std::vector<std::string>{"FROM_IDLE 0", "GET_CERTIFICATE false"}));

    // Refused while a certificate request runs. Only OpenUi answers refusals with REJECTED, so the
    // requester receives nothing.
    EXPECT_THROW(sendAppEvent(OpenUiEvent{&requester, requesterCode}), std::logic_error);
    EXPECT_THROW(sendAppEvent(GetCertificateEvent{&requester, requesterCertificate, 0, false}), std::logic_error);
    EXPECT_EQ(requester.delivered(), none);

    // This request has no holder, so its completion shows only as TO_IDLE to the running target.
    sendAppEvent(CertificateEvent{signingCert});
    EXPECT_EQ(running.delivered(), toIdle);

    // An outcome arriving in Idle is refused.
    EXPECT_THROW(sendAppEvent(CertificateEvent{signingCert}), std::logic_error);
    sendAppEvent(OpenUiEvent{&requester, requesterCode});
    EXPECT_EQ(requester.delivered(), (std::vector<std::string>{"FROM_IDLE 0", "OPEN_UI"}));
    sendAppEvent(UiDoneEvent{});
    // UiDone completes an OpenUi request with code 0.
    EXPECT_EQ(describe(*requesterCode), "code 0");
}

// A requester that gave up waiting has dropped its holder; the outcome still lands in the shared one.
TEST_F(AppStateTest, CompletionOutlivesARequesterThatStoppedWaiting) {
    auto holder = std::make_shared<CertificateRequestResult>();
    std::weak_ptr<CertificateRequestResult> watch = holder;
    // The holder is moved into the event, leaving the machine's state as the only owner, watched
    // through the weak pointer.
    sendAppEvent(GetCertificateEvent{&running, std::move(holder), 0, true});
    ASSERT_FALSE(watch.expired());

    sendAppEvent(CancelledEvent{});
    // Returning to Idle releases the holder once the cancellation has been written into it.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(running.delivered(), (std::vector<std::string>{"FROM_IDLE 0", "GET_CERTIFICATE true", "TO_IDLE"}));
}

TEST_F(AppStateTest, WaitingRequesterIsWokenWithTheResult) {
    auto holder = std::make_shared<SignaturesRequestResult>();
    sendAppEvent(BulkSignEvent{&running, holder, BulkSignData{"DER", {{"h", "doc"}}}});

    std::vector<std::string> received;
    // The thread holds its own copy of the holder. The ready predicate covers a result that lands
    // before the wait starts.
    std::thread requesterThread([holder, &received] {
        std::unique_lock lock(holder->mutex);
        // wait_for gives false after ten seconds, leaving received empty, so a lost wake-up fails
        // the test instead of hanging it.
        if (holder->condition.wait_for(lock, std::chrono::seconds(10), [&] { return holder->ready; })) {
            received = std::get<0>(holder->result);
        }
    });
    sendAppEvent(SignaturesEvent{{"signature"}});
    requesterThread.join();
    EXPECT_EQ(received, std::vector<std::string>{"signature"});
}

}  // namespace

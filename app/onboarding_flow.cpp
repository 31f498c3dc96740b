#include "app/onboarding_flow.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "backend/account_calls.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/FileLogger.h"
#include "core/TavoException.h"
#include "platform/files/KnownFolders.h"
#include "platform/files/PrivateFiles.h"
#include "ui/flows/AcceptAgreementDialog.h"
#include "ui/flows/OnboardingOverviewDialog.h"
#include "ui/flows/ProvideAgreementDialog.h"
#include "ui/flows/VerifyIdentityDialog.h"

namespace {

// The agreement PDF for the agreement dialog's view. It holds the holder's name and national number, so it lives in
// a file only the user can read, in a folder only the user can enter, and goes with this object on
// every path. A file that cannot be removed is only logged: the onboarding itself has succeeded or
// failed by then.
class AgreementFile {
public:
    explicit AgreementFile(const std::string& pdf) {
        const std::string folder = tavo::platform::userTemporaryFolder() + "/tavo";
        if (const std::error_code error =
                tavo::platform::writePrivateTemporaryFile(folder, "UserAgreement-", ".pdf", pdf, path_)) {
            throw std::system_error(error, "write the agreement file");
        }
    }
    ~AgreementFile() {
        std::error_code error;
        if (!std::filesystem::remove(path_, error) || error) {
            FileLogger::log("Failed to remove the temporary agreement file " + path_ + ": " +
                                (error ? error.message() : std::string("it was gone")),
                            LogLevel::WARNING);
        }
    }
    AgreementFile(const AgreementFile&) = delete;
    AgreementFile& operator=(const AgreementFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

template <class Dialog>
void requireOk(Dialog& dialog) {
    if (dialog.ShowModal() != wxID_OK) {
        throw UserCancelledException();
    }
}

// The person starts afresh: whatever was cached for them (certificates, sessions) goes.
void forgetCachedIdentity(const AuthSession& session) {
    CertCache& cache = CertCache::instance();
    if (const CertificatePtr key = cache.certificateBySessionId(session.id)) {
        cache.removeByIdentity(key->serialNumber);
    }
}

// The agreement PDF once the user confirmed their identity.
std::string confirmIdentity(const std::shared_ptr<AuthSession>& session, tavo::platform::WindowHandle callerWindow) {
    const AccountStatus status = get_account_status(session->id, getLanguage());
    VerifyIdentityDialog identity(status.fullName, status.rrnr, session, callerWindow);
    const int result = identity.ShowModal();
    if (result != wxID_OK && result != wxID_MORE) {
        throw UserCancelledException();
    }
    return identity.GetAgreementPdf();
}

}  // namespace

void runOnboarding(std::shared_ptr<const TavoCertificate> card, std::shared_ptr<AuthSession> session,
                   AuthenticationMethod method, tavo::platform::WindowHandle callerWindow) {
    forgetCachedIdentity(*session);
    {
        OnboardingOverviewDialog overview(callerWindow);
        requireOk(overview);
    }
    {
        ProvideAgreementDialog terms(callerWindow);
        requireOk(terms);
    }
    const AgreementFile file(confirmIdentity(session, callerWindow));
    AcceptAgreementDialog agreement(file.path(), session, card, method, callerWindow);
    requireOk(agreement);
}

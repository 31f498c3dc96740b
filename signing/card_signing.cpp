#include "signing/card_signing.h"

#include <exception>
#include <utility>

#include "card/CardMgr.h"
#include "core/TavoException.h"

namespace {

template <typename Sign>
CardSignResult signWithCard(Sign sign) {
    CardSignResult result;
    // The PIN classes belong to the TavoException family, so they are caught first.
    try {
        result.signature = sign(CardMgr::instance());
        result.ok = true;
    } catch (const UserCancelledException&) {
        result.cancelled = true;
    } catch (const CardPinIncorrectException& e) {
        result.errorMessage = e.what();
        result.pinIncorrect = true;
    } catch (const CardPinLockedException& e) {
        result.errorMessage = e.what();
        result.pinLocked = true;
    } catch (const std::exception& e) {
        // The rest of the error family (a removed card included) and any other failure.
        result.errorMessage = e.what();
    } catch (...) {
        // Nothing to show but the dialog's general failure text; the helper must not throw.
    }
    return result;
}

}  // namespace

CardSignResult signWithCardPin(std::string_view hash, std::string_view pin, std::shared_ptr<const TavoCertificate> cert) {
    return signWithCard([&](CardMgr& cards) { return cards.signHash(std::move(cert), hash, pin); });
}

CardSignResult signWithCardPinpad(std::string_view hash, std::shared_ptr<const TavoCertificate> cert) {
    return signWithCard([&](CardMgr& cards) { return cards.signHashPinpad(std::move(cert), hash); });
}

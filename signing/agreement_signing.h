#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "backend/AppLanguage.h"

class AuthSession;
class TavoCertificate;

// The document language of the subscriber agreement: the interface language when it is Dutch, French
// or German, else English.
AppLanguage currentAppLanguage();

// The whole card signature of the agreement, on a worker thread: the user's data confirmed at the
// service, the agreement hash signed by the card with pin (a view of the caller's secret), the
// signature sent. Returns the signed agreement PDF; the card and service errors propagate.
std::string signUserAgreementWithCard(std::shared_ptr<const TavoCertificate> cert, std::shared_ptr<AuthSession> session,
                                      std::string_view pin);

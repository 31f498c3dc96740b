/*
 * Implements the program's exception kinds. Each stores its wide message, a detail code and the
 * message's UTF-8 form, made once when it is built. The kinds differ in the Code that code()
 * reports and in their default messages, and ServerException also keeps an HTTP status. Kinds
 * built from std::string decode it strictly through decodeUtf8.
 */
#include "core/TavoException.h"

namespace {

// Strict: bytes that are not valid UTF-8 give an empty message, so the user sees the kind's default text.
wxString decodeUtf8(const std::string& bytes) { return wxString::FromUTF8(bytes.data(), bytes.size()); }

}  // namespace

// Byte text always carries detail code 0.
TavoException::TavoException(const std::string& text) : TavoException(decodeUtf8(text), 0) {}

// Converting here, not in what(), lets what() return a pointer that lives as long as the
// exception.
TavoException::TavoException(const wxString& message, int32_t detailCode)
    : messageText_(message), detailCode_(detailCode), utf8_(message.utf8_string()) {}

// The UTF-8 form is copied as it is, so the copy's what() matches the source's without converting
// again.
TavoException::TavoException(const TavoException& other)
    : std::exception(other), messageText_(other.messageText_), detailCode_(other.detailCode_), utf8_(other.utf8_) {}

const char* TavoException::what() const noexcept { return utf8_.c_str(); }

// InternalErrorException and CardRemovedException keep this code, since they have no override.
Code TavoException::code() const { return tavo::varevo::INTERNAL_ERROR; }

const wxString& TavoException::message() const { return messageText_; }

InternalErrorException::InternalErrorException(const wxString& message) : TavoException(message, 0) {}

CardRemovedException::CardRemovedException(const wxString& message) : TavoException(message, 0) {}

UserCancelledException::UserCancelledException() : TavoException(wxString(), 0) {}
UserCancelledException::UserCancelledException(const wxString& message) : TavoException(message, 0) {}
Code UserCancelledException::code() const { return tavo::varevo::CANCELLED; }

ConnectivityException::ConnectivityException(const wxString& message) : TavoException(message, 0) {}
Code ConnectivityException::code() const { return tavo::varevo::CONNECTIVITY_ERROR; }

ServerException::ServerException(const wxString& message, int32_t httpStatus, int32_t detailCode)
    : TavoException(message, detailCode), httpStatus_(httpStatus) {}
Code ServerException::code() const { return tavo::varevo::SERVER_ERROR; }

TimeoutException::TimeoutException(const wxString& message) : TavoException(message, 0) {}
Code TimeoutException::code() const { return tavo::varevo::TIMEOUT; }

NoAvailableSlotsException::NoAvailableSlotsException() : TavoException(wxString("No slots available"), 0) {}
Code NoAvailableSlotsException::code() const { return tavo::varevo::NO_SLOTS_AVAILABLE; }

// A null pointer is read as empty text, because building a std::string from null is undefined.
UserNotAllowedException::UserNotAllowedException(const char* text) : TavoException(std::string(text ? text : "")) {}
UserNotAllowedException::UserNotAllowedException(const std::string& text) : TavoException(text) {}
Code UserNotAllowedException::code() const { return tavo::varevo::NOT_ALLOWED; }

ExpiredCredentialsException::ExpiredCredentialsException()
    : TavoException(wxString("Your credentials have expired. Please retry later"), 0) {}
Code ExpiredCredentialsException::code() const { return tavo::varevo::EXPIRED_CREDENTIALS; }

// This is the only constructor here that supplies its own nonzero detail code.
CardErrorException::CardErrorException() : TavoException(wxString("Card error"), 6000) {}
CardErrorException::CardErrorException(const wxString& message, int32_t detailCode)
    : TavoException(message, detailCode) {}
Code CardErrorException::code() const { return tavo::varevo::CARD_ERROR; }

CardPinIncorrectException::CardPinIncorrectException(const std::string& text) : TavoException(text) {}
// Both PIN kinds report the same Code as CardErrorException, so only their type tells them apart.
Code CardPinIncorrectException::code() const { return tavo::varevo::CARD_ERROR; }

CardPinLockedException::CardPinLockedException(const std::string& text) : TavoException(text) {}
Code CardPinLockedException::code() const { return tavo::varevo::CARD_ERROR; }

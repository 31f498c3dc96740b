/*
 * Declares the exception hierarchy that the program throws and catches. Every kind derives from
 * TavoException, which serves as a std::exception through what() and adds a Code, a wide message
 * and a detail code. The Code comes from the virtual code(), so a handler holding a base reference
 * gets the kind's own value. Exceptions can be copied, as throwing needs, but not assigned.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <wx/string.h>

#include "core/Code.h"

// Base of every error the program reports. The message is shown to the user unchanged.
class TavoException : public std::exception {
public:
    // The text is taken as UTF-8. Bytes that are not valid UTF-8 give an empty message, and the
    // detail code is 0.
    explicit TavoException(const std::string& text);
    TavoException(const TavoException& other);
    // Copy assignment is deleted, so new exceptions come only from the constructors, including the
    // copy constructors.
    TavoException& operator=(const TavoException&) = delete;
    ~TavoException() override = default;

    const char* what() const noexcept override;
    // This is virtual, so code() called through a TavoException reference gives the thrown kind's
    // Code.
    virtual Code code() const;
    virtual const wxString& message() const;

    // The detail code is 0 unless the kind's constructor passes one in.
    int32_t detailCode() const { return detailCode_; }

protected:
    // Protected: only subclasses pass a wide message together with a detail code.
    TavoException(const wxString& message, int32_t detailCode);

private:
    wxString messageText_;
    int32_t detailCode_;
    // UTF-8 form of the message, made at construction so concurrent readers of what() never race.
    std::string utf8_;
};

class InternalErrorException : public TavoException {
public:
    explicit InternalErrorException(const wxString& message);
    InternalErrorException(const InternalErrorException&) = default;
};

class CardRemovedException : public TavoException {
public:
    explicit CardRemovedException(const wxString& message);
    CardRemovedException(const CardRemovedException&) = default;
};

class UserCancelledException : public TavoException {
public:
    UserCancelledException();
    explicit UserCancelledException(const wxString& message);
    UserCancelledException(const UserCancelledException&) = default;
    Code code() const override;
};

class ConnectivityException : public TavoException {
public:
    explicit ConnectivityException(const wxString& message);
    ConnectivityException(const ConnectivityException&) = default;
    Code code() const override;
};

class ServerException : public TavoException {
public:
    // The HTTP status is kept apart from the detail code, and both are stored as the thrower gave
    // them.
    ServerException(const wxString& message, int32_t httpStatus, int32_t detailCode);
    ServerException(const ServerException&) = default;
    Code code() const override;

    int32_t httpStatus() const { return httpStatus_; }

private:
    int32_t httpStatus_;
};

class TimeoutException : public TavoException {
public:
    explicit TimeoutException(const wxString& message);
    TimeoutException(const TimeoutException&) = default;
    Code code() const override;
};

class NoAvailableSlotsException : public TavoException {
public:
    NoAvailableSlotsException();
    NoAvailableSlotsException(const NoAvailableSlotsException&) = default;
    Code code() const override;
};

class UserNotAllowedException : public TavoException {
public:
    // A null pointer is taken as empty text.
    explicit UserNotAllowedException(const char* text);
    // The whole text, embedded NULs included.
    explicit UserNotAllowedException(const std::string& text);
    UserNotAllowedException(const UserNotAllowedException&) = default;
    Code code() const override;
};

class ExpiredCredentialsException : public TavoException {
public:
    ExpiredCredentialsException();
    ExpiredCredentialsException(const ExpiredCredentialsException&) = default;
    Code code() const override;
};

class CardErrorException : public TavoException {
public:
    // Uses a fixed English message and a nonzero detail code.
    CardErrorException();
    CardErrorException(const wxString& message, int32_t detailCode);
    CardErrorException(const CardErrorException&) = default;
    Code code() const override;
};

class CardPinIncorrectException : public TavoException {
public:
    // The text is decoded like the base's std::string constructor, strictly as UTF-8.
    explicit CardPinIncorrectException(const std::string& text);
    CardPinIncorrectException(const CardPinIncorrectException&) = default;
    Code code() const override;
};

class CardPinLockedException : public TavoException {
public:
    explicit CardPinLockedException(const std::string& text);
    CardPinLockedException(const CardPinLockedException&) = default;
    Code code() const override;
};

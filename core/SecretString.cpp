/*
 * Holds the secret in a heap buffer of its exact size: copies build a new buffer, moves hand it
 * over, and each replacement or destruction goes through clear, which wipes the bytes before
 * freeing them.
 */
#include "core/SecretString.h"

#include <algorithm>
#include <utility>

#include "platform/system/SecureWipe.h"

SecretString::SecretString(std::string_view text) {
    if (text.empty()) return;
    data_ = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), data_.get());
    size_ = text.size();
}

SecretString::SecretString(const SecretString& other) : SecretString(other.view()) {}

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretString& SecretString::operator=(const SecretString& other) {
    // The copy is built first, then the move assignment wipes the old bytes before taking the new
    // buffer.
    if (this != &other) *this = SecretString(other);
    return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecretString::~SecretString() { clear(); }

void SecretString::clear() {
    tavo::platform::secureWipe(data_.get(), size_);
    data_.reset();
    size_ = 0;
}

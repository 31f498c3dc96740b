#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// A secret (a PIN) whose bytes are wiped when it is cleared, replaced or destroyed. It is never
// converted to a std::string; view() hands it to the one call that needs it.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text);
    SecretString(const SecretString& other);
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(const SecretString& other);
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString();

    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Wipes and forgets the bytes.
    void clear();

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

#pragma once

#include <exception>
#include <string>

namespace kit {

// The error of file transfer and screen pictures that is not a system or
// connection failure; its text is what the user sees.
class TransferFailure : public std::exception
{
public:
    explicit TransferFailure(std::string description) : m_description(std::move(description)) {}

    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    std::string m_description;
};

}  // namespace kit

#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace app {

// The one request of an update check: a GET of the product web page over
// libcurl. Only https is spoken, for the page and for every redirect; the
// server's certificate and name are verified; at most kMaxRedirects
// redirects are followed. The body of an answer other than 2xx is never read,
// and a body longer than kPageLimit is given up as soon as that shows. Used by
// UpdateCheck only.
class UpdateCheckFetch
{
public:
    UpdateCheckFetch() = delete;

    // The largest page read; a longer answer fails without costing more.
    static constexpr std::size_t kPageLimit = 4'194'304;
    // At most this many redirects are followed, each to an https address.
    static constexpr long kMaxRedirects = 5;

    struct Request
    {
        std::string page;
        std::string userAgent;
        // A PEM file of the only authorities to trust; empty for the system's.
        std::string caFile;
    };

    // The final answer: its status code, and its body when that is 2xx.
    struct Page
    {
        long status = 0;
        std::string body;
    };

    // The page was longer than kPageLimit.
    class PageTooLarge : public std::exception
    {
    public:
        const char* what() const noexcept override;
    };

    // The transfer failed; what() is the user's words for why, such as
    // "the web page couldn't be reached".
    class Failure : public std::exception
    {
    public:
        explicit Failure(std::string words);
        const char* what() const noexcept override;

    private:
        std::string m_words;
    };

    // Makes the request on the calling thread and waits for its answer.
    // Requesting `stop` ends it promptly with TollivaneError::cancelled.
    // Throws PageTooLarge, Failure, or std::bad_alloc when memory runs out.
    static Page fetch(const Request& request, const std::stop_token& stop);

    // Whether `address` parses as an https address with a host name.
    static bool isHttpsAddress(std::string_view address);
};

}  // namespace app

#include "app/core/UpdateCheck/UpdateCheckFetch.hpp"

#include <memory>
#include <new>
#include <utility>

#include <curl/curl.h>

#include "kit/Util/TollivaneError.hpp"

namespace app {
namespace {

// The longest curl_multi_poll waits before looking at the transfer again. A
// stop wakes it at once; this only bounds the wait should that wake-up fail.
constexpr int kPollMilliseconds = 1000;
// The request's own limits, longer than any time-out the About window gives:
// connecting, and going without a single byte.
constexpr long kConnectSeconds = 60;
constexpr long kIdleSeconds = 60;

struct EasyFree
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiFree
{
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct UrlFree
{
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct TextFree
{
    void operator()(char* text) const { curl_free(text); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using Url = std::unique_ptr<CURLU, UrlFree>;
using CurlText = std::unique_ptr<char, TextFree>;

// The user's words for a failed transfer.
std::string reason(CURLcode code)
{
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "the web page's address wasn't found (is this computer on the internet?)";
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return "the web page couldn't be reached";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return "the secure connection to the web page failed";
        default:
            return curl_easy_strerror(code);
    }
}

void check(CURLcode code)
{
    if (code != CURLE_OK) {
        throw UpdateCheckFetch::Failure(reason(code));
    }
}

void check(CURLMcode code)
{
    if (code == CURLM_OUT_OF_MEMORY) {
        throw std::bad_alloc();
    }
    if (code != CURLM_OK) {
        throw UpdateCheckFetch::Failure(curl_multi_strerror(code));
    }
}

template <class T>
void setOption(CURL* easy, CURLoption option, T value)
{
    check(curl_easy_setopt(easy, option, value));
}

// libcurl's global state, made once before the first request and kept for
// the life of the process.
void initialiseCurl()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    check(result);
}

bool isSuccess(long status) { return status >= 200 && status <= 299; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           curl_strnequal(text.data(), prefix.data(), prefix.size());
}

// What the callbacks learn while one request runs. They run on the fetching
// thread only, inside curl_multi_perform.
struct Transfer
{
    CURL* easy = nullptr;
    std::string body;
    // The answer being read has a Location header, so libcurl follows it.
    bool redirects = false;
    // The final answer's status when it is not 2xx; its body is not read.
    std::optional<long> refused;
    bool tooLarge = false;
    bool outOfMemory = false;
};

long statusOf(CURL* easy)
{
    long status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        return 0;
    }
    return status;
}

// Decides, once the head of an answer is in, whether to read its body.
bool acceptHead(Transfer& transfer)
{
    const long status = statusOf(transfer.easy);
    if (status >= 100 && status <= 199) {
        return true;  // an interim answer; the real one follows
    }
    if (status >= 300 && status <= 399 && transfer.redirects) {
        return true;  // libcurl follows it and skips its body
    }
    if (!isSuccess(status)) {
        transfer.refused = status;
        return false;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > static_cast<curl_off_t>(UpdateCheckFetch::kPageLimit)) {
        transfer.tooLarge = true;
        return false;
    }
    return true;
}

// Returning anything but `count` ends the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (startsWithIgnoringCase(line, "http/")) {
        transfer.redirects = false;  // the status line of a new answer
    } else if (startsWithIgnoringCase(line, "location:")) {
        transfer.redirects = true;
    } else if ((line == "\r\n" || line == "\n") && !acceptHead(transfer)) {
        return 0;
    }
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const long status = statusOf(transfer.easy);
    if (!isSuccess(status)) {
        transfer.refused = status;
        return 0;
    }
    if (length > UpdateCheckFetch::kPageLimit - transfer.body.size()) {
        transfer.tooLarge = true;
        return 0;
    }
    try {
        transfer.body.append(data, length);
    } catch (const std::bad_alloc&) {
        transfer.outOfMemory = true;
        return 0;
    }
    return length;
}

// Keeps the easy handle in the multi handle for as long as it lives.
class Attachment
{
public:
    Attachment(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy)
    {
        check(curl_multi_add_handle(multi, easy));
    }
    ~Attachment()
    {
        // Fails only for handles that were never added, which the constructor
        // rules out.
        curl_multi_remove_handle(m_multi, m_easy);
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

private:
    CURLM* m_multi;
    CURL* m_easy;
};

void configure(CURL* easy, const UpdateCheckFetch::Request& request, Transfer& transfer)
{
    setOption(easy, CURLOPT_URL, request.page.c_str());
    setOption(easy, CURLOPT_PROTOCOLS_STR, "https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    setOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(easy, CURLOPT_MAXREDIRS, UpdateCheckFetch::kMaxRedirects);
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        setOption(easy, CURLOPT_CAINFO, request.caFile.c_str());
        setOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    setOption(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    // Signals are the process's, and this runs on one thread of many.
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    setOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(easy, CURLOPT_LOW_SPEED_TIME, kIdleSeconds);
    // A proxy's own answer to CONNECT is not the page's.
    setOption(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    setOption(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    setOption(easy, CURLOPT_HEADERDATA, &transfer);
    setOption(easy, CURLOPT_WRITEFUNCTION, &onBody);
    setOption(easy, CURLOPT_WRITEDATA, &transfer);
}

// Drives the transfer until it ends; the result libcurl gives it.
CURLcode perform(CURLM* multi, const std::stop_token& stop)
{
    // curl_multi_wakeup may be called from any thread. Should it fail, the
    // poll still returns within kPollMilliseconds and sees the stop.
    const std::stop_callback wake(stop, [multi] { (void)curl_multi_wakeup(multi); });
    while (true) {
        int running = 0;
        check(curl_multi_perform(multi, &running));
        if (running == 0) {
            break;
        }
        if (stop.stop_requested()) {
            throw kit::TollivaneError::cancelled();
        }
        check(curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr));
    }
    CURLcode result = CURLE_GOT_NOTHING;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    return result;
}

}  // namespace

const char* UpdateCheckFetch::PageTooLarge::what() const noexcept
{
    return "the web page was larger than expected";
}

UpdateCheckFetch::Failure::Failure(std::string words) : m_words(std::move(words)) {}

const char* UpdateCheckFetch::Failure::what() const noexcept { return m_words.c_str(); }

UpdateCheckFetch::Page UpdateCheckFetch::fetch(const Request& request, const std::stop_token& stop)
{
    initialiseCurl();
    Transfer transfer;
    const Easy easy(curl_easy_init());
    if (!easy) {
        throw std::bad_alloc();
    }
    transfer.easy = easy.get();
    configure(easy.get(), request, transfer);

    const Multi multi(curl_multi_init());
    if (!multi) {
        throw std::bad_alloc();
    }
    const Attachment attachment(multi.get(), easy.get());
    const CURLcode result = perform(multi.get(), stop);

    if (transfer.outOfMemory) {
        throw std::bad_alloc();
    }
    if (transfer.tooLarge) {
        throw PageTooLarge();
    }
    if (transfer.refused) {
        return {*transfer.refused, {}};
    }
    check(result);
    const long status = statusOf(easy.get());
    if (!isSuccess(status)) {
        return {status, {}};
    }
    return {status, std::move(transfer.body)};
}

bool UpdateCheckFetch::isHttpsAddress(std::string_view address)
{
    const Url url(curl_url());
    if (!url) {
        throw std::bad_alloc();
    }
    const std::string text(address);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    const CURLUcode schemeResult = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
    const CurlText ownedScheme(scheme);
    const CURLUcode hostResult = curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
    const CurlText ownedHost(host);
    return schemeResult == CURLUE_OK && hostResult == CURLUE_OK &&
           curl_strequal(scheme, "https") != 0 && *host != '\0';
}

}  // namespace app

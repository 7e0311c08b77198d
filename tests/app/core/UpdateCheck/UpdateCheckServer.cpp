/*
 * Runs a TLS server on the loopback interface for tests of code that fetches over HTTPS.
 * TestAuthority makes a self-signed P-256 authority, whose certificate a client can be given to
 * trust, and issues server identities signed by it. HttpsTestServer loads one identity, listens on
 * a port the kernel picks, and serves connections one at a time on its own thread. Each request
 * head is recorded under a mutex, then passed as an HttpsExchange to the test's Answer callback,
 * which writes the reply. An eventfd wakes every blocked poll once the server is being destroyed.
 */
#include "tests/app/core/UpdateCheck/UpdateCheckServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace app::test {
namespace {

// Long enough that no loaded machine reaches it, short enough that a broken
// test fails instead of hanging.
constexpr auto kBudget = std::chrono::seconds(60);

// Deleters that let unique_ptr release OpenSSL objects with their own free functions.
struct ExtensionFree
{
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct SslFree
{
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Reads the oldest error queued on this thread's OpenSSL error queue and throws it with what. If
// the queue is empty, the text says so.
[[noreturn]] void fail(const char* what)
{
    const unsigned long code = ERR_get_error();
    char text[256] = "no OpenSSL error";
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    throw std::runtime_error(std::string(what) + ": " + text);
}

// OpenSSL calls used here report failure as zero or a negative result.
void check(int result, const char* what)
{
    if (result <= 0) {
        fail(what);
    }
}

// POSIX calls report failure as a negative result with errno set. The result is returned so the
// call can wrap socket() or eventfd() directly.
int checkSystem(int result, const char* what)
{
    if (result < 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return result;
}

Pkey makeKey()
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        fail("EVP_PKEY_Q_keygen");
    }
    return key;
}

// The context names both issuer and subject, so values such as "hash" and "keyid:always" can
// derive key identifiers from them. Passing -1 appends the extension.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension) {
        fail("X509V3_EXT_conf_nid");
    }
    check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
}

// A certificate for `key`, valid from an hour ago for a day: the authority's
// own when `issuer` is null, else a server's for `subjectAltName` signed by
// `issuer` with `issuerKey`.
Certificate makeCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                            const std::string& subjectAltName = {})
{
    // Shared by every certificate made in the process, so no two get the same serial number.
    static std::atomic<long> serial{1};
    const char* commonName =
        issuer == nullptr ? "Tollivane test authority" : "Tollivane test server";
    Certificate certificate(X509_new());
    if (!certificate) {
        fail("X509_new");
    }
    X509* c = certificate.get();
    check(X509_set_version(c, X509_VERSION_3), "X509_set_version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(c), serial++), "ASN1_INTEGER_set");
    if (X509_gmtime_adj(X509_getm_notBefore(c), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(c), 86400) == nullptr) {
        fail("X509_gmtime_adj");
    }
    check(X509_set_pubkey(c, key), "X509_set_pubkey");
    check(X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0),
          "X509_NAME_add_entry_by_txt");
    // The authority signs itself, so its issuer name equals its own subject and its authority key
    // identifier refers to its own key.
    X509* signer = issuer != nullptr ? issuer : c;
    check(X509_set_issuer_name(c, X509_get_subject_name(signer)), "X509_set_issuer_name");
    addExtension(c, signer, NID_subject_key_identifier, "hash");
    addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    if (issuer == nullptr) {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(c, signer, NID_ext_key_usage, "serverAuth");
        addExtension(c, signer, NID_subject_alt_name, subjectAltName.c_str());
    }
    // For the authority, issuerKey is its own key, which completes the self-signature.
    check(X509_sign(c, issuerKey, EVP_sha256()), "X509_sign");
    return certificate;
}

}  // namespace

TestAuthority::TestAuthority()
    : m_key(makeKey()), m_certificate(makeCertificate(m_key.get(), nullptr, m_key.get()))
{}

// Each issued identity gets a fresh key, signed by this authority's certificate and key.
ServerIdentity TestAuthority::issue(const std::string& subjectAltName) const
{
    Pkey key = makeKey();
    Certificate certificate =
        makeCertificate(key.get(), m_certificate.get(), m_key.get(), subjectAltName);
    return {std::move(key), std::move(certificate)};
}

// Writes only the authority's certificate as PEM, replacing any file already at path.
void TestAuthority::writeCertificate(const std::filesystem::path& path) const
{
    const std::unique_ptr<BIO, BioFree> file(BIO_new_file(path.c_str(), "w"));
    if (!file) {
        fail("BIO_new_file");
    }
    check(PEM_write_bio_X509(file.get(), m_certificate.get()), "PEM_write_bio_X509");
}

HttpsExchange::HttpsExchange(SSL* ssl, int fd, int stopEvent, std::string request)
    : m_ssl(ssl), m_fd(fd), m_stopEvent(stopEvent), m_request(std::move(request))
{}

// Takes the target from the request line. For "GET /v1/check HTTP/1.1", start is 3 and end is 13,
// giving substr(4, 9) = "/v1/check". Without two spaces the result is empty.
std::string HttpsExchange::path() const
{
    const std::size_t start = m_request.find(' ');
    const std::size_t end = m_request.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) {
        return {};
    }
    return m_request.substr(start + 1, end - start - 1);
}

// Loops on the count written until every byte is gone; a failed write throws.
void HttpsExchange::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        std::size_t written = 0;
        check(SSL_write_ex(m_ssl, bytes.data(), bytes.size(), &written), "SSL_write_ex");
        bytes.remove_prefix(written);
    }
}

// Keeps the connection open, reading and discarding the client's data. It returns when the client
// closes or a read fails, when the stop event fires, or after 60000 ms pass with no data.
void HttpsExchange::holdUntilClosed()
{
    char scratch[4096];
    while (true) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
        const int ready = checkSystem(
            ::poll(fds, 2, static_cast<int>(kBudget / std::chrono::milliseconds(1))), "poll");
        if (ready == 0 || fds[1].revents != 0) {
            return;
        }
        std::size_t read = 0;
        if (SSL_read_ex(m_ssl, scratch, sizeof scratch, &read) <= 0) {
            return;
        }
    }
}

HttpsTestServer::HttpsTestServer(const ServerIdentity& identity, Answer answer)
    : m_ctx(SSL_CTX_new(TLS_server_method())), m_answer(std::move(answer))
{
    if (!m_ctx) {
        fail("SSL_CTX_new");
    }
    check(SSL_CTX_use_certificate(m_ctx.get(), identity.certificate.get()),
          "SSL_CTX_use_certificate");
    check(SSL_CTX_use_PrivateKey(m_ctx.get(), identity.key.get()), "SSL_CTX_use_PrivateKey");
    check(SSL_CTX_check_private_key(m_ctx.get()), "SSL_CTX_check_private_key");

    m_listener.reset(checkSystem(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
    m_stopEvent.reset(checkSystem(::eventfd(0, EFD_CLOEXEC), "eventfd"));
    // The zeroed address leaves the port at 0, so bind lets the kernel choose one, and getsockname
    // reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    checkSystem(::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address),
                "bind");
    checkSystem(::listen(m_listener.get(), 8), "listen");
    checkSystem(::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length),
                "getsockname");
    m_port = ntohs(address.sin_port);
    // Started last, so serve only runs once the listener, the stop event and m_port are ready.
    m_thread = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

HttpsTestServer::~HttpsTestServer()
{
    // The stop token alone cannot wake a poll with no timeout. Writing to the eventfd makes it
    // readable, and it stays readable for every later poll, holdUntilClosed's included.
    m_thread.request_stop();
    const std::uint64_t one = 1;
    if (::write(m_stopEvent.get(), &one, sizeof one) != sizeof one) {
        // Joining without this wake-up could block forever.
        std::terminate();  // the thread could never be told to end
    }
    m_thread.join();
}

std::string HttpsTestServer::address(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

// Both readers lock because the serve thread updates these fields.
int HttpsTestServer::connections() const
{
    const std::lock_guard lock(m_mutex);
    return m_connections;
}

std::vector<std::string> HttpsTestServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

bool HttpsTestServer::awaitRequests(std::size_t count) const
{
    std::unique_lock lock(m_mutex);
    // Returns false if fewer than count requests arrive within the budget.
    return m_changed.wait_for(lock, kBudget, [&] { return m_requests.size() >= count; });
}

bool HttpsTestServer::awaitIdle() const
{
    std::unique_lock lock(m_mutex);
    // True at once when no connection is being handled, including before any has arrived.
    return m_changed.wait_for(lock, kBudget, [&] { return !m_busy; });
}

void HttpsTestServer::serve(const std::stop_token& stop)
{
    // A client that hangs up mid-answer must not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks SIGPIPE on this thread only. A write to a closed peer then fails with EPIPE, and the
    // handler turns that into an exception.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{m_listener.get(), POLLIN, 0}, {m_stopEvent.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            return;
        }
        // Each accepted socket is closed at the end of its iteration, after handle returns, so
        // connections are served strictly one after another.
        const Descriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) {
            continue;
        }
        {
            const std::lock_guard lock(m_mutex);
            ++m_connections;
            m_busy = true;
        }
        try {
            handle(connection.get());
        } catch (const std::exception&) {
            // The client went away or broke off the handshake; the test's
            // own checks say whether that was expected.
        }
        // Errors left by a failed exchange would otherwise be the first one fail() reads on the
        // next connection.
        ERR_clear_error();
        const std::lock_guard lock(m_mutex);
        m_busy = false;
        m_changed.notify_all();
    }
}

void HttpsTestServer::handle(int fd)
{
    // Send and receive timeouts bound how long a stalled client can keep handle blocked.
    const timeval limit{static_cast<time_t>(kBudget.count()), 0};
    checkSystem(::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), "setsockopt");
    checkSystem(::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit), "setsockopt");
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(m_ctx.get()));
    if (!ssl) {
        fail("SSL_new");
    }
    check(SSL_set_fd(ssl.get(), fd), "SSL_set_fd");
    check(SSL_accept(ssl.get()), "SSL_accept");
    std::string request;
    char buffer[4096];
    // Reads only up to the blank line that ends the head; any body is not read.
    while (request.find("\r\n\r\n") == std::string::npos) {
        std::size_t read = 0;
        check(SSL_read_ex(ssl.get(), buffer, sizeof buffer, &read), "SSL_read_ex");
        request.append(buffer, read);
    }
    {
        // Recorded before the answer runs, so awaitRequests sees the request even while the answer
        // holds the connection.
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        m_changed.notify_all();
    }
    HttpsExchange exchange(ssl.get(), fd, m_stopEvent.get(), std::move(request));
    // The callback runs on the server thread, with the socket still open.
    m_answer(exchange);
    SSL_shutdown(ssl.get());  // a courtesy; the client may be gone already
}

// Builds a full response with reason phrase Test, the body's length and Connection: close. Each
// header passed in must end with "\r\n". httpAnswer(200, "ok", "") gives "HTTP/1.1 200
// Test\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok".
std::string httpAnswer(int status, std::string_view body, std::string_view headers)
{
    return "HTTP/1.1 " + std::to_string(status) +
           " Test\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           std::string(headers) + "\r\n" + std::string(body);
}

// A negative descriptor means none is held, so nothing is closed.
Descriptor::~Descriptor()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Closes any descriptor already held before taking the new one.
void Descriptor::reset(int fd)
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

// Asks the kernel for a free loopback port by binding to port 0. The socket closes on return, so
// the port is not bound when the caller gets it.
std::uint16_t unusedPort()
{
    const Descriptor socket(
        checkSystem(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
    const int fd = socket.get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!bound) {
        throw std::system_error(errno, std::generic_category(), "bind");
    }
    return ntohs(address.sin_port);
}

}  // namespace app::test

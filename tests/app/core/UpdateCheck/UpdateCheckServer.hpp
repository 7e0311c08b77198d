#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace app::test {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

// A server's key and the certificate an authority gave it.
struct ServerIdentity
{
    Pkey key;
    Certificate certificate;
};

// A file descriptor, closed with the object.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    void reset(int fd);

private:
    int m_fd;
};

// A certificate authority made for one test, with a P-256 key of its own.
class TestAuthority
{
public:
    TestAuthority();

    // A certificate for a server known by `subjectAltName`, such as
    // "IP:127.0.0.1" or "DNS:other.invalid".
    ServerIdentity issue(const std::string& subjectAltName) const;
    // Writes the authority's certificate to `path` as PEM.
    void writeCertificate(const std::filesystem::path& path) const;

private:
    Pkey m_key;
    Certificate m_certificate;
};

// One connection to HttpsTestServer, as the test's answer sees it.
class HttpsExchange
{
public:
    HttpsExchange(SSL* ssl, int fd, int stopEvent, std::string request);

    // The request head, up to and including its blank line.
    const std::string& request() const { return m_request; }
    // The path of the request line ("/software/tollivane/").
    std::string path() const;
    // Sends bytes; throws when the client has gone.
    void send(std::string_view bytes);
    // Waits, reading and dropping whatever comes, until the client closes
    // the connection or the server stops.
    void holdUntilClosed();

private:
    SSL* m_ssl;
    int m_fd;
    int m_stopEvent;
    std::string m_request;
};

// An HTTPS server on 127.0.0.1 (inside the test's network namespace) that
// takes one connection at a time on a thread of its own, reads its request
// head and hands it to `answer`; the connection is closed when `answer`
// returns. Each connection takes one request.
class HttpsTestServer
{
public:
    using Answer = std::function<void(HttpsExchange&)>;

    HttpsTestServer(const ServerIdentity& identity, Answer answer);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string address(std::string_view path = "/software/tollivane/") const;

    int connections() const;
    std::vector<std::string> requests() const;
    // Wait in real time (a budget a loaded machine cannot reach) until
    // `count` requests came in, or until no connection is open.
    bool awaitRequests(std::size_t count) const;
    bool awaitIdle() const;

private:
    void serve(const std::stop_token& stop);
    void handle(int fd);

    struct CtxFree
    {
        void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    };

    std::unique_ptr<SSL_CTX, CtxFree> m_ctx;
    Answer m_answer;
    Descriptor m_listener;
    Descriptor m_stopEvent;
    std::uint16_t m_port = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_connections = 0;                // Guarded by m_mutex.
    bool m_busy = false;                  // Guarded by m_mutex.
    std::vector<std::string> m_requests;  // Guarded by m_mutex.

    std::jthread m_thread;
};

// A simple answer: the status line, Content-Length and Connection: close,
// any further header lines (each ending in "\r\n"), a blank line, the body.
std::string httpAnswer(int status, std::string_view body, std::string_view headers = {});

// A loopback port on which nothing listens.
std::uint16_t unusedPort();

}  // namespace app::test

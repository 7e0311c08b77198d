/*
 * Tests the update check in two layers. Table tests call the pure helpers directly: the version
 * pattern, version comparison, finding the version meta tag and reading one attribute. Fixture
 * tests run UpdateCheck::run against a local HTTPS server whose answer callback scripts each
 * response. The test then compares the Result and the request heads the server recorded. The
 * fixture trusts only a per-test authority, through the caFile written in its constructor, so each
 * case can pick a good, misnamed or foreign certificate. Time-out and stop tests run the check on
 * another thread and call awaitRequests first, so the clock moves or the stop lands only while a
 * request is open.
 */
#include <cstdio>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "app/core/UpdateCheck/UpdateCheck.hpp"
#include "app/core/UpdateCheck/UpdateCheckFetch.hpp"

#include "tests/app/core/UpdateCheck/UpdateCheckServer.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {

// Results read as text in failure messages.
void PrintTo(  // NOLINT(readability-identifier-naming): the name GoogleTest looks for
    const UpdateCheck::Result& result, std::ostream* out)
{
    // The array is indexed by the outcome's integer value, so its order has to follow the
    // enumeration's order, and a new outcome needs an entry here.
    static const char* const kOutcomes[] = {"upToDate", "newer", "failed"};
    *out << kOutcomes[static_cast<int>(result.outcome)] << ' ' << std::quoted(result.message)
         << " latest " << result.latest.value_or("(none)");
}

namespace {

using test::httpAnswer;
using test::HttpsExchange;
using test::HttpsTestServer;
using Outcome = UpdateCheck::Outcome;
using Result = UpdateCheck::Result;

// Longer than any of these checks takes, even on a loaded machine, so only a
// check that hangs runs into it.
constexpr double kPatientTimeout = 60;

// A small page that names `version` the way a real one would.
std::string versionPage(std::string_view version)
{
    // The template holds exactly one '@', inside the content attribute, which is where find lands
    // and the version is spliced in.
    std::string page =
        R"(<!doctype html><html><head><meta charset="utf-8"><title>Tollivane</title>)"
        R"(<meta name="tollivane-version" content="@"></head><body></body></html>)";
    page.replace(page.find('@'), 1, version);
    return page;
}

// In these tests a failed result is always expected with no latest version.
Result failure(std::string message) { return {Outcome::failed, std::move(message), std::nullopt}; }

TEST(UpdateCheckVersion, TheVersionPattern)
{
    struct Case
    {
        const char* text;
        bool isVersion;
    };
    // Taken together the cases fix the pattern: one to four dot-separated groups, each of one to
    // six ASCII digits, and nothing before or after. So "123456.0" passes, while "1234567" and
    // "1.2.3.4.5" fail.
    const Case cases[] = {
        {"1", true},       {"1.4", true},         {"1.4.0.12", true}, {"123456.0", true},
        {"0.0.0.0", true}, {"1.2.3.4.5", false},  {"1234567", false}, {"1.1234567", false},
        {"1.4\n", false},  {"1.4 ", false},       {" 1.4", false},    {"1..4", false},
        {"1.4.", false},   {".1", false},         {"", false},        {"v1.4", false},
        {"1,4", false},    {"\xd9\xa1.4", false},  // an Arabic-Indic digit one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // SCOPED_TRACE adds the case text to any failure, since the expectation line alone cannot
        // say which row broke.
        EXPECT_EQ(UpdateCheck::isVersion(c.text), c.isVersion);
    }
}

TEST(UpdateCheckVersion, ComparesGroupByGroup)
{
    struct Case
    {
        const char* latest;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.4.0", "1.4", false},  // missing groups are 0 on either side
        {"1.4", "1.4.0", false},
        {"1.4.0.1", "1.4", true},
        {"1.10", "1.9", true},  // numbers, not text
        {"1.9", "1.10", false},
        {"2", "1.9.9.9", true},
        {"1.4", "1.4", false},
        {"1.3.9", "1.4", false},
        // The running version's first word counts; only a space separates.
        {"1.5", "1.4 (77)", true},
        {"1.4", "1.4 (77)", false},
        {"1.5", "   1.4 beta", true},
        {"1.5", "1.4\t(77)", false},
        // Either side no version: never newer.
        {"9.9.9.9.9", "1", false},
        {"1234567", "1", false},
        {"1.5 (2)", "1.4", false},
        {"1.5", "dev", false},
        {"1.5", "", false},
        {"1.5", "   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.latest) + " against " + c.current);
        // Worked example: for "1.4.0" against "1.4", the shorter side is read as "1.4.0", every
        // group matches, and the result is not newer. For "1.10" against "1.9", the second group
        // is 10 against 9, so it is newer.
        EXPECT_EQ(UpdateCheck::isNewer(c.latest, c.current), c.newer);
    }
}

TEST(UpdateCheckPage, FindsTheFirstVersionTag)
{
    struct Case
    {
        const char* name;
        std::string page;
        std::optional<std::string> version;
    };
    // The rows pin down several rules. Attribute names match regardless of case and must start
    // after a space or an ill-formed byte, not after a letter or "data-". Only the first tag
    // naming the version counts: if its content is missing or not a version, the result is empty
    // and later tags are never consulted. The tag must be exactly "meta" and must close with '>'.
    const Case cases[] = {
        {"double quotes", versionPage("1.4.2"), "1.4.2"},
        {"single quotes", "<meta name='tollivane-version' content='1.4.2'>", "1.4.2"},
        {"no quotes", "<meta name=tollivane-version content=1.4.2>", "1.4.2"},
        {"unquoted value ends at >", "<meta content=1.4.2 name=tollivane-version>", "1.4.2"},
        {"upper case", R"(<META NAME="TOLLIVANE-VERSION" CONTENT="1.4.2">)", "1.4.2"},
        {"spaces and lines around =",
         "<Meta\n  Name = \"tollivane-version\"\n  content =\t'2.0' />", "2.0"},
        {"other meta tags first",
         R"(<meta charset=utf-8><meta name="viewport" content="width=device-width">)"
         R"(<meta name="generator" content="9.9"><meta name="tollivane-version" )"
         R"(content="3.1">)",
         "3.1"},
        {"data-name is not name", R"(<meta data-name="tollivane-version" content="9.9">)",
         std::nullopt},
        {"name after data-name", R"(<meta data-name="x" name="tollivane-version" content="1.2">)",
         "1.2"},
        {"name after a letter", "<meta \xc3\xa9name=\"tollivane-version\" content=\"1.2\">",
         std::nullopt},
        {"name after ill-formed bytes", "<meta \xff\xfename=\"tollivane-version\" content=\"1.2\">",
         "1.2"},
        {"first tag has no content",
         R"(<meta name="tollivane-version"><meta name="tollivane-version" content="2.0">)",
         std::nullopt},
        {"first tag names no version",
         R"(<meta name="tollivane-version" content="soon">)"
         R"(<meta name="tollivane-version" content="2.0">)",
         std::nullopt},
        {"spaces, tabs and separators trimmed",
         "<meta name=\"tollivane-version\" content=\" \t1.4\xc2\xa0\xe3\x80\x80 \">", "1.4"},
        {"a line end is not trimmed", "<meta name=\"tollivane-version\" content=\"1.4\n\">",
         std::nullopt},
        {"five groups", versionPage("1.2.3.4.5"), std::nullopt},
        {"seven digits", versionPage("1.1234567"), std::nullopt},
        {"a longer tag name", R"(<metadata name="tollivane-version" content="1.0">)", std::nullopt},
        {"a tag that never closes", R"(<meta name="tollivane-version" content="1.0")",
         std::nullopt},
        {"version only in the text", "<p>tollivane-version 1.0</p>", std::nullopt},
        {"empty page", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateCheck::versionOnPage(c.page), c.version);
    }
}

TEST(UpdateCheckPage, ReadsOneAttribute)
{
    struct Case
    {
        const char* tag;
        const char* name;
        std::optional<std::string_view> value;
    };
    // A bare name with no '=' has no value and does not take the next attribute's value. "name="
    // followed by space or '>' yields nothing, while a quoted empty value yields "". Only a whole
    // attribute name matches, so "xname" and "_name" are passed over. A second '=' becomes part of
    // the value.
    const Case cases[] = {
        {"<meta name = 'a b' >", "name", "a b"},
        {R"(<meta name="">)", "name", ""},
        {"<meta name=>", "name", std::nullopt},
        {"<meta name= >", "name", std::nullopt},
        {"<meta name content=x>", "name", std::nullopt},
        {"<meta name content=x>", "content", "x"},
        {R"(<meta name="a b>)", "name", R"("a)"},  // an unclosed quote starts a bare value
        {"<meta xname=a _name=b name=c>", "name", "c"},
        {"<meta name==x name=y>", "name", "=x"},
        {"<meta NAME=x>", "Name", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(UpdateCheck::attribute(c.tag, c.name), c.value);
    }
}

// Shapes that make a backtracking pattern search slow or deep, each filling
// the whole page limit. Scanned in linear time they finish at once; a scan
// that is not would run into the test's time limit.
TEST(UpdateCheckPage, PagesOfEveryShapeAtTheLimit)
{
    // Units are added while the whole page still fits, so the result is at most kPageLimit bytes
    // and within one unit of it. For example, with a 6-byte unit and an empty tail, appending
    // stops once the page has grown past kPageLimit minus 6.
    const auto fill = [](std::string head, std::string_view unit, std::string_view tail) {
        while (head.size() + unit.size() + tail.size() <= UpdateCheckFetch::kPageLimit) {
            head.append(unit);
        }
        return head.append(tail);
    };
    struct Case
    {
        std::string page;
        std::optional<std::string> version;
    };
    // The first seven pages hold no usable tag. The last two hide a valid tag at the very end,
    // after a long run of '<' or spaces, so the scan must reach the last byte and still find it.
    const Case cases[] = {
        {fill("", "<meta ", ""), std::nullopt},
        {fill("", "<meta name ", ">"), std::nullopt},
        {fill("<meta ", "name ", ">"), std::nullopt},
        {fill("<meta ", "name = ", ">"), std::nullopt},
        {fill(R"(<meta name=")", "a", ""), std::nullopt},
        {fill("<meta ", "data-name=x ", ">"), std::nullopt},
        {fill("", "<meta name=x>", ""), std::nullopt},
        {fill("", "<<<<", "meta name=tollivane-version content=1>"), "1"},
        {fill("", " ", "<meta name=tollivane-version content=1.4>"), "1.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.substr(0, 24));
        EXPECT_EQ(UpdateCheck::versionOnPage(c.page), c.version);
    }
}

TEST(UpdateCheckPage, TheProductPageIsAnHttpsAddress)
{
    const std::string& page = UpdateCheck::page();
    EXPECT_TRUE(page.starts_with("https://")) << page;
    EXPECT_TRUE(page.ends_with("/software/tollivane/")) << page;
}

// Checks against an HTTPS server of the test's own, trusted through the
// test's own authority and nothing else.
class UpdateCheckServerTest : public ::testing::Test
{
protected:
    // The authority's certificate is written before any check runs, and caFile points at that file
    // alone. A server is trusted only if this fixture's authority issued its certificate.
    UpdateCheckServerTest()
    {
        m_authority.writeCertificate(m_folder / "authority.pem");
        m_configuration.caFile = (m_folder / "authority.pem").string();
    }

    std::unique_ptr<HttpsTestServer> serve(HttpsTestServer::Answer answer,
                                           const std::string& name = "IP:127.0.0.1")
    {
        m_identities.push_back(m_authority.issue(name));
        return std::make_unique<HttpsTestServer>(m_identities.back(), std::move(answer));
    }

    // A check uses the system clock, no stop token, a running version of "1.4" unless given, and a
    // time-out long enough that only a hang reaches it.
    Result check(const std::string& page, std::string_view current = "1.4",
                 double timeout = kPatientTimeout)
    {
        return UpdateCheck::run(current, page, timeout, m_configuration,
                                *kit::SystemClock::shared(), {});
    }

    kit::test::TempDir m_folder;
    test::TestAuthority m_authority;
    std::vector<test::ServerIdentity> m_identities;
    UpdateCheck::Configuration m_configuration;
};

TEST_F(UpdateCheckServerTest, ReadsTheVersionFromThePage)
{
    struct Case
    {
        const char* name;
        std::string page;
        const char* current;
        Result result;
    };
    // An older page version still counts as up to date but is reported as the latest.
    const Case cases[] = {
        {"up to date",
         versionPage("1.4.0"),
         "1.4",
         {Outcome::upToDate, "You have the latest version.", "1.4.0"}},
        {"newer",
         versionPage("1.10"),
         "1.9 (2024-05-01)",
         {Outcome::newer, "Version 1.10 is available.", "1.10"}},
        {"older",
         versionPage("1.3"),
         "1.4",
         {Outcome::upToDate, "You have the latest version.", "1.3"}},
        {"no meta tag", "<html><head><title>Tollivane</title></head></html>", "1.4",
         failure("Couldn't check: the web page didn't say which version is current.")},
        {"empty page", "", "1.4",
         failure("Couldn't check: the web page didn't say which version is current.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case means requests() holds only this case's request. The server is
        // destroyed at the end of the iteration, before the captured case goes out of scope.
        const auto server = serve([&](HttpsExchange& exchange) {
            exchange.send(httpAnswer(200, c.page, "Content-Type: text/html\r\n"));
        });
        EXPECT_EQ(check(server->address(), c.current), c.result);

        const std::vector<std::string> requests = server->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].starts_with("GET /software/tollivane/ HTTP/1.1\r\n"))
            << requests[0];
        // The expected word is the text before the first space. When there is no space, find gives
        // npos and substr keeps the whole string, so "1.4" stays "1.4".
        const std::string word = std::string(c.current).substr(0, std::string(c.current).find(' '));
        EXPECT_NE(requests[0].find("\r\nUser-Agent: Tollivane/" + word + " (Linux)\r\n"),
                  std::string::npos)
            << requests[0];
    }
}

TEST_F(UpdateCheckServerTest, ABuildWithoutAVersionAsksNothing)
{
    const auto server =
        serve([](HttpsExchange& exchange) { exchange.send(httpAnswer(200, versionPage("1.0"))); });
    // None of these is a version once cut at the first space: an empty first word, five groups, or
    // a leading tab. The check must fail before connecting, which the zero connection count
    // confirms.
    for (const char* current : {"dev", "", "  ", "1.4.0.0.0 (77)", "\t1.4"}) {
        SCOPED_TRACE(current);
        EXPECT_EQ(check(server->address(), current),
                  failure("Couldn't check: this build's version can't be compared."));
    }
    EXPECT_EQ(server->connections(), 0);
}

// The server announces a body and never sends it; a check that waited for
// the body would run into the time-out instead of answering at once.
TEST_F(UpdateCheckServerTest, TheBodyOfAFailingAnswerIsNotRead)
{
    struct Case
    {
        int status;
        const char* headers;
    };
    // Each answer promises a body that never comes: a huge declared length, or a chunked body with
    // no chunks. The third is a redirect status with no Location.
    const Case cases[] = {
        {404, "Content-Length: 1073741824\r\n"},
        {503, "Transfer-Encoding: chunked\r\n"},
        {302, "Content-Length: 1073741824\r\n"},  // a redirect that names no address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const auto server = serve([&](HttpsExchange& exchange) {
            exchange.send("HTTP/1.1 " + std::to_string(c.status) + " Test\r\n" + c.headers +
                          "\r\n");
            // Holding the connection open means the check can only finish quickly by stopping
            // after the status line. Its message then names that status.
            exchange.holdUntilClosed();
        });
        EXPECT_EQ(check(server->address()), failure("Couldn't check: the web page answered " +
                                                    std::to_string(c.status) + "."));
    }
}

TEST_F(UpdateCheckServerTest, PagesOverTheLimitAreGivenUp)
{
    // The version page is padded with trailing spaces to exactly kPageLimit bytes. The spaces
    // follow the closing tag, so the version is still found.
    const std::string atLimit = [] {
        std::string page = versionPage("1.4");
        page.resize(UpdateCheckFetch::kPageLimit, ' ');
        return page;
    }();
    // The body goes out in 65536-byte chunks, each preceded by its size in hex and ending with a
    // zero-size chunk, so the client learns the total only by counting. A 100000-byte body would
    // go as "10000" and then "86a0" (34464 bytes).
    const auto chunked = [](const std::string& body) {
        return [body](HttpsExchange& exchange) {
            exchange.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            constexpr std::size_t kChunk = 65536;
            for (std::size_t at = 0; at < body.size(); at += kChunk) {
                const std::string_view piece = std::string_view(body).substr(at, kChunk);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                exchange.send(std::string(size) + std::string(piece) + "\r\n");
            }
            exchange.send("0\r\n\r\n");
        };
    };
    const Result tooLarge = failure("Couldn't check: the web page was larger than expected.");

    struct Case
    {
        const char* name;
        HttpsTestServer::Answer answer;
        Result result;
    };
    const Case cases[] = {
        {"exactly the limit",
         chunked(atLimit),
         {Outcome::upToDate, "You have the latest version.", "1.4"}},
        {"one byte more", chunked(atLimit + " "), tooLarge},
        {"a declared length over the limit, never sent",
         [](HttpsExchange& exchange) {
             // Exactly one byte over the limit is declared, and nothing is sent. The check must
             // give up on the header alone, or it would sit until the time-out.
             exchange.send("HTTP/1.1 200 OK\r\nContent-Length: " +
                           std::to_string(UpdateCheckFetch::kPageLimit + 1) + "\r\n\r\n");
             exchange.holdUntilClosed();
         },
         tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto server = serve(c.answer);
        EXPECT_EQ(check(server->address()), c.result);
    }
}

// The server takes the request and never answers. The time-out runs on a
// manual clock; the check ends, with the connection closed, once it passes.
TEST_F(UpdateCheckServerTest, TimesOutWhenNoAnswerComes)
{
    const auto server = serve([](HttpsExchange& exchange) { exchange.holdUntilClosed(); });
    for (const auto& [timeout, message] :
         {std::pair{10.0, "Couldn't check: no answer within 10 seconds."},
          std::pair{2.5, "Couldn't check: no answer within 2 seconds."}}) {
        SCOPED_TRACE(timeout);
        // Requests from the earlier iteration stay counted on the same server, so the wait is for
        // one more than before. That way the clock moves only after this check's request has
        // arrived.
        const std::size_t before = server->requests().size();
        kit::ManualClock clock;
        std::optional<Result> result;
        // run blocks until the manual clock passes the time-out, so it needs its own thread while
        // this thread advances the clock.
        std::jthread checker([&] {
            result =
                UpdateCheck::run("1.4", server->address(), timeout, m_configuration, clock, {});
        });
        ASSERT_TRUE(server->awaitRequests(before + 1));
        clock.advance(timeout);
        checker.join();
        // The message shows whole seconds: a 2.5-second time-out is reported as "2 seconds".
        EXPECT_EQ(result, failure(message));
        // awaitIdle proves the check closed its connection rather than leaving it open on the
        // server.
        EXPECT_TRUE(server->awaitIdle()) << "the request was left running";
    }
}

TEST_F(UpdateCheckServerTest, AStopEndsTheCheckWithCancelled)
{
    const auto server = serve([](HttpsExchange& exchange) { exchange.holdUntilClosed(); });
    std::stop_source stop;
    std::optional<kit::TollivaneError> error;
    // A stop does not produce a Result; run throws a TollivaneError, which is caught here and
    // compared with the cancelled error.
    std::jthread checker([&] {
        try {
            UpdateCheck::run("1.4", server->address(), kPatientTimeout, m_configuration,
                             *kit::SystemClock::shared(), stop.get_token());
        } catch (const kit::TollivaneError& e) {
            error = e;
        }
    });
    ASSERT_TRUE(server->awaitRequests(1));
    stop.request_stop();
    checker.join();
    EXPECT_EQ(error, kit::TollivaneError::cancelled());
    EXPECT_TRUE(server->awaitIdle()) << "the request was left running";
}

TEST_F(UpdateCheckServerTest, ConnectionFailuresSayWhy)
{
    const auto answer = [](HttpsExchange& exchange) {
        exchange.send(httpAnswer(200, versionPage("1.4")));
    };
    // Three servers: one whose certificate names another host, one issued by an authority the
    // configuration does not trust, and a good one. The good one is reached only through a plain
    // http address.
    const auto otherName = serve(answer, "DNS:other.invalid");
    test::TestAuthority stranger;
    const test::ServerIdentity strangerIdentity = stranger.issue("IP:127.0.0.1");
    const HttpsTestServer untrusted(strangerIdentity, answer);
    const auto good = serve(answer);

    // unusedPort gives a loopback port with no listener, so the connection is refused at once.
    const std::string refusedAddress =
        "https://127.0.0.1:" + std::to_string(test::unusedPort()) + "/software/tollivane/";
    const std::string plainAddress =
        "http://127.0.0.1:" + std::to_string(good->port()) + "/software/tollivane/";
    struct Case
    {
        const char* name;
        std::string address;
        const char* message;
    };
    const Case cases[] = {
        {"nothing listens", refusedAddress, "Couldn't check: the web page couldn't be reached."},
        {"a certificate for another name", otherName->address(),
         "Couldn't check: the secure connection to the web page failed."},
        {"a certificate of an unknown authority", untrusted.address(),
         "Couldn't check: the secure connection to the web page failed."},
        {"not https", plainAddress, "Couldn't check: Unsupported protocol."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.address), failure(c.message));
    }
    // The http address to the good server is rejected before any connection, so it records none.
    EXPECT_EQ(good->connections(), 0);
}

TEST_F(UpdateCheckServerTest, FollowsAFewHttpsRedirects)
{
    std::string elsewhere;
    // The answer routes on the request path, giving one server a good redirect, a redirect to
    // plain http and an endless redirect chain.
    const auto server = serve([&](HttpsExchange& exchange) {
        const std::string path = exchange.path();
        if (path == "/software/tollivane/") {
            exchange.send(httpAnswer(301, "moved", "Location: /moved/\r\n"));
        } else if (path == "/moved/") {
            exchange.send(httpAnswer(200, versionPage("1.5")));
        } else if (path == "/plain/") {
            exchange.send(httpAnswer(302, "", "Location: " + elsewhere + "\r\n"));
        } else {
            // /loop/<n> sends on to /loop/<n+1> for ever.
            const int n = std::stoi(path.substr(6));
            exchange.send(httpAnswer(302, "", "Location: /loop/" + std::to_string(n + 1) + "\r\n"));
        }
    });
    // The port is known only once the server exists. The answer reads this string by reference
    // when the "/plain/" request arrives, so setting it afterwards is enough.
    elsewhere = "http://127.0.0.1:" + std::to_string(server->port()) + "/moved/";

    EXPECT_EQ(check(server->address()),
              (Result{Outcome::newer, "Version 1.5 is available.", "1.5"}));
    EXPECT_EQ(check(server->address("/plain/")), failure("Couldn't check: Unsupported protocol."));

    const std::size_t before = server->requests().size();
    EXPECT_EQ(check(server->address("/loop/0")),
              failure("Couldn't check: Number of redirects hit maximum amount."));
    // The check makes the first request and then follows kMaxRedirects redirects before giving up,
    // so the server sees one more request than the limit. With a limit of 5, that would be 6
    // requests.
    EXPECT_EQ(server->requests().size() - before,
              static_cast<std::size_t>(UpdateCheckFetch::kMaxRedirects) + 1);
}

}  // namespace
}  // namespace app

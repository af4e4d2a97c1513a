// The form-post server: form decoding, what each kind of request is answered, limits and time-out.
#include "optionsd/optionsserver.h"

#include "rawhttp.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using optionsd::FormField;
using optionsd::OptionsServer;
using optionsd::Request;

namespace {

// fields is compared only when ok is true; rows that must fail leave it empty.
struct FormRow
{
    const char* name;
    std::string text;
    bool ok;
    std::vector<FormField> fields;
};

void PrintTo(const FormRow& row, std::ostream* os)
{
    *os << row.name;
}

class DecodeForm : public testing::TestWithParam<FormRow>
{
};

TEST_P(DecodeForm, FollowsTheStandardRules)
{
    std::vector<FormField> fields;
    EXPECT_EQ(optionsd::decodeForm(GetParam().text, fields), GetParam().ok);
    // A failed decode may leave earlier pairs in the output, so its contents are not checked.
    if (GetParam().ok) {
        EXPECT_EQ(fields, GetParam().fields);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, DecodeForm, testing::Values(
    FormRow{"Plain",          "paramName=A&newValue=3", true, {{"paramName", "A"}, {"newValue", "3"}}},
    FormRow{"PlusIsABlank",   "a=x+y", true, {{"a", "x y"}}},
    FormRow{"Escapes",        "a=%26%3D%2B%25%20%0D%0A", true, {{"a", "&=+% \r\n"}}},
    FormRow{"Utf8",           "a=%C3%A9t%C3%A9", true, {{"a", "\xC3\xA9t\xC3\xA9"}}},
    FormRow{"EmptyAndBare",   "&&a=&b&", true, {{"a", ""}, {"b", ""}}},
    FormRow{"SecondEqualsIsValue", "a=b=c", true, {{"a", "b=c"}}},
    FormRow{"BadEscape",      "a=%G1", false, {}},
    FormRow{"CutEscape",      "a=%4", false, {}},
    FormRow{"CutEscapeInName", "%=1", false, {}}),
    [](const testing::TestParamInfo<FormRow>& info) { return std::string(info.param.name); });
// clang-format on

// A server on a free loopback port that answers every good post with 200 and keeps what it saw.
class Server : public testing::Test
{
protected:
    // Small limits let short rows cross them: a 2000-byte header line exceeds 1024, and a value of
    // 300 characters exceeds 256. A test may change limits until it calls start(), which hands a
    // copy to the server.
    void SetUp() override
    {
        limits.timeout = std::chrono::milliseconds(2000);
        limits.headerBytes = 1024;
        limits.bodyBytes = 256;
    }
    // The server ends its open connections through the callbacks, which use the members below.
    void TearDown() override
    {
        if (server)
            server->stop();
    }
    // Kept apart from SetUp so that a test can adjust the limits first. The callback is set before
    // the server's thread starts, as that thread reads it without a lock.
    void start()
    {
        server = std::make_unique<OptionsServer>(
            [this](const Request& request) {
                // Both callbacks run on the server's thread while the test reads the same vectors,
                // so each access takes the mutex.
                std::lock_guard lock(mutex);
                handled.push_back(request);
                return 200;
            },
            limits);
        server->onClosed([this](const Request& request) {
            std::lock_guard lock(mutex);
            closed.push_back(request);
            changed.notify_all();
        });
        std::string error;
        ASSERT_TRUE(server->listen("127.0.0.1", 0, &error)) << error;
        ASSERT_TRUE(server->start(&error)) << error;
    }
    std::string exchange(const std::string& request)
    {
        return rawhttp::exchange("127.0.0.1", server->port(0), request);
    }
    // Waits until count connections have been closed and returns a copy of the count-th, counted
    // from 1. The predicate also covers closings that happened before the call. After 20 s it
    // gives up with an empty Request.
    Request waitClosed(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return closed.size() >= count; });
        return closed.size() >= count ? closed[count - 1] : Request {};
    }

    OptionsServer::Limits limits;
    // Declared before the mutex and the vectors and thus destroyed after them; this is why
    // TearDown stops it while they still exist.
    std::unique_ptr<OptionsServer> server;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Request> handled;
    std::vector<Request> closed;
};

// status is both the one expected on the wire and the one expected in the Request passed to
// onClosed.
struct AnswerRow
{
    const char* name;
    std::string request;
    int status;
};

void PrintTo(const AnswerRow& row, std::ostream* os)
{
    *os << row.name;
}

class ServerAnswers : public Server, public testing::WithParamInterface<AnswerRow>
{
};

TEST_P(ServerAnswers, WithTheStatusOfTheRequest)
{
    start();
    const std::string answer = exchange(GetParam().request);
    EXPECT_EQ(answer.rfind("HTTP/1.0 " + std::to_string(GetParam().status) + " ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\n"), std::string::npos);
    // Waiting for the closing shows that the recorded status matches the one sent, and that the
    // server is done with the request before handled is counted.
    EXPECT_EQ(waitClosed(1).status, GetParam().status);
    std::lock_guard lock(mutex);
    // The handler here returns 200 for whatever reaches it, so any other status must come from the
    // server itself, without a call to the handler.
    EXPECT_EQ(handled.size(), GetParam().status == 200 ? 1u : 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, ServerAnswers, testing::Values(
    AnswerRow{"GoodPost",          rawhttp::post("paramName=A&newValue=1"), 200},
    AnswerRow{"ExtraFieldIgnored", rawhttp::post("paramName=A&newValue=1&x=2"), 200},
    AnswerRow{"NoContentType",     "POST /options HTTP/1.0\r\nContent-Length: 22\r\n\r\nparamName=A&newValue=1", 200},
    AnswerRow{"OtherPath",         "POST /other HTTP/1.0\r\nContent-Length: 0\r\n\r\n", 404},
    AnswerRow{"Get",               "GET /options HTTP/1.0\r\n\r\n", 405},
    AnswerRow{"NoLength",          "POST /options HTTP/1.0\r\n\r\nparamName=A&newValue=1", 411},
    AnswerRow{"BodyTooLong",       rawhttp::post("paramName=A&newValue=" + std::string(300, 'x')), 413},
    AnswerRow{"HeaderTooLong",     "POST /options HTTP/1.0\r\nX: " + std::string(2000, 'h') + "\r\n\r\n", 431},
    AnswerRow{"NoEndOfHeader",     "POST /options HTTP/1.0\r\nX: " + std::string(2000, 'h'), 431},
    AnswerRow{"BadRequestLine",    "POST /options\r\nContent-Length: 0\r\n\r\n", 400},
    AnswerRow{"HeaderWithoutColon", "POST /options HTTP/1.0\r\nbroken\r\nContent-Length: 0\r\n\r\n", 400},
    AnswerRow{"NegativeLength",    "POST /options HTTP/1.0\r\nContent-Length: -1\r\n\r\n", 400},
    AnswerRow{"TwoLengths",        "POST /options HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
    AnswerRow{"Chunked",           "POST /options HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n", 400},
    AnswerRow{"OtherContentType",  rawhttp::post("x", "Content-Type: text/plain\r\n"), 415},
    AnswerRow{"BadEscape",         rawhttp::post("paramName=A&newValue=%zz"), 400},
    AnswerRow{"MissingValue",      rawhttp::post("paramName=A"), 400},
    AnswerRow{"SecondName",        rawhttp::post("paramName=A&newValue=1&paramName=B"), 400}),
    [](const testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Server, ReadsTheCountedBodyAndKeepsWhatFollowsUntilTheClientCloses)
{
    start();
    // A gang master counts the body without the CR LF it sends after it.
    const std::string body = "paramName=MasterClipName&newValue=A%26B\r\n";
    const std::string request = "POST /options HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-type: "
                                "application/x-www-form-urlencoded\r\nContent-length: "
        + std::to_string(body.size() - 2) + "\r\n\r\n" + body;
    const std::string answer = exchange(request);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
    const Request seen = waitClosed(1);
    // raw holds all 41 body bytes while body stops at 39, so the line end does not become part of
    // newValue.
    EXPECT_EQ(seen.raw, request);
    EXPECT_EQ(seen.body, body.substr(0, body.size() - 2));
    EXPECT_EQ(seen.form, (std::vector<FormField> {{"paramName", "MasterClipName"}, {"newValue", "A&B"}}));
    EXPECT_EQ(seen.local, "127.0.0.1:" + std::to_string(server->port(0)));
}

TEST_F(Server, ClosesAConnectionThatOutstaysItsTimeOut)
{
    limits.timeout = std::chrono::milliseconds(200);
    start();
    const int silent = rawhttp::connectTo("127.0.0.1", server->port(0));
    ASSERT_GE(silent, 0);
    // Without a blank line the header stays incomplete, so the connection remains in its reading
    // phase and only the deadline can end it.
    const std::string partial = "POST /options HTTP/1.0\r\n";
    ASSERT_EQ(::send(silent, partial.data(), partial.size(), MSG_NOSIGNAL), ssize_t(partial.size()));
    EXPECT_EQ(rawhttp::readAll(silent, 20000), ""); // closed without an answer
    // Status 0 records that no answer was given.
    EXPECT_EQ(waitClosed(1).status, 0);
    ::close(silent);
    // The server goes on serving.
    EXPECT_EQ(exchange(rawhttp::post("paramName=A&newValue=1")).rfind("HTTP/1.0 200", 0), 0u);
}

TEST_F(Server, ServesManyConnectionsAtOnceWithinItsLimit)
{
    // Four places for ten clients: the kernel completes the other connections and holds them in
    // the listen queue, so connecting and sending succeed before the server has accepted them.
    limits.connections = 4;
    start();
    std::vector<int> open;
    for (int i = 0; i < 10; ++i) {
        open.push_back(rawhttp::connectTo("127.0.0.1", server->port(0)));
        ASSERT_GE(open.back(), 0);
    }
    const std::string request = rawhttp::post("paramName=A&newValue=1");
    for (const int fd : open)
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    // An answered connection keeps its place until the client closes. Reading and closing in the
    // order of connecting thus frees a place for the next one waiting.
    for (const int fd : open) {
        EXPECT_EQ(rawhttp::readAll(fd).rfind("HTTP/1.0 200", 0), 0u);
        ::close(fd);
    }
    // Once all ten are closed the handler can no longer be running, and the count is final.
    waitClosed(10);
    std::lock_guard lock(mutex);
    EXPECT_EQ(handled.size(), 10u);
}

TEST_F(Server, IdleConnectionsMakeRoomSoAPostIsServedBeforeTheirTimeOut)
{
    // With 8 places and a grace of 200 ms, the 30 idle clients pass through in groups of 8. The
    // post is the 31st and falls in the fourth group, so it is accepted after about three graces,
    // or 600 ms. The 60 s timeout rules out that expired deadlines made the room.
    limits.connections = 8;
    limits.timeout = std::chrono::seconds(60);
    limits.idleGrace = std::chrono::milliseconds(200);
    start();
    std::vector<int> idle;
    for (int i = 0; i < 30; ++i) {
        idle.push_back(rawhttp::connectTo("127.0.0.1", server->port(0)));
        ASSERT_GE(idle.back(), 0);
    }
    // Behind 30 connections that send nothing, a post still gets its answer within gangd's 5 s.
    const int post = rawhttp::connectTo("127.0.0.1", server->port(0));
    ASSERT_GE(post, 0);
    const std::string request = rawhttp::post("paramName=A&newValue=1");
    ASSERT_EQ(::send(post, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    EXPECT_EQ(rawhttp::readAll(post, 5000).rfind("HTTP/1.0 200", 0), 0u);
    ::close(post);
    // Closed only after the answer was read, so the idle clients held on to their places for as
    // long as the server let them.
    for (const int fd : idle)
        ::close(fd);
    std::lock_guard lock(mutex);
    // The idle clients sent nothing, so the post is the one request that reached the handler.
    EXPECT_EQ(handled.size(), 1u);
}

} // namespace

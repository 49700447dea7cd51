/*
 * Drives the vision service client against a loopback HTTPS fake and checks what it sends, when it
 * tries again and which failures it throws. A test scripts answers per route before the call,
 * blocks on the returned coroutine with await, then compares the result with the requests the fake
 * recorded. A client made by fake.client() appends its retry waits to fake.waits instead of
 * sleeping, so that list shows both the number and the length of the waits. The client's sleep
 * callback points back to the fake, so the fake has to outlive the client. Static parsers are also
 * called directly with tables of edge cases.
 */
#include "vision/ClaudeClient.h"

#include "AwaitTask.h"
#include "ClaudeFake.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "ServedBodies.h"

#include <QJsonArray>

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <memory>

using testing::ElementsAre;
using testing::IsEmpty;
using Answer = ClaudeFake::Answer;

namespace {

// Route keys are the method, one space and the path, and the fake looks them up by exact match. An
// answer scripted for messages therefore never serves a batch request, although one path begins
// with the other.
const std::string messages = "POST /v1/messages";
const std::string batches = "POST /v1/messages/batches";

// The id is what createBatch hands back, and a batch reply without one is a failure, so scripts
// for a successful creation go through this helper.
QJsonObject batchReply(const QString& id) {
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("processing_status"), QStringLiteral("in_progress")}};
}

// The sentence of whatever the task threw, or nothing when it did not throw.
template <typename T>
std::optional<QString> failureOf(QCoro::Task<T>&& task) {
    // The task's value is thrown away; only the failure matters here. Catching the base by
    // reference keeps the sentence of the derived failure, and an exception of another type passes
    // through and fails the test.
    try {
        testsupport::await(std::move(task));
    } catch (const Failure& failure) {
        return failure.description();
    }
    return std::nullopt;
}

class ClaudeClientTest : public testsupport::IsolatedTest {
protected:
    // GoogleTest builds a new fixture for each test, so scripts, recorded requests and waits start
    // empty. Within one test they pile up, which is why loops below clear the waits or count from
    // a snapshot.
    ClaudeFake fake;
};

TEST_F(ClaudeClientTest, EveryRequestCarriesTheKeyVersionAndContentType) {
    // One answer per route is enough for one call each. A second request to a route would find its
    // queue empty and get the fake's 500.
    fake.queue(messages, {Answer::json({{QStringLiteral("id"), QStringLiteral("msg_1")}})});
    fake.queue(batches, {Answer::json(batchReply(QStringLiteral("msgbatch_1")))});
    fake.queue("GET /v1/messages/batches/msgbatch_1", {Answer::json(batchReply(QStringLiteral("msgbatch_1")))});
    const ClaudeClient client = fake.client();

    const QJsonObject reply = testsupport::await(client.message({{QStringLiteral("model"), QStringLiteral("m")}}));
    EXPECT_EQ(reply.value(QStringLiteral("id")).toString(), QStringLiteral("msg_1"));
    // The argument maps a custom id to the parameters of one request, and the result is the id
    // taken from the reply.
    EXPECT_EQ(testsupport::await(client.createBatch({{QStringLiteral("f7"), QJsonObject{{QStringLiteral("a"), 1}}}})),
              QStringLiteral("msgbatch_1"));
    testsupport::await(client.batchStatus(QStringLiteral("msgbatch_1")));

    const auto seen = fake.seen();
    // An assertion that ends the test, because the elements are indexed below.
    ASSERT_EQ(seen.size(), 3u);
    for (const ClaudeFake::Seen& request : seen) {
        SCOPED_TRACE(request.route);
        EXPECT_EQ(request.header("x-api-key"), "sk-test-key");
        EXPECT_EQ(request.header("anthropic-version"), "2026-10-21");
        EXPECT_EQ(request.header("content-type"), "application/json") << "also on the bodiless GET";
        // Absence is checked with has(), since header() gives an empty string both for a missing
        // header and for an empty one.
        EXPECT_FALSE(request.has("anthropic-beta"));
    }
    EXPECT_EQ(seen[0].json(), (QJsonObject{{QStringLiteral("model"), QStringLiteral("m")}}));
    const QJsonObject batch = seen[1].json();
    // The map entry f7 has become one element of the requests array, its key as custom_id and its
    // value, unchanged, as params.
    EXPECT_EQ(batch, (QJsonObject{{QStringLiteral("requests"),
                                   QJsonArray{QJsonObject{{QStringLiteral("custom_id"), QStringLiteral("f7")},
                                                          {QStringLiteral("params"), QJsonObject{{QStringLiteral("a"), 1}}}}}}}));
}

TEST_F(ClaudeClientTest, OnlyAMessageAskingForFallbacksSendsTheBetaHeader) {
    // A handler is not used up as a queue is, so it serves all three messages.
    fake.on(messages, [](const ClaudeFake::Seen&) { return Answer::json({}); });
    const ClaudeClient client = fake.client();
    testsupport::await(client.message({{QStringLiteral("fallbacks"), QStringLiteral("default")}}));
    // A default QJsonValue is JSON null. The header depends on the key being present in the body,
    // not on what it holds.
    testsupport::await(client.message({{QStringLiteral("fallbacks"), QJsonValue()}}));
    testsupport::await(client.message({{QStringLiteral("model"), QStringLiteral("m")}}));
    const auto seen = fake.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("anthropic-beta"), "server-side-fallback-2026-07-01");
    EXPECT_EQ(seen[1].header("anthropic-beta"), "server-side-fallback-2026-07-01") << "any value of the key";
    EXPECT_FALSE(seen[2].has("anthropic-beta"));
}

TEST_F(ClaudeClientTest, ServerErrorsAreRetriedWithDoublingWaitsThenReported) {
    // Four failures cover the first try and three retries. The waits double from 2 to 4 to 8
    // seconds, and the fourth failure is thrown without a further wait, so four requests leave
    // three waits.
    fake.queue(messages, std::vector<Answer>(4, Answer::error(503, QStringLiteral("Overloaded"))));
    EXPECT_EQ(failureOf(fake.client().message({})), QStringLiteral("HTTP 503: Overloaded"));
    EXPECT_THAT(fake.waits, ElementsAre(2.0, 4.0, 8.0));
    EXPECT_EQ(fake.seen().size(), 4u);
}

TEST_F(ClaudeClientTest, ASuccessAfterAFailureEndsTheTries) {
    // The 500 costs one wait of 2 seconds and the next reply is returned. Had the client gone on,
    // the emptied queue would have answered 500.
    fake.queue(messages, {Answer::error(500), Answer::json({{QStringLiteral("ok"), true}})});
    const QJsonObject reply = testsupport::await(fake.client().message({}));
    EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_THAT(fake.waits, ElementsAre(2.0));
}

TEST_F(ClaudeClientTest, RetryAfterSetsTheWaitWithinItsBounds) {
    // A number from the header replaces the first backoff of 2 seconds and is held between 0 and
    // 120: "500" becomes 120 and "-5" becomes 0. A date or an empty value can't be read as
    // seconds, so the wait stays at 2.
    const struct {
        std::string value;
        double wait;
    } cases[] = {
        {"30", 30}, {"500", 120}, {"0", 0}, {"-5", 0}, {"Wed, 21 Oct 2026 07:28:00 GMT", 2}, {"", 2}, {"2.5", 2.5},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value);
        // The fake is shared by the rows, so without this the waits of earlier rows would still be
        // in the list.
        fake.waits.clear();
        Answer limited = Answer::error(429, QStringLiteral("Slow down"));
        limited.headers.emplace("retry-after", entry.value);
        // Each row uses up exactly these two answers and leaves the queue empty for the next one.
        // A wait of 0 still goes through the sleep callback, so the list has one element even
        // then.
        fake.queue(messages, {limited, Answer::json({})});
        testsupport::await(fake.client().message({}));
        EXPECT_THAT(fake.waits, ElementsAre(entry.wait));
    }
}

TEST_F(ClaudeClientTest, RetryAfterValuesAreReadOnlyWhenWhollyDecimal) {
    // Nothing and zero mean different things: nothing leaves the wait to the normal backoff, while
    // zero asks for a retry at once. "1e999" is too large for a double yet counts as a number and
    // is cut to 120, whereas "nan", "inf", hexadecimal, a unit or a leading space make the value
    // unreadable.
    const struct {
        QByteArray value;
        std::optional<double> seconds;
    } cases[] = {
        {"30", 30.0},  {"500", 120.0}, {"120", 120.0}, {"0", 0.0},        {"-5", 0.0},          {"+7", 7.0},
        {"1.5", 1.5},  {".5", 0.5},    {"1e1", 10.0},  {"1e999", 120.0},  {"", std::nullopt},    {"30s", std::nullopt},
        {" 30", std::nullopt},         {"nan", std::nullopt},             {"inf", std::nullopt}, {"0x10", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ClaudeClient::retryAfterSeconds(entry.value), entry.seconds) << entry.value.toStdString();
    }
}

TEST_F(ClaudeClientTest, BatchCreationRetriesOnlyOverloadAndRateLimitsFully) {
    // A 500 is tried again only while no retry has been spent; 429 and 529 may use three. In {500,
    // 200} the 500 comes first, so the second try succeeds. In {529, 500} the overload has already
    // spent a retry, so the 500 ends it after two tries. 400 and 408 fail on the first.
    const struct {
        std::vector<int> statuses;
        size_t tries;
        bool created;
    } cases[] = {
        {{500, 500}, 2, false},
        {{503, 500}, 2, false},
        {{529, 529, 529, 529}, 4, false},
        {{429, 429, 429, 429}, 4, false},
        {{529, 500}, 2, false},
        // One counter for all tries: a 500 after two retries is one too many.
        {{529, 429, 500}, 3, false},
        {{429, 529, 200}, 3, true},
        {{400}, 1, false},
        {{408}, 1, false},
        {{500, 200}, 2, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::PrintToString(entry.statuses));
        // A fake per row keeps the unused spare answer and the request count from leaking into the
        // next row.
        ClaudeFake own;
        std::vector<Answer> answers;
        for (int status : entry.statuses) {
            // A 200 needs a body with an id, or the creation would fail for a reason this table is
            // not about.
            answers.push_back(status == 200 ? Answer::json(batchReply(QStringLiteral("msgbatch_9"))) : Answer::error(status));
        }
        // More failures than the script, in case the client tried too often.
        answers.push_back(Answer::error(503));
        own.queue(batches, answers);
        const std::optional<QString> failure = failureOf(own.client().createBatch({}));
        EXPECT_EQ(own.seen().size(), entry.tries);
        // No failure means that the batch was created; comparing the request count alone would not
        // tell a success on the last try from giving up there.
        EXPECT_EQ(!failure.has_value(), entry.created) << failure.value_or(QString()).toStdString();
    }
}

TEST_F(ClaudeClientTest, NoRetriesMeansOneTryForEveryOperation) {
    // Handlers rather than queues, so an unwanted second try would meet the same failure and show
    // up in the recorded routes.
    fake.on(messages, [](const ClaudeFake::Seen&) { return Answer::error(503); });
    fake.on(batches, [](const ClaudeFake::Seen&) { return Answer::error(529); });
    fake.on("GET /v1/messages/batches/b", [](const ClaudeFake::Seen&) { return Answer::error(500); });
    fake.on("GET /results/b", [](const ClaudeFake::Seen&) { return Answer::error(429); });
    ClaudeClient client = fake.client();
    client.maxRetries = 0;
    ClaudeClient::BatchStatus ended;
    // The results address has to lie on the fake's own origin, or the client would refuse it
    // before sending anything.
    ended.resultsURL = fake.url(QStringLiteral("/results/b"));

    EXPECT_TRUE(failureOf(client.message({})));
    EXPECT_TRUE(failureOf(client.createBatch({})));
    EXPECT_TRUE(failureOf(client.batchStatus(QStringLiteral("b"))));
    EXPECT_TRUE(failureOf(client.batchResults(ended)));
    // The exact list proves one request per operation, in the order of the calls.
    EXPECT_THAT(fake.routes(), ElementsAre(messages, batches, "GET /v1/messages/batches/b", "GET /results/b"));
    EXPECT_THAT(fake.waits, IsEmpty());
}

TEST_F(ClaudeClientTest, ARefusedKeyIsReportedAtOnceWithTheServiceMessage) {
    fake.queue(messages, {Answer::error(401, QStringLiteral("invalid x-api-key"))});
    // Caught here rather than through failureOf because the failure's value and isKeyRefused are
    // checked, not just its sentence.
    try {
        testsupport::await(fake.client().message({}));
        // Without this line a call that returned normally would skip the catch block and the test
        // would pass.
        ADD_FAILURE() << "no failure";
    } catch (const VisionRequest::Failure& failure) {
        EXPECT_EQ(failure, VisionRequest::Failure::http(401, QStringLiteral("invalid x-api-key")));
        EXPECT_TRUE(failure.isKeyRefused());
    }
    EXPECT_EQ(fake.seen().size(), 1u);
}

TEST_F(ClaudeClientTest, ErrorMessagesComeFromTheErrorObjectOrTheBodysHead) {
    const QByteArray page = "<html>" + QByteArray(1994, 'x');
    // 299 ASCII bytes, then a two-byte letter cut by the limit.
    const QByteArray split = QByteArray(299, 'a') + "\xc3\xa9";
    // The message is taken from error.message when that is a string; otherwise the first 300 bytes
    // of the body stand in, provided they are valid UTF-8. 298 letters and a two-byte character
    // fill the 300 exactly and are kept as 299 characters. With 299 letters the cut falls inside
    // the character, and the result is empty rather than garbled.
    const struct {
        QByteArray body;
        QString message;
    } cases[] = {
        {R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
         QStringLiteral("invalid x-api-key")},
        {page, QString::fromLatin1(page.left(300))},
        {split, QString()},
        {QByteArray(298, 'a') + "\xc3\xa9", QString(298, QLatin1Char('a')) + QChar(0xe9)},
        {"\xff\xfe broken", QString()},
        {R"({"error":{"message":42}})", QStringLiteral(R"({"error":{"message":42}})")},
        {R"({"error":"plain"})", QStringLiteral(R"({"error":"plain"})")},
        {"", QString()},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ClaudeClient::errorMessage(entry.body), entry.message) << entry.body.left(40).toStdString();
    }

    // A 404 is not tried again: a second request would have been answered with the fake's 500, and
    // the sentence would name that status instead.
    fake.queue(messages, {Answer{404, page, {}, false}});
    EXPECT_EQ(failureOf(fake.client().message({})), QStringLiteral("HTTP 404: ") + QString::fromLatin1(page.left(300)));
}

TEST_F(ClaudeClientTest, RepliesThatAreNotObjectsFail) {
    // The two message calls below take these in order. That works only because a malformed reply
    // with status 200 is not asked for again; a retry of the first call would eat the second
    // answer.
    fake.queue(messages, {Answer{200, "[1, 2]", {}, false}, Answer{200, "not json", {}, false}});
    fake.queue(batches, {Answer::json({{QStringLiteral("processing_status"), QStringLiteral("in_progress")}})});
    const ClaudeClient client = fake.client();
    EXPECT_EQ(failureOf(client.message({})),
              QStringLiteral("The answer did not match the tag list: response was not a JSON object"));
    EXPECT_THROW(testsupport::await(client.message({})), ClaudeClient::JsonFailure);
    EXPECT_EQ(failureOf(client.createBatch({})),
              QStringLiteral("The answer did not match the tag list: the batch reply had no id"));
}

TEST_F(ClaudeClientTest, BatchStatusIsReadWithItsDefaults) {
    const QString results = fake.url(QStringLiteral("/results/b1")).toString();
    // The first row has missing fields and the last has fields of the wrong type; both give an
    // empty or absent value, or "unknown" for the status, instead of a failure. One count that is
    // not a whole number, 1.5, discards the whole set of counts, including the valid 3.
    const struct {
        QJsonObject reply;
        ClaudeClient::BatchStatus status;
    } cases[] = {
        {{{QStringLiteral("id"), QStringLiteral("b1")}}, {QStringLiteral("b1"), QStringLiteral("unknown"), std::nullopt, {}}},
        {{{QStringLiteral("id"), QStringLiteral("b1")},
          {QStringLiteral("processing_status"), QStringLiteral("ended")},
          {QStringLiteral("results_url"), results},
          {QStringLiteral("request_counts"), QJsonObject{{QStringLiteral("succeeded"), 3}, {QStringLiteral("errored"), 1}}}},
         {QStringLiteral("b1"), QStringLiteral("ended"), QUrl(results),
          {{QStringLiteral("succeeded"), 3}, {QStringLiteral("errored"), 1}}}},
        {{{QStringLiteral("id"), 5},
          {QStringLiteral("processing_status"), true},
          {QStringLiteral("results_url"), QStringLiteral("http://[bad")},
          {QStringLiteral("request_counts"), QJsonObject{{QStringLiteral("succeeded"), 3}, {QStringLiteral("errored"), 1.5}}}},
         {QString(), QStringLiteral("unknown"), std::nullopt, {}}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ClaudeClient::BatchStatus::fromJson(entry.reply), entry.status)
            << QJsonDocument(entry.reply).toJson().toStdString();
    }

    // The complete row is sent through a real request too, so batchStatus is shown to give the
    // same value as fromJson.
    fake.queue("GET /v1/messages/batches/msgbatch_01", {Answer::json(cases[1].reply)});
    EXPECT_EQ(testsupport::await(fake.client().batchStatus(QStringLiteral("msgbatch_01"))), cases[1].status);
}

TEST_F(ClaudeClientTest, ResultsAreJsonLinesWhereTheLaterLineWins) {
    // Only f1 and f4 survive. The blank line, the plain text, the array, the numeric id, the
    // result that is a string and the line without a result are skipped one by one, without
    // failing the rest. The last line has no newline and still counts.
    const QByteArray lines = R"({"custom_id":"f1","result":{"type":"succeeded","n":1}})"
                             "\n\n"
                             "not json at all\n"
                             R"([1,2])"
                             "\n"
                             R"({"custom_id":7,"result":{"type":"succeeded"}})"
                             "\n"
                             R"({"custom_id":"f2","result":"text"})"
                             "\n"
                             R"({"custom_id":"f3"})"
                             "\n"
                             R"({"custom_id":"f1","result":{"type":"errored","n":2}})"
                             "\n"
                             R"({"custom_id":"f4","result":{"type":"expired"}})";
    const auto parsed = ClaudeClient::parseResults(lines);
    ASSERT_EQ(parsed.size(), 2);
    // The second f1 line replaced the first, so n is 2. Results of type errored and expired are
    // kept; judging the type is left to the caller.
    EXPECT_EQ(parsed.value(QStringLiteral("f1")).value(QStringLiteral("n")).toInt(), 2);
    EXPECT_EQ(parsed.value(QStringLiteral("f4")).value(QStringLiteral("type")).toString(), QStringLiteral("expired"));

    fake.queue("GET /results/b1", {Answer{200, lines, {}, false}});
    ClaudeClient::BatchStatus status;
    status.resultsURL = fake.url(QStringLiteral("/results/b1"));
    EXPECT_EQ(testsupport::await(fake.client().batchResults(status)), parsed);
    // The results file is fetched with the key as well, which is why its address is checked
    // against the service's origin.
    EXPECT_EQ(fake.seen().at(0).header("x-api-key"), "sk-test-key");

    // Without a results address the answer is an empty set, not a failure.
    status.resultsURL.reset();
    EXPECT_TRUE(testsupport::await(fake.client().batchResults(status)).isEmpty());
    EXPECT_EQ(fake.seen().size(), 1u) << "no address, no request";
}

TEST_F(ClaudeClientTest, TheKeyGoesOnlyToTheServicesOwnOrigin) {
    // The path is answered on purpose: if the origin check let an address on this server through,
    // the call would succeed and reach ADD_FAILURE.
    fake.on("GET /results/b1", [](const ClaudeFake::Seen&) { return Answer{200, "", {}, false}; });
    const ClaudeClient client = fake.client();
    // Using the fake's real port makes most of the addresses differ from the base in a single
    // part: host name, scheme or user name. The others have a different port or are relative, with
    // no origin at all.
    const QString port = QString::number(client.base.port());
    const QStringList foreign{
        // Same server, other host name: another origin.
        fake.url(QStringLiteral("/results/b1"), QStringLiteral("localhost")).toString(),
        QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/results/b1"),
        QStringLiteral("https://127.0.0.1:1/results/b1"),
        QStringLiteral("https://user@127.0.0.1:") + port + QStringLiteral("/results/b1"),
        QStringLiteral("results/b1"),
    };
    for (const QString& address : foreign) {
        SCOPED_TRACE(address.toStdString());
        ClaudeClient::BatchStatus status;
        status.resultsURL = QUrl(address);
        try {
            testsupport::await(client.batchResults(status));
            ADD_FAILURE() << "the request was sent";
        } catch (const ClaudeClient::ForeignAddress& failure) {
            EXPECT_THAT(failure.description().toStdString(),
                        testing::StartsWith("The batch results are at an address outside the vision service"));
            EXPECT_FALSE(failure.description().contains(QStringLiteral("sk-test-key")));
        }
    }
    EXPECT_THAT(fake.seen(), IsEmpty());

    // Host names compare without regard to case, and path and query play no part.
    EXPECT_TRUE(ClaudeClient::sameOrigin(QUrl(QStringLiteral("https://API.example.com/r?x=1")),
                                         QUrl(QStringLiteral("https://api.example.com"))));
    // A port left out counts as the scheme's default, 443 for https.
    EXPECT_TRUE(ClaudeClient::sameOrigin(QUrl(QStringLiteral("https://api.example.com:443/r")),
                                         QUrl(QStringLiteral("https://api.example.com"))));
    // Scheme, host and port are equal here and the answer is still no, because https is itself a
    // condition.
    EXPECT_FALSE(ClaudeClient::sameOrigin(QUrl(QStringLiteral("http://api.example.com/r")),
                                          QUrl(QStringLiteral("http://api.example.com"))))
        << "never in the clear";
}

TEST_F(ClaudeClientTest, ARedirectIsFollowedOnlyWithinTheServicesOrigin) {
    const ClaudeClient client = fake.client();
    const QString port = QString::number(client.base.port());
    const struct {
        const char* why;
        QString location;
        // The host the sentence names; none when the redirect is followed.
        const char* refusedHost;
    } cases[] = {
        {"the same origin", fake.url(QStringLiteral("/v1/messages/batches/b2")).toString(), nullptr},
        {"a relative address", QStringLiteral("/v1/messages/batches/b2"), nullptr},
        {"another host name", fake.url(QStringLiteral("/v1/messages/batches/b2"), QStringLiteral("localhost")).toString(),
         "localhost"},
        {"the same host in the clear", QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/v1/messages/batches/b2"),
         "127.0.0.1"},
    };
    // The redirect's target answers with its own id, b2, so the id in the result tells whether the
    // redirect was followed.
    fake.on("GET /v1/messages/batches/b2", [](const ClaudeFake::Seen&) { return Answer::json(batchReply(QStringLiteral("b2"))); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Answer redirect{307, {}, {}, false};
        redirect.headers.emplace("Location", c.location.toStdString());
        fake.queue("GET /v1/messages/batches/b1", {redirect});
        // Requests add up over the cases, so the checks count from this snapshot: two more when
        // the redirect is followed, one when it is refused.
        const std::size_t before = fake.seen().size();
        if (!c.refusedHost) {
            EXPECT_EQ(testsupport::await(client.batchStatus(QStringLiteral("b1"))).id, QStringLiteral("b2"));
            EXPECT_EQ(fake.seen().size(), before + 2);
            continue;
        }
        try {
            testsupport::await(client.batchStatus(QStringLiteral("b1")));
            ADD_FAILURE() << "the redirect was followed";
        } catch (const ClaudeClient::ForeignAddress& failure) {
            EXPECT_EQ(failure.way(), ClaudeClient::ForeignAddress::Way::redirect);
            // The sentence names only the host, not the full address.
            EXPECT_EQ(failure.description(), QStringLiteral("The vision service redirected the request to an address "
                                                            "outside it (") +
                                                 QString::fromUtf8(c.refusedHost) +
                                                 QStringLiteral("), so Kestova did not follow it with the API key."));
        }
        // The localhost target is this same server, so a request that followed the redirect there
        // would have been recorded as a second one.
        EXPECT_EQ(fake.seen().size(), before + 1) << "the key went nowhere else";
    }
    EXPECT_THAT(fake.waits, IsEmpty()) << "a refused redirect is not tried again";
}

TEST_F(ClaudeClientTest, ConnectionFailuresAreRetriedOnlyForMessages) {
    ClaudeClient client = fake.client();
    // Only the base is replaced. The client still notes its waits in the fake, although no request
    // reaches it, so the waits are the one sign of how many tries were made.
    client.base = QUrl(QStringLiteral("https://127.0.0.1:") + QString::number(testsupport::closedLoopbackPort()));
    try {
        testsupport::await(client.message({}));
        ADD_FAILURE() << "no failure";
    } catch (const ClaudeClient::TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), ClaudeClient::TransportFailure::Kind::cannotConnect);
    }
    EXPECT_THAT(fake.waits, ElementsAre(2.0, 4.0, 8.0));

    // The message left three waits; they have to go before the batch calls can be shown to add
    // none.
    fake.waits.clear();
    EXPECT_THROW(testsupport::await(client.batchStatus(QStringLiteral("b"))), ClaudeClient::TransportFailure);
    EXPECT_THROW(testsupport::await(client.createBatch({})), ClaudeClient::TransportFailure);
    EXPECT_THAT(fake.waits, IsEmpty());
}

TEST_F(ClaudeClientTest, ATimeoutIsRetriedForAMessageButNotForABatch) {
    Answer silent = Answer::json({});
    // The fake holds this answer until it is destroyed, so it is the client's own timeout that
    // ends the try. The fake's lock is released while it waits, so later requests are served.
    silent.silent = true;
    fake.queue(messages, {silent, Answer::json({{QStringLiteral("ok"), true}})});
    // The second answer must stay unused. After a timeout the client can't know whether the
    // service accepted the batch, and a second creation could make another one; if it tried again,
    // the call would return "late" and reach ADD_FAILURE.
    fake.queue(batches, {silent, Answer::json(batchReply(QStringLiteral("late")))});
    ClaudeClient client = fake.client();
    // This time really passes, unlike the retry waits: once for the silent message and once for
    // the silent batch.
    client.timeout = std::chrono::milliseconds(1500);

    EXPECT_TRUE(testsupport::await(client.message({})).value(QStringLiteral("ok")).toBool());
    EXPECT_THAT(fake.waits, ElementsAre(2.0));
    try {
        testsupport::await(client.createBatch({}));
        ADD_FAILURE() << "no failure";
    } catch (const ClaudeClient::TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), ClaudeClient::TransportFailure::Kind::timedOut);
    }
    EXPECT_THAT(fake.routes(), ElementsAre(messages, messages, batches));
}

TEST_F(ClaudeClientTest, TheDefaultWaitIsATimer) {
    bool done = false;
    // The lambda needs a name because a coroutine lambda reads its captures from the closure
    // object, which has to live until the coroutine ends. The flag is set after the co_await, so
    // it shows that the sleep resumed its caller.
    const auto wait = [&]() -> QCoro::Task<bool> {
        co_await ClaudeClient::timerSleep(0.01);
        done = true;
        co_return true;
    };
    EXPECT_TRUE(testsupport::await(wait()));
    EXPECT_TRUE(done);
    EXPECT_EQ(ClaudeClient(QStringLiteral("k")).base, QUrl(QStringLiteral("https://api.anthropic.com")));
}

TEST_F(ClaudeClientTest, AnAnswerPastItsLimitIsDroppedBeforeItIsHeld) {
    // Answers without a length that run on for 96 MB; one that announces a
    // terabyte; and answers of exactly the limit and one byte more.
    const std::int64_t endless = std::int64_t(96) << 20;
    // Server threads add to this counter while the test reads and resets it, hence the atomic; the
    // shared pointer keeps it alive for the handlers stored in the fake.
    const auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    fake.stream("GET /results/endless", testsupport::endlessBody(sent, endless, ' '));
    fake.stream(messages, testsupport::endlessBody(sent, endless, ' '));
    // The terabyte comes a byte at a time: an answer refused on its length
    // fails at once, where one read would stall.
    fake.stream("GET /v1/messages/batches/announced",
                testsupport::trickleBody(' ', std::chrono::seconds(30), std::size_t(1) << 40));
    // A JSON object padded with spaces to `size` bytes, sent with its length
    // or without, as a type the server sends as it is (not compressed).
    const auto padded = [](qint64 size) { return std::string(std::size_t(size - 2), ' ').insert(0, "{") + "}"; };
    // The body is built once, when the route is set up. Padded or not it is a valid object, so at
    // exactly the limit the reply parses with defaults and the results file holds one line that is
    // skipped: neither is a failure.
    const auto announced = [&](qint64 size) {
        return [body = padded(size)](const httplib::Request&, httplib::Response& reply) {
            reply.set_content(body, "application/octet-stream");
        };
    };
    // With no length to judge by, the client has to count the bytes as they come, so the bodies
    // one byte over the limit test that count.
    const auto unannounced = [&](qint64 size) {
        return testsupport::steadyBody(padded(size), 65536, std::chrono::milliseconds(0));
    };
    fake.stream("GET /v1/messages/batches/whole", announced(ClaudeClient::replyBytesMax));
    fake.stream("GET /v1/messages/batches/over", unannounced(ClaudeClient::replyBytesMax + 1));
    fake.stream("GET /results/whole", announced(ClaudeClient::resultsBytesMax));
    fake.stream("GET /results/over", unannounced(ClaudeClient::resultsBytesMax + 1));
    const ClaudeClient client = fake.client();
    // A copy, so the stricter floor applies to the announced terabyte alone and the big bodies
    // keep the default one.
    ClaudeClient impatient = client;
    // Short enough that a read of the trickle fails soon, long enough that
    // a busy machine still checks the announced length first.
    impatient.floor = {1024, std::chrono::seconds(3)};
    const auto results = [&](const char* path) {
        ClaudeClient::BatchStatus status;
        status.resultsURL = fake.url(QString::fromLatin1(path));
        return client.batchResults(status);
    };
    const QString replyTooLarge =
        QStringLiteral("The vision service's answer was too large: Kestova stopped reading it past 4 MB.");
    const QString resultsTooLarge =
        QStringLiteral("The vision service's answer was too large: Kestova stopped reading it past 32 MB.");

    // The calls are wrapped in functions so that each request starts inside the loop, after the
    // counter is reset and the snapshot taken. No failure text means that the answer was accepted.
    const struct {
        const char* what;
        std::function<std::optional<QString>()> call;
        std::optional<QString> failure;
    } cases[] = {
        {"an endless reply", [&] { return failureOf(client.message({})); }, replyTooLarge},
        {"an endless results file", [&] { return failureOf(results("/results/endless")); }, resultsTooLarge},
        {"an announced terabyte", [&] { return failureOf(impatient.batchStatus(QStringLiteral("announced"))); },
         replyTooLarge},
        {"a reply of the limit", [&] { return failureOf(client.batchStatus(QStringLiteral("whole"))); }, std::nullopt},
        {"a reply one byte over", [&] { return failureOf(client.batchStatus(QStringLiteral("over"))); }, replyTooLarge},
        {"results of the limit", [&] { return failureOf(results("/results/whole")); }, std::nullopt},
        {"results one byte over", [&] { return failureOf(results("/results/over")); }, resultsTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *sent = 0;
        const std::size_t before = fake.seen().size();
        EXPECT_EQ(c.call(), c.failure);
        // 64 MB lies between the larger limit of 32 MB and the 96 MB on offer, which leaves room
        // for data already in buffers. Bodies that don't use the counter leave it at 0.
        EXPECT_LT(sent->load(), std::int64_t(64) << 20) << "the download stopped";
        EXPECT_EQ(fake.seen().size(), before + 1) << "a reply too large is not asked for again";
    }
    EXPECT_THAT(fake.waits, IsEmpty());
    try {
        testsupport::await(client.message({}));
        ADD_FAILURE() << "no failure";
    } catch (const ClaudeClient::TransportFailure& failure) {
        // The kind sets this apart from a timeout or a refused connection, which a message does
        // try again.
        EXPECT_EQ(failure.kind(), ClaudeClient::TransportFailure::Kind::other);
    }
}

TEST_F(ClaudeClientTest, AnAnswerThatTricklesIsCutOffAndASlowSteadyOneIsTaken) {
    fake.stream("GET /results/trickles", testsupport::trickleBody());
    fake.stream(messages, testsupport::trickleBody());
    // 768 kB of spaces and then the object, in 8 kB pieces every 25 ms:
    // far above the floor, over more than two windows.
    const std::string steady = std::string(std::size_t(768) << 10, ' ') + R"({"ok":true})";
    // 768 kB in 8 kB pieces makes 96 pieces, about 2.4 seconds at 25 ms each. A window of one
    // second then gets some 320 kB, against the 1 kB required. Spaces before the object are valid
    // JSON.
    fake.stream("GET /v1/messages/batches/steady", testsupport::steadyBody(steady, 8192, std::chrono::milliseconds(25)));
    ClaudeClient client = fake.client();
    // The floor is a number of bytes and the time in which they must arrive. Both return in the
    // sentence below, 1024 as 1 KB and 300 ms as 0.3 seconds.
    client.floor = {1024, std::chrono::milliseconds(300)};

    ClaudeClient::BatchStatus status;
    status.resultsURL = fake.url(QStringLiteral("/results/trickles"));
    try {
        testsupport::await(client.batchResults(status));
        ADD_FAILURE() << "a trickling results file was taken";
    } catch (const ClaudeClient::TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), ClaudeClient::TransportFailure::Kind::timedOut);
        EXPECT_EQ(failure.description(),
                  QStringLiteral("The vision service's answer stalled: fewer than 1 KB came in 0.3 seconds."));
    }
    // A stalled message is passing trouble, tried again like a timeout.
    client.maxRetries = 1;
    // One retry is allowed, so the route is read twice and the stall of the second try is
    // reported, with a single wait between them.
    EXPECT_EQ(failureOf(client.message({})),
              QStringLiteral("The vision service's answer stalled: fewer than 1 KB came in 0.3 seconds."));
    EXPECT_THAT(fake.waits, ElementsAre(2.0));

    client.floor = {1024, std::chrono::milliseconds(1000)};
    // The object has no id, so an empty one is the expected default; what counts is that the slow
    // body was read to its end.
    EXPECT_EQ(testsupport::await(client.batchStatus(QStringLiteral("steady"))).id, QString());
    EXPECT_EQ(fake.seen().back().route, "GET /v1/messages/batches/steady");
}

TEST_F(ClaudeClientTest, AGoodStatusWhoseBodyBreaksOffIsNoAnswer) {
    // Promises 1000 bytes of an object, sends ten, then hangs up.
    fake.stream("GET /v1/messages/batches/cut", [](const httplib::Request&, httplib::Response& reply) {
        // The provider is called again with the new offset after the ten bytes are written.
        // Returning false then aborts the transfer, so the connection closes 990 bytes short of
        // the announced length.
        reply.set_content_provider(1000, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write(R"({"id":"b1")", 10);
                return true;
            }
            return false;
        });
    });
    // The status 200 has already arrived when the body breaks off. The client must report the lost
    // connection and not try to parse the fragment: a JSON failure would not match this catch and
    // would fail the test.
    try {
        testsupport::await(fake.client().batchStatus(QStringLiteral("cut")));
        ADD_FAILURE() << "a cut body was read as the answer";
    } catch (const ClaudeClient::TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), ClaudeClient::TransportFailure::Kind::connectionLost) << failure.description().toStdString();
    }
}

} // namespace

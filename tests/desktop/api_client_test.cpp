/*
 * Checks ApiClient against a FakeAnswersServer that is started once for the whole class and shared
 * by every row. The get rows map each answer shape to an ApiResult: a bare array is wrapped into
 * the ok/data/error envelope, an object passes through, and HTTP errors and transport failures
 * become error texts. The post rows read back what the server recorded for the last /echo request.
 */
#include <QTest>
#include <memory>

#include "client/api_client.h"

#include "desktop_test_support.h"
#include "fake_answers_server.h"

using namespace tarnel;

// The client against a small server that answers every shape the backend or a stranger might.
class ApiClientTest : public QObject {
  Q_OBJECT
 private:
  std::unique_ptr<testing::FakeAnswersServer> server_;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

 private slots:
  void initTestCase() {
    server_ = std::make_unique<testing::FakeAnswersServer>();
    // This rejects a failed bind before any row runs against it.
    QVERIFY(server_->port() > 0);
  }
  void cleanupTestCase() { server_.reset(); }

  void get_turnsEveryAnswerIntoAResult_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("doc");
    QTest::newRow("array is wrapped") << "/array" << true << R"({"ok":true,"data":[1,2],"error":null})";
    // The object has no ok member, so ok() is false even though the body comes back unchanged,
    // extra key included.
    QTest::newRow("object passes unchanged, even without ok") << "/object" << false << R"({"data":7,"extra":"kept"})";
    QTest::newRow("status 400 quotes the body")
        << "/manager_error" << false << "{\"ok\":false,\"data\":null,\"error\":\"HTTP 400: {\\\"detail\\\":\\\"no local model file\\\"}\"}";
    QTest::newRow("unknown route") << "/missing" << false << "";
  }
  void get_turnsEveryAnswerIntoAResult() {
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QString, doc);
    // The base ends with a slash and every path starts with one, so this also covers joining the
    // two. A timeout of 4 leaves every route here enough time.
    const ApiResult result = ApiClient(base() + "/").get(path.toStdString(), 4);
    QCOMPARE(result.ok(), ok);
    // An empty doc marks the unknown-route row, where only the 404 prefix of the error is checked.
    if (!doc.isEmpty()) QCOMPARE(QString::fromStdString(result.doc().dump()), doc);
    else QVERIFY(result.error().startsWith("HTTP 404: "));
  }

  void get_failuresOnTheWay_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error_start");
    // A free port has nothing listening on it, so the connection is refused.
    QTest::newRow("refused connection") << QString("http://127.0.0.1:%1").arg(tarnel::free_loopback_port()) << "/x"
                                        << "Failed to establish a new connection";
    QTest::newRow("body that is not JSON") << "" << "/text" << "invalid JSON";
    QTest::newRow("time-out") << "" << "/slow" << "Request timed out";
  }
  void get_failuresOnTheWay() {
    QFETCH(QString, url);
    QFETCH(QString, path);
    QFETCH(QString, error_start);
    // A timeout of 1 must stay below the 2.5-second sleep of /slow for the time-out row to fail.
    // An empty url selects the fake server.
    const ApiResult result = ApiClient(url.isEmpty() ? base() : url.toStdString()).get(path.toStdString(), 1);
    QVERIFY(!result.ok());
    QVERIFY(result.data().is_null());
    QVERIFY2(result.error().startsWith(error_start), qPrintable(result.error()));
  }

  void post_sendsJsonWithItsContentType_data() {
    QTest::addColumn<bool>("has_payload");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("sent");
    // With no payload the client still sends an empty JSON object as the body.
    QTest::newRow("absent payload") << false << "" << "{}";
    QTest::newRow("empty object") << true << "{}" << "{}";
    QTest::newRow("payload with Chinese") << true << R"({"name":"备份"})" << R"({"name":"备份"})";
  }
  void post_sendsJsonWithItsContentType() {
    QFETCH(bool, has_payload);
    QFETCH(QString, payload);
    QFETCH(QString, sent);
    const auto body = has_payload ? std::optional<Json>(Json::parse(payload.toStdString())) : std::nullopt;
    QVERIFY(ApiClient(base()).post("/echo", body).ok());
    // The server records these while the post runs, so after the call they describe this row's
    // request.
    QCOMPARE(QString::fromStdString(server_->last_content_type()), QStringLiteral("application/json"));
    QCOMPARE(QString::fromStdString(server_->last_body()), sent);
  }
};

QTEST_GUILESS_MAIN(ApiClientTest)
#include "api_client_test.moc"

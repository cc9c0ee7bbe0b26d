/*
 * Pins the texts the desktop window shows at start-up. The _friendly_error rows map raw error
 * texts to user messages in rule order, so a text that matches two rules shows the earlier one.
 * The boot_failure_label rows cap its detail at 120 characters, and the machine_grade rows map
 * total memory to low, mid or high. The _trim_lines rows keep the last lines of a text.
 */
#include <QTest>

#include "window/startup_text.h"
#include "window/tarnel_desktop.h"

using namespace tarnel;

class StartupTextTest : public QObject {
  Q_OBJECT
 private slots:
  void friendlyError_firstMatchingRuleWins_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    // Every row whose text means the local service is not reachable expects this message: not
    // ready, refused connection and the Windows refusal.
    const QString not_running =
        QStringLiteral("本地服务未启动或启动失败。请关闭后重新打开 Tarnel；若仍失败，请反馈 logs/app.log。");
    QTest::newRow("runtime missing, no .exe on this platform")
        << "llama-server not found: tools/llama-server"
        << QStringLiteral("缺少本地模型运行组件：tools/llama-server。请先放入该文件后再启动模型。");
    // The text also starts with HTTP 400, yet the model-file rule is checked first and wins.
    QTest::newRow("model rule beats the http rule")
        << R"(HTTP 400: {"detail":"no local model file"})"
        << QStringLiteral("未检测到本地模型文件。请先在模型页点击“下载一键安装”。");
    QTest::newRow("download url") << "Download URL must start with http/https"
                                  << QStringLiteral("下载链接格式不正确，请使用 http/https 直链。");
    QTest::newRow("model file") << R"(HTTP 400: {"detail":"model file not found"})"
                                << QStringLiteral("模型文件不存在，可能未下载完成。请重新下载或重试。");
    // The spaces and newline around the text are stripped before it is quoted in the network
    // message.
    QTest::newRow("http 502 keeps the text, stripped")
        << "  HTTP 502: Bad Gateway \n" << QStringLiteral("网络请求失败：HTTP 502: Bad Gateway。请检查网络/代理后重试。");
    QTest::newRow("http 404") << R"(HTTP 404: {"detail":"Not Found"})"
                              << QStringLiteral("网络请求失败：HTTP 404: {\"detail\":\"Not Found\"}。请检查网络/代理后重试。");
    QTest::newRow("not ready") << QStringLiteral("backend_unreachable: 本地服务尚未就绪，请稍后重试") << not_running;
    QTest::newRow("refused connection")
        << "Failed to establish a new connection: Couldn't connect to server" << not_running;
    QTest::newRow("windows refusal") << "[WinError 10061] refused" << not_running;
    QTest::newRow("start exception") << "backend_start_exception: bind failed"
                                     << QStringLiteral("本地服务启动异常：backend_start_exception: bind failed");
    // The port in the raw text does not appear in the message.
    QTest::newRow("start timeout") << "backend_start_timeout: 127.0.0.1:8765"
                                   << QStringLiteral("本地服务启动超时，请稍后重试；若持续失败，请反馈 logs/app.log。");
    QTest::newRow("anything else, stripped") << QStringLiteral("  请先选择任务 ") << QStringLiteral("请先选择任务");
    // Only texts that name HTTP take the network rule, so this one passes through unchanged.
    QTest::newRow("a status text without the word http") << "status 500" << "status 500";
  }
  void friendlyError_firstMatchingRuleWins() {
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QCOMPARE(TarnelDesktop::_friendly_error(raw), shown);
  }

  void bootFailureLabel_limitsTheDetail_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("label");
    QTest::newRow("empty") << "" << QStringLiteral("本地服务：启动失败（可重试）");
    // Text of whitespace only counts as empty and gives the label with no detail.
    QTest::newRow("blank") << "  \n" << QStringLiteral("本地服务：启动失败（可重试）");
    // Exactly 120 characters are kept whole, so the limit includes 120 itself.
    QTest::newRow("exactly 120") << QString(120, 'x') << QStringLiteral("本地服务：启动失败（%1）").arg(QString(120, 'x'));
    QTest::newRow("150 characters")
        << QString(150, QChar(0x5931)) << QStringLiteral("本地服务：启动失败（%1...）").arg(QString(120, QChar(0x5931)));
  }
  void bootFailureLabel_limitsTheDetail() {
    QFETCH(QString, error);
    QFETCH(QString, label);
    QCOMPARE(boot_failure_label(error), label);
  }

  void machineGrade_followsTotalMemory_data() {
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("grade");
    const qulonglong gib = 1ULL << 30;
    QTest::newRow("4 GiB") << 4 * gib << true << "low";
    // Up to and including 8 GiB is low, above that up to and including 16 GiB is mid, and 32 GiB
    // is high. The boundary rows pin each comparison.
    QTest::newRow("exactly 8 GiB") << 8 * gib << true << "low";
    QTest::newRow("one byte over 8 GiB") << 8 * gib + 1 << true << "mid";
    QTest::newRow("12 GiB") << 12 * gib << true << "mid";
    QTest::newRow("exactly 16 GiB") << 16 * gib << true << "mid";
    QTest::newRow("32 GiB") << 32 * gib << true << "high";
    // An unknown total, passed as nullopt, grades as mid, not low.
    QTest::newRow("query failed") << 0ULL << false << "mid";
  }
  void machineGrade_followsTotalMemory() {
    QFETCH(qulonglong, bytes);
    QFETCH(bool, known);
    QFETCH(QString, grade);
    QCOMPARE(machine_grade(known ? std::optional<std::uint64_t>(bytes) : std::nullopt), grade);
  }

  void trimLines_keepsTheLastLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("trimmed");
    // Text within the limit comes back as is, with its CRLF breaks and final break.
    QTest::newRow("short text unchanged, line breaks included") << "a\r\nb\r\n" << 3 << "a\r\nb\r\n";
    QTest::newRow("exactly the limit") << "a\nb\nc" << 3 << "a\nb\nc";
    // CR, LF and CRLF each end a line, giving a, b, c and d, and the last two are joined with LF.
    QTest::newRow("cut and joined with LF") << "a\r\nb\rc\nd" << 2 << "c\nd";
    // Three lines against a limit of 2 keep b and c. The final break ends c instead of starting an
    // empty line, and it is not kept in the result.
    QTest::newRow("a final line break ends the last line") << "a\nb\nc\n" << 2 << "b\nc";
    QTest::newRow("a final line break within the limit") << "a\nb\n" << 2 << "a\nb\n";
    QTest::newRow("empty") << "" << 1 << "";
  }
  void trimLines_keepsTheLastLines() {
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, trimmed);
    // max is the number of lines kept from the end of the text.
    QCOMPARE(TarnelDesktop::_trim_lines(text, max), trimmed);
  }
};

QTEST_GUILESS_MAIN(StartupTextTest)
#include "startup_text_test.moc"

/*
 * Drives BackendBootstrap::_try_start_backend with a starter lambda instead of a real start, to
 * pin its failure texts and its single start. A throwing starter gives backend_start_exception. A
 * starter that starts nothing leaves the port silent, which gives backend_start_timeout. When an
 * app log exists, its tail is added to the text. A real start_backend_thread then shows that a
 * second attempt reuses the backend that is already running.
 */
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "core/workspace.h"
#include "window/backend_bootstrap.h"

#include "desktop_test_support.h"

using namespace tarnel;

// The start-up job's failure texts, which the window shows and the user reports.
class BackendBootstrapTest : public QObject {
  Q_OBJECT
 private slots:
  void tryStart_failureTexts_data() {
    QTest::addColumn<bool>("starter_throws");
    QTest::addColumn<QString>("app_log");  // "" leaves the log missing
    QTest::addColumn<QString>("expected");  // {port} stands for the probed port
    QTest::newRow("exception, no log yet")
        << true << "" << "backend_start_exception: bind failed";
    // Of l1 to l7 and the blank lines, the last six non-empty lines, l2 to l7, remain. They are
    // trimmed of spaces and joined by " || ".
    QTest::newRow("exception with the last six non-empty lines")
        << true << "l1\nl2\n\n  l3  \nl4\nl5\n   \nl6\nl7\n"
        << "backend_start_exception: bind failed | log_tail: l2 || l3 || l4 || l5 || l6 || l7";
    QTest::newRow("port stays silent, no log yet")
        << false << "" << "backend_start_timeout: 127.0.0.1:{port}";
  }
  void tryStart_failureTexts() {
    QFETCH(bool, starter_throws);
    QFETCH(QString, app_log);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const Workspace workspace(root.path().toStdString());
    // Directories are created only when a log is written, so the no-log rows run without a logs
    // directory.
    if (!app_log.isEmpty()) {
      workspace.ensure_dirs();
      std::ofstream(workspace.app_log()) << app_log.toStdString();
    }
    const int port = tarnel::free_loopback_port();
    BackendBootstrap bootstrap("127.0.0.1", port, workspace.root(),
                               [starter_throws](const BackendOptions&) -> std::unique_ptr<BackendThread> {
                                 if (starter_throws) throw std::runtime_error("bind failed");
                                 // A null thread means nothing was started, so every probe of the
                                 // port fails and the attempt ends in the timeout text.
                                 return nullptr;  // starts nothing: the probes all fail
                               });
    const ApiResult result = bootstrap._try_start_backend();
    QVERIFY(!result.ok());
    QVERIFY(result.data().is_null());
    // Only the {port} placeholder is replaced, so every other character of the text must match
    // exactly.
    QCOMPARE(result.error(), QString(expected).replace("{port}", QString::number(port)));
  }

  void tryStart_startsOnceAndAnswersReachable() {
    QTemporaryDir root;
    const int port = tarnel::free_loopback_port();
    int starts = 0;
    BackendBootstrap bootstrap("127.0.0.1", port, root.path().toStdString(), [&starts](const BackendOptions& o) {
      ++starts;
      return start_backend_thread(o);
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
      const ApiResult result = bootstrap._try_start_backend();
      QVERIFY2(result.ok(), qPrintable(result.error()));
      // The whole envelope is compared as dumped text, so its member order and each field's form
      // are pinned.
      QCOMPARE(QString::fromStdString(result.doc().dump()), R"({"ok":true,"data":{"reachable":true},"error":""})");
    }
    QCOMPARE(starts, 1);  // the second attempt found the port answering
    bootstrap.shutdown();
    // After shutdown the port must stop answering.
    QVERIFY(!bootstrap._backend_reachable());
  }
};

QTEST_GUILESS_MAIN(BackendBootstrapTest)
#include "backend_bootstrap_test.moc"

/*
 * Tests the window built with offline options, where the in-process backend start refuses at once.
 * This covers behaviour before readiness, startup-failure labels, routing of job results by key,
 * text trimming, page switching, assets, the task lamp and fixed layout. Each slot gets a fresh
 * window from `init`, and `cleanup` destroys it and then drains the global thread pool. A few
 * slots build extra windows, some with live options, to check assets, closing and backend
 * shutdown.
 */
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QThreadPool>

#include "pages/home_page.h"
#include "pages/status_lamp.h"
#include "window/backend_bootstrap.h"
#include "window/tarnel_desktop.h"

#include "desktop_test_support.h"

using namespace tarnel;

// The window without a backend: navigation, dispatch, and everything that must work before the
// backend answers.
class WindowTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir root_;
  std::unique_ptr<TarnelDesktop> window_;
  // Collects presented error messages instead of showing them. `init` clears it for every slot.
  QStringList shown_;

 private slots:
  // A new window per slot, so each slot sees startup from the beginning.
  void init() {
    shown_.clear();
    window_ = std::make_unique<TarnelDesktop>(testing::offline_options(root_));
    window_->set_error_presenter([this](const QString& message) { shown_ << message; });
  }
  // Destroys the window before draining the pool, so no worker result arrives for a slot that has
  // ended.
  void cleanup() {
    window_.reset();
    QThreadPool::globalInstance()->waitForDone();
  }

  // Before readiness the one-shot handler runs synchronously with null data and a fixed
  // `backend_unreachable` error, and nothing goes in flight. The pending count is compared with
  // its earlier value because the start-up job holds a handler of its own.
  void oneShot_beforeReadiness_callsHandlerAtOnceWithFixedText() {
    QVERIFY(!window_->backend_ready());
    const auto pending_before = window_->jobs().pending_one_shots();  // the start-up job's own handler
    bool called = false;
    QString error;
    window_->_submit_one_shot("run_selected_task", "POST", "/api/tasks/x/run", std::nullopt, 8,
                              [&](const ApiResult& r) {
                                called = true;
                                QVERIFY(!r.ok());
                                QVERIFY(r.data().is_null());
                                error = r.error();
                              });
    QVERIFY(called);
    QCOMPARE(error, QStringLiteral("backend_unreachable: 本地服务尚未就绪，请稍后重试"));
    QCOMPARE(window_->_friendly_error(error),
             QStringLiteral("本地服务未启动或启动失败。请关闭后重新打开 Tarnel；若仍失败，请反馈 logs/app.log。"));
    QVERIFY(window_->jobs().inflight_keys().isEmpty());
    QCOMPARE(window_->jobs().pending_one_shots(), pending_before);
  }

  // Neither polling entry point submits a job while the backend is not ready.
  void polls_beforeReadiness_submitNothing() {
    window_->refresh_all();
    window_->request_im_config();
    QVERIFY(window_->jobs().inflight_keys().isEmpty());
  }

  // Once the refused start ends, the error is kept and its start appears in the label, with the
  // bar at 0 and still visible. A later one-shot starts a new attempt, which clears the error and
  // resets the label.
  void startupFailure_showsLabelAndZeroBar() {
    // The in-process start refuses at once in this fixture.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->backend_starting(), 5000);
    QVERIFY(!window_->backend_ready());
    QVERIFY(window_->backend_boot_error().startsWith("backend_start_exception: refused in this test"));
    QVERIFY(window_->boot_status_label->text().startsWith(QStringLiteral("本地服务：启动失败（backend_start_exception")));
    QCOMPARE(window_->boot_progress->value(), 0);
    QVERIFY(!window_->boot_progress->isHidden());
    QVERIFY(!window_->bootstrap().owns_backend());

    // A later one-shot begins a new attempt.
    window_->_submit_one_shot("stop_selected_run", "POST", "/api/runs/x/stop");
    QVERIFY(window_->backend_starting());
    QCOMPARE(window_->boot_status_label->text(), QStringLiteral("启动中：正在拉起本地服务..."));
    QVERIFY(window_->backend_boot_error().isEmpty());
  }

  // An empty error gives the generic retryable label. A 150-character error is cut to its first
  // 120 characters followed by `...`.
  void afterBootstrap_failureLabel_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("label");
    QTest::newRow("empty error") << "" << QStringLiteral("本地服务：启动失败（可重试）");
    QTest::newRow("150 characters") << QString(150, 'e')
                                    << QStringLiteral("本地服务：启动失败（%1...）").arg(QString(120, 'e'));
  }
  // Waits for the fixture's own start attempt to end, so its result cannot overwrite the label set
  // here.
  void afterBootstrap_failureLabel() {
    QFETCH(QString, error);
    QFETCH(QString, label);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->backend_starting(), 5000);
    window_->_after_bootstrap_backend(ApiResult::failure(error.toStdString()));
    QCOMPARE(window_->boot_status_label->text(), label);
    QCOMPARE(window_->boot_progress->value(), 0);
  }

  // A success with `reachable` true marks the window ready, sets the bar to 100 and sends the
  // first polls at once. The bar is hidden within 3 s, not immediately.
  void afterBootstrap_success_marksReadyAndHidesBarLater() {
    QTRY_VERIFY_WITH_TIMEOUT(!window_->backend_starting(), 5000);
    window_->_after_bootstrap_backend(ApiResult::success(Json{{"reachable", true}}, true));
    QVERIFY(window_->backend_ready());
    QCOMPARE(window_->boot_status_label->text(), QStringLiteral("本地服务：已连接"));
    QCOMPARE(window_->boot_progress->value(), 100);
    // The first polls went out at once (they fail: nothing listens).
    QVERIFY(window_->jobs().is_inflight("poll_tasks") || window_->jobs().is_inflight("poll_runs"));
    QTRY_VERIFY_WITH_TIMEOUT(window_->boot_progress->isHidden(), 3000);
  }

  // An ok result is not enough: with `reachable` false the label is the same as for an empty
  // error, and the window stays not ready.
  void afterBootstrap_okWithoutReachable_isAFailure() {
    QTRY_VERIFY_WITH_TIMEOUT(!window_->backend_starting(), 5000);
    window_->_after_bootstrap_backend(ApiResult::success(Json{{"reachable", false}}, true));
    QVERIFY(!window_->backend_ready());
    QCOMPARE(window_->boot_status_label->text(), QStringLiteral("本地服务：启动失败（可重试）"));
  }

  // A one-shot key's handler is used once and then removed, so a second result under that key is
  // dropped. A key handler stays in place, and results for unknown keys go nowhere. The pending
  // count ends at 0.
  void dispatch_routesByKeyAndDropsUnknownKeys() {
    JobDispatcher& jobs = window_->jobs();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->backend_starting(), 5000);
    QStringList seen;
    jobs.set_key_handler("poll_skills", [&](const ApiResult& r) { seen << "poll:" + r.error(); });
    const QString key = jobs.make_one_shot_key("poll_skills");
    jobs.set_one_shot_handler(key, [&](const ApiResult& r) { seen << "one-shot:" + r.error(); });

    window_->_on_worker_result(key, ApiResult::failure("a"));
    window_->_on_worker_result(key, ApiResult::failure("again"));  // handler already used: dropped
    window_->_on_worker_result("poll_skills", ApiResult::failure("b"));
    window_->_on_worker_result("nobody_1", ApiResult::failure("c"));
    QCOMPARE(seen, (QStringList{"one-shot:a", "poll:b"}));
    QCOMPARE(jobs.pending_one_shots(), 0);
  }

  // While a keyed job is in flight, `submit_http` returns false for the same key. Once the result
  // arrives the key is free and can be submitted again. Nothing listens, so each answer is a
  // connection error.
  void keyedJob_inFlight_skipsRepeatsUntilItsResultArrives() {
    JobDispatcher& jobs = window_->jobs();
    int answers = 0;
    jobs.set_key_handler("poll_tasks", [&](const ApiResult& r) {
      ++answers;
      QVERIFY(r.error().startsWith("Failed to establish a new connection"));  // nothing listens
    });
    QVERIFY(jobs.submit_http("poll_tasks", "GET", "/api/tasks", std::nullopt, 4, true));
    QVERIFY(!jobs.submit_http("poll_tasks", "GET", "/api/tasks", std::nullopt, 4, true));
    QVERIFY(jobs.is_inflight("poll_tasks"));
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 5000);
    QVERIFY(!jobs.is_inflight("poll_tasks"));
    QVERIFY(jobs.submit_http("poll_tasks", "GET", "/api/tasks", std::nullopt, 4, true));
    QTRY_COMPARE_WITH_TIMEOUT(answers, 2, 5000);
  }

  void setTextLimited_rewritesOnlyChangedText() {
    QTextEdit view;
    QString text;
    for (int i = 1; i <= 120; ++i) text += QString("line %1\n").arg(i);
    window_->_set_text_limited(&view, text);
    QCOMPARE(view.toPlainText().split('\n').size(), 100);
    QVERIFY(view.toPlainText().startsWith("line 21\n"));

    QTextCursor cursor = view.textCursor();
    cursor.setPosition(3);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    window_->_set_text_limited(&view, text);  // same text: the user's selection stays
    QCOMPARE(view.textCursor().selectedText(), QStringLiteral("e 21"));

    window_->_set_text_limited(&view, "a\nb\nc", 2);
    QCOMPARE(view.toPlainText(), QStringLiteral("b\nc"));
  }

  // 1000 keys made in a tight loop must all differ and match `tag_` followed by digits.
  void oneShotKeys_areUniqueWithinOneClockTick() {
    QSet<QString> keys;
    for (int i = 0; i < 1000; ++i) keys.insert(window_->jobs().make_one_shot_key("tag"));
    QCOMPARE(keys.size(), 1000);
    for (const QString& key : keys) QVERIFY(QRegularExpression("^tag_[0-9]+$").match(key).hasMatch());
  }

  // An exception thrown inside a function job becomes a failed result carrying its message,
  // delivered later rather than during the submit call.
  void funcJob_exceptionBecomesFailedResult() {
    QString error;
    bool called = false;
    window_->_submit_func_one_shot(
        "check", []() -> ApiResult { throw std::runtime_error("boom"); },
        [&](const ApiResult& r) {
          called = true;
          QVERIFY(!r.ok());
          error = r.error();
        });
    QTRY_VERIFY_WITH_TIMEOUT(called, 5000);
    QCOMPARE(error, QStringLiteral("boom"));
  }

  // An unknown key shows the home page (index 0) but with a visible title and no checked button.
  // Home itself hides the title.
  void switchPage_titlesButtonsAndUnknownKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("title_visible");
    QTest::addColumn<QString>("checked");  // the one checked button, "" for none
    QTest::newRow("home") << "home" << 0 << "" << false << "bottom:home";
    QTest::newRow("nl") << "nl" << 1 << QStringLiteral("自然语言任务") << true << "bottom:nl";
    QTest::newRow("tasks from the left panel") << "tasks" << 2 << QStringLiteral("任务列表") << true << "left";
    QTest::newRow("model") << "model" << 3 << QStringLiteral("模型管理") << true << "bottom:model";
    QTest::newRow("skills") << "skills" << 4 << QStringLiteral("Skills 管理") << true << "bottom:skills";
    QTest::newRow("im") << "im" << 5 << QStringLiteral("IM 管理") << true << "bottom:im";
    QTest::newRow("settings") << "settings" << 6 << QStringLiteral("设置") << true << "bottom:settings";
    QTest::newRow("unknown key shows home titled Tarnel") << "nowhere" << 0 << "Tarnel" << true << "";
  }
  // Collects every checked navigation button and expects exactly the one named in the row, or
  // none.
  void switchPage_titlesButtonsAndUnknownKeys() {
    QFETCH(QString, key);
    QFETCH(int, index);
    QFETCH(QString, title);
    QFETCH(bool, title_visible);
    QFETCH(QString, checked);
    window_->switch_page("settings");  // start elsewhere so every check is a change
    window_->switch_page(key);
    QCOMPARE(window_->stack->currentIndex(), index);
    QCOMPARE(window_->top_title->text(), title);
    QCOMPARE(!window_->top_title->isHidden(), title_visible);
    QStringList now_checked;
    if (window_->left_task_button->isChecked()) now_checked << "left";
    for (auto it = window_->bottom_nav_buttons.cbegin(); it != window_->bottom_nav_buttons.cend(); ++it) {
      if (it.value()->isChecked()) now_checked << "bottom:" + it.key();
    }
    QCOMPARE(now_checked, checked.isEmpty() ? QStringList() : QStringList{checked});
  }

  // Checks that a button click reaches the page switch. A second click on the shown page's button
  // must not leave it unchecked.
  void navigationButtons_switchPages() {
    window_->bottom_nav_buttons.value("model")->click();
    QCOMPARE(window_->stack->currentIndex(), 3);
    window_->left_task_button->click();
    QCOMPARE(window_->stack->currentIndex(), 2);
    // Clicking the shown page's button again keeps it checked.
    window_->left_task_button->click();
    QVERIFY(window_->left_task_button->isChecked());
  }

  // Offline options give the logo label no pixmap. With the source tree as the resource dir, the
  // label is 180 by 52 and its pixmap fits inside. The icon file holds 4 images.
  void assets_logoShownWhenPresentAndSkippedWhenMissing() {
    const auto* missing = window_->findChild<QLabel*>("leftBrandLogo");
    QVERIFY(missing->pixmap().isNull());

    QTemporaryDir other_root;
    DesktopOptions options = testing::offline_options(other_root);
    options.resource_dir = TARNEL_SOURCE_DIR;
    TarnelDesktop with_assets(options);
    const auto* logo = with_assets.findChild<QLabel*>("leftBrandLogo");
    QVERIFY(!logo->pixmap().isNull());
    QCOMPARE(logo->size(), QSize(180, 52));
    QVERIFY(logo->pixmap().width() <= 180 && logo->pixmap().height() <= 52);

    QImageReader icon(QStringLiteral(TARNEL_SOURCE_DIR "/assets/tarnel_vrell.ico"));
    QCOMPARE(icon.imageCount(), 4);
    QVERIFY(!icon.read().isNull());
  }

  // Closes the window either while the backend is still starting or after it answers.
  void closingWindow_stopsTheBackendItStarted_data() {
    QTest::addColumn<bool>("wait_until_ready");
    QTest::newRow("while starting") << false;
    QTest::newRow("once ready") << true;
  }
  // The window is destroyed at the end of the inner scope. After the pool drains, nothing may
  // answer on its port within 200 ms.
  void closingWindow_stopsTheBackendItStarted() {
    QFETCH(bool, wait_until_ready);
    QTemporaryDir live_root;
    const DesktopOptions options = testing::live_options(live_root);
    {
      TarnelDesktop live(options);
      if (wait_until_ready) QTRY_VERIFY_WITH_TIMEOUT(live.backend_ready(), 20000);
    }
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(!tcp_probe(options.api_host, options.api_port, std::chrono::milliseconds(200)));
  }

  // The lamp stays at its initial text after a failed result. A success counts entries whose
  // status is `running`: 2 of these 4, since the empty object has no status. The lamp is on even
  // when the count is 0.
  void taskLamp_followsSuccessfulRunPollsOnly() {
    StatusLamp* lamp = window_->page_home->lamp_task;
    QCOMPARE(lamp->value_text(), QStringLiteral("未知"));
    QVERIFY(!lamp->is_on());
    window_->page_home->update_task_lamp(ApiResult::failure("HTTP 500: x"));
    QCOMPARE(lamp->value_text(), QStringLiteral("未知"));
    const Json runs = Json::array({{{"status", "running"}}, {{"status", "success"}}, {{"status", "running"}}, {}});
    window_->page_home->update_task_lamp(ApiResult::success(runs));
    QCOMPARE(lamp->value_text(), QStringLiteral("运行中 2"));
    QVERIFY(lamp->is_on());
    window_->page_home->update_task_lamp(ApiResult::success(Json::array()));
    QCOMPARE(lamp->value_text(), QStringLiteral("运行中 0"));
    QVERIFY(lamp->is_on());
  }

  // Fixed title, version, widths and the order of the bottom navigation buttons.
  void layout_matchesTheDescribedWindow() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Tarnel 岚舟"));
    QCOMPARE(window_->version_label->text(), QStringLiteral("v0.1.2"));
    QCOMPARE(window_->boot_progress->width(), 260);
    const auto* left = window_->findChild<QWidget*>("leftPanel");
    QVERIFY(left);
    QCOMPARE(left->width(), 290);
    QStringList texts;
    for (auto* button : window_->findChild<QWidget*>("bottomNav")->findChildren<QPushButton*>()) texts << button->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("首页"), QStringLiteral("自然语言任务"), QStringLiteral("模型管理"),
                                 QStringLiteral("Skills 管理"), QStringLiteral("IM 管理"), QStringLiteral("设置")}));
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"

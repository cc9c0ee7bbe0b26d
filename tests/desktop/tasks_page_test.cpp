/*
 * Runs the tasks page inside a real window that starts its own backend, sharing one window, one
 * API client and the captured error list across all test slots. Tests create tasks and runs over
 * HTTP and wait for the page's polls to list them, or feed results straight into the page's
 * handlers. Errors reach `shown_` through the window's error presenter instead of a dialog, and
 * `init` empties it before each slot. Some slots rely on earlier ones, such as a run still being
 * selected in the run list.
 */
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>

#include "client/api_client.h"
#include "core/json_file.h"
#include "core/workspace.h"
#include "pages/tasks_page.h"
#include "window/backend_bootstrap.h"
#include "window/tarnel_desktop.h"

#include "desktop_test_support.h"

using namespace tarnel;

// The tasks page in the real window against a real backend started by the window itself.
class TasksPageTest : public QObject {
  Q_OBJECT
 private:
  // Holds the workspace the window and its backend use, and lives as long as the whole test case.
  QTemporaryDir root_;
  DesktopOptions options_;
  std::unique_ptr<TarnelDesktop> window_;
  std::unique_ptr<ApiClient> api_;
  // Messages the window would have shown the user, in order. Each slot starts with an empty list,
  // so a slot can compare the whole list.
  QStringList shown_;

  TasksPage& page() { return *window_->page_tasks; }

  // Returns the new task's id, or an empty string when the post fails or the answer has no id.
  // Callers check the result with `empty()`.
  std::string create_task(const std::string& name, const Json& steps) {
    const ApiResult created = api_->post("/api/tasks", Json{{"name", name}, {"steps", steps}});
    return created.ok() ? created.data().value("id", "") : "";
  }
  std::string start_run(const std::string& task_id) {
    const ApiResult run = api_->post("/api/tasks/" + task_id + "/run");
    return run.ok() ? run.data().value("id", "") : "";
  }
  // Linear search by the id kept under `Qt::UserRole`. It returns -1 when the id is absent, which
  // the waits treat as not listed yet.
  static int row_of(QListWidget* list, const std::string& id) {
    for (int row = 0; row < list->count(); ++row) {
      if (list->item(row)->data(Qt::UserRole).toString().toStdString() == id) return row;
    }
    return -1;
  }
  static QString text_of(QListWidget* list, const std::string& id) {
    const int row = row_of(list, id);
    return row < 0 ? QString() : list->item(row)->text();
  }

 private slots:
  // Writes the permission file before the window is built. It waits up to 20 s because the window
  // starts a backend itself, and `owns_backend` confirms it started one rather than finding one
  // already listening.
  void initTestCase() {
    // An empty allow list admits every command, so a test can print many lines at once.
    save_json(Workspace(root_.path().toStdString()).perm_file(),
              Json{{"allow_commands", Json::array()}, {"deny_keywords", Json::array()}});
    options_ = testing::live_options(root_);
    window_ = std::make_unique<TarnelDesktop>(options_);
    window_->set_error_presenter([this](const QString& message) { shown_ << message; });
    QTRY_VERIFY_WITH_TIMEOUT(window_->backend_ready(), 20000);
    QCOMPARE(window_->boot_status_label->text(), QStringLiteral("本地服务：已连接"));
    QVERIFY(window_->bootstrap().owns_backend());
    // Uses the same port as the window's options, so the test and the page talk to one backend.
    api_ = std::make_unique<ApiClient>("http://127.0.0.1:" + std::to_string(options_.api_port));
  }
  // Destroys the window first, then waits for the global pool, so worker jobs finish before the
  // process ends.
  void cleanupTestCase() {
    window_.reset();
    QThreadPool::globalInstance()->waitForDone();
  }
  void init() { shown_.clear(); }

  // Each row pairs the button to click (run or stop) with the one warning expected when nothing is
  // selected.
  void actionsWithoutSelection_warnAndSendNothing_data() {
    QTest::addColumn<bool>("run_button");
    QTest::addColumn<QString>("warning");
    QTest::newRow("run") << true << QStringLiteral("请先选择任务");
    QTest::newRow("stop") << false << QStringLiteral("请先选择运行记录");
  }
  // With no current item, the click must yield exactly one warning and leave no one-shot pending.
  // That shows no request was queued.
  void actionsWithoutSelection_warnAndSendNothing() {
    QFETCH(bool, run_button);
    QFETCH(QString, warning);
    QListWidget* list = run_button ? page().task_list : page().run_list;
    list->setCurrentItem(nullptr);
    (run_button ? page().run_task_button : page().stop_run_button)->click();
    QCOMPARE(shown_, QStringList{warning});
    QCOMPARE(window_->jobs().pending_one_shots(), 0);
  }

  // Starts from home to prove that running a task switches the stack to index 2 and checks the
  // left task button. The 1-second sleep keeps the run in `running` while row 0, the newest, is
  // checked.
  void runSelectedTask_switchesToTasksAndListsTheRunOnTop() {
    const std::string task_id = create_task("备份", Json::array({{{"type", "sleep"}, {"value", 1}}}));
    QVERIFY(!task_id.empty());
    QTRY_VERIFY_WITH_TIMEOUT(row_of(page().task_list, task_id) >= 0, 5000);
    window_->switch_page("home");
    page().task_list->setCurrentRow(row_of(page().task_list, task_id));
    page().run_task_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(window_->stack->currentIndex(), 2, 5000);
    QVERIFY(window_->left_task_button->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(page().run_list->count() > 0 &&
                                 page().run_list->item(0)->text().endsWith(QStringLiteral(" | 备份 | running")),
                             5000);
    QVERIFY(shown_.isEmpty());
  }

  // The 30-second sleep keeps the run alive long enough to stop it. The stopped status may take up
  // to 8 s to show, and the selection must still name the same run after the list is redrawn.
  void stopSelectedRun_endsItAsStopped() {
    const std::string run_id = start_run(create_task("长任务", Json::array({{{"type", "sleep"}, {"value", 30}}})));
    QVERIFY(!run_id.empty());
    window_->switch_page("tasks");
    QTRY_VERIFY_WITH_TIMEOUT(row_of(page().run_list, run_id) >= 0, 5000);
    page().run_list->setCurrentRow(row_of(page().run_list, run_id));
    page().stop_run_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(text_of(page().run_list, run_id).endsWith(" | stopped"), 8000);
    QCOMPARE(page().selected_run_id().toStdString(), run_id);  // kept across the redraw
    QVERIFY(shown_.isEmpty());
  }

  void stopUnknownRun_showsTheBackendAnswer() {
    // The item carries an id the backend does not know. The backend's HTTP 400 answer reaches the
    // presenter behind two fixed prefixes.
    auto* ghost = new QListWidgetItem("run_00000000 | x | running", page().run_list);
    ghost->setData(Qt::UserRole, "run_00000000");
    page().run_list->setCurrentItem(ghost);
    page().stop_run_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown_.size(), 1, 5000);
    QVERIFY2(shown_[0].startsWith(QStringLiteral("网络请求失败：停止运行失败：HTTP 400: ")), qPrintable(shown_[0]));
    QVERIFY(shown_[0].contains("run not found"));
    page().run_digest.clear();  // the next poll removes the made-up item
  }

  // Feeding the same task list again must keep the very same item pointer, so the list was not
  // redrawn. A new task lands at row 0 and the selection is found again by id, while a failed
  // result changes nothing.
  void unchangedDigest_keepsListAndSelection() {
    const std::string first = create_task("甲", Json::array());
    const std::string second = create_task("乙", Json::array());
    QTRY_VERIFY_WITH_TIMEOUT(row_of(page().task_list, first) >= 0 && row_of(page().task_list, second) >= 0, 5000);
    page().task_list->setCurrentRow(row_of(page().task_list, first));
    QListWidgetItem* selected = page().task_list->currentItem();

    const ApiResult same = api_->get("/api/tasks");
    page()._handle_tasks_result(same);
    QCOMPARE(page().task_list->currentItem(), selected);  // not redrawn

    const std::string third = create_task("丙", Json::array());
    page()._handle_tasks_result(api_->get("/api/tasks"));
    QCOMPARE(page().task_list->item(0)->data(Qt::UserRole).toString().toStdString(), third);
    QCOMPARE(page().selected_task_id().toStdString(), first);  // redrawn, selection found again

    page()._handle_tasks_result(ApiResult::failure("HTTP 500: x"));
    QCOMPARE(page().selected_task_id().toStdString(), first);
  }

  void longRunLog_showsItsLast100Lines() {
    const std::string run_id = start_run(create_task("打印", Json::array({{{"type", "command"}, {"value", "seq 1 130"}}})));
    window_->switch_page("tasks");
    QTRY_VERIFY_WITH_TIMEOUT(text_of(page().run_list, run_id).endsWith(" | success"), 8000);
    page().run_list->setCurrentRow(row_of(page().run_list, run_id));
    // run_start, command, 130 lines, run_end: 133 lines, of which the view keeps 100.
    QTRY_VERIFY_WITH_TIMEOUT(page().run_logs->toPlainText().contains("run_end | success"), 5000);
    const QStringList lines = page().run_logs->toPlainText().split('\n');
    QCOMPARE(lines.size(), 100);
    QVERIFY2(lines.first().endsWith(" | 32"), qPrintable(lines.first()));
  }

  // Depends on a run still selected from an earlier slot. Empty logs give the placeholder, and an
  // answer whose `run_id` differs from the selection is ignored.
  void emptyRunLog_showsPlaceholder() {
    window_->switch_page("tasks");
    QVERIFY(page().run_list->currentItem());
    const Json data{{"run_id", page().selected_run_id().toStdString()}, {"logs", ""}};
    page()._handle_run_logs_result(ApiResult::success(data));
    QCOMPARE(page().run_logs->toPlainText(), QStringLiteral("暂无日志"));
    // An answer for another run is not shown under this selection.
    page()._handle_run_logs_result(ApiResult::success(Json{{"run_id", "run_other"}, {"logs", "x"}}));
    QCOMPARE(page().run_logs->toPlainText(), QStringLiteral("暂无日志"));
  }

  // Waits for any earlier log poll to finish so that `is_inflight` reflects only the new request.
  // `request_logs` submits nothing while home shows and submits `poll_run_logs` once tasks shows.
  void runLogPoll_onlyWhileTasksPageShows() {
    window_->switch_page("tasks");
    QVERIFY(page().run_list->currentItem());
    QTRY_VERIFY_WITH_TIMEOUT(!window_->jobs().is_inflight("poll_run_logs"), 5000);
    window_->switch_page("home");
    window_->request_logs();
    QVERIFY(!window_->jobs().is_inflight("poll_run_logs"));
    window_->switch_page("tasks");
    window_->request_logs();
    QVERIFY(window_->jobs().is_inflight("poll_run_logs"));
  }

  // 305 tasks go in and 300 remain. Item 299 reads `n [t299]`, so the first 300 of the answer are
  // kept in order, shown as name and bracketed id.
  void listCap_keepsThe300Newest() {
    Json tasks = Json::array();
    for (int i = 0; i < 305; ++i) tasks.push_back({{"id", "t" + std::to_string(i)}, {"name", "n"}, {"created_at", "x"}});
    page()._handle_tasks_result(ApiResult::success(tasks));
    QCOMPARE(page().task_list->count(), 300);
    QCOMPARE(page().task_list->item(299)->text(), QStringLiteral("n [t299]"));
  }

  // A second window with the same options finds the port already answering within 5 s and does not
  // start a backend of its own.
  void secondWindow_findsThePortAnsweringAndStartsNoBackend() {
    TarnelDesktop second(options_);
    QTRY_VERIFY_WITH_TIMEOUT(second.backend_ready(), 5000);
    QVERIFY(!second.bootstrap().owns_backend());
  }
};

QTEST_MAIN(TasksPageTest)
#include "tasks_page_test.moc"

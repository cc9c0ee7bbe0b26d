/*
 * Shows tasks, runs and the selected run's log side by side and turns clicks into host requests.
 * Poll results for tasks and runs arrive through the _handle_ methods, which refill a list only
 * when a digest of its first kMaxItems entries has changed, so a repeated poll keeps the selection
 * and scroll. Selecting a run asks the host for logs; run and stop are one-shot POSTs whose
 * handler reports a failure or returns to this page and refreshes.
 */
#include "pages/tasks_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "pages/page_host.h"

namespace tarnel {

namespace {

// A member as shown in an item; a missing member shows as the empty text.
QString member_text(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  if (it == record.end()) return {};
  // Strings show without quotes; other values show as JSON text, so 3 shows as "3" and an object
  // as its dump.
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

// Percent-encoding keeps a slash or space in an id from changing the path: "a/b" becomes "a%2Fb".
QString id_for_path(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QFrame* make_panel(QWidget* parent, const QString& title, QVBoxLayout*& body) {
  auto* panel = new QFrame(parent);
  panel->setObjectName("panel");
  // The body layout is handed back through the reference so the caller adds its widgets below the
  // title.
  body = new QVBoxLayout(panel);
  body->addWidget(new QLabel(title, panel));
  return panel;
}

QPushButton* make_button(const QString& text, const char* object_name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(object_name);
  return button;
}

// Refills a list with (text, id) pairs, keeping the current item when its id is still there.
void refill(QListWidget* list, const QList<QPair<QString, QString>>& items) {
  const QListWidgetItem* current = list->currentItem();
  // The selected id is read before clear() deletes the items that hold it.
  const QString noted = current ? current->data(Qt::UserRole).toString() : QString();
  list->clear();
  QListWidgetItem* again = nullptr;
  for (const auto& [text, id] : items) {
    auto* item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, id);
    // With duplicate ids the first matching item is selected again.
    if (!again && !noted.isEmpty() && id == noted) again = item;
  }
  // When the noted id is gone, no item is current after the refill.
  if (again) list->setCurrentItem(again);
}

}  // namespace

TasksPage::TasksPage(PageHost& host, QWidget* parent) : QFrame(parent), host_(host) {
  setObjectName("contentPage");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);

  QVBoxLayout* body = nullptr;
  QFrame* tasks_panel = make_panel(this, QStringLiteral("任务列表"), body);
  task_list = new QListWidget(tasks_panel);
  task_list->setObjectName("list");
  body->addWidget(task_list);
  auto* task_actions = new QHBoxLayout();
  refresh_tasks_button = make_button(QStringLiteral("刷新"), "secondary", tasks_panel);
  run_task_button = make_button(QStringLiteral("运行选中任务"), "primary", tasks_panel);
  task_actions->addWidget(refresh_tasks_button);
  task_actions->addWidget(run_task_button);
  body->addLayout(task_actions);

  QFrame* runs_panel = make_panel(this, QStringLiteral("运行记录"), body);
  run_list = new QListWidget(runs_panel);
  run_list->setObjectName("list");
  body->addWidget(run_list);
  auto* run_actions = new QHBoxLayout();
  refresh_runs_button = make_button(QStringLiteral("刷新"), "secondary", runs_panel);
  stop_run_button = make_button(QStringLiteral("停止选中运行"), "secondary", runs_panel);
  run_actions->addWidget(refresh_runs_button);
  run_actions->addWidget(stop_run_button);
  body->addLayout(run_actions);

  QFrame* log_panel = make_panel(this, QStringLiteral("任务日志"), body);
  run_logs = new QTextEdit(log_panel);
  run_logs->setObjectName("logView");
  run_logs->setReadOnly(true);
  body->addWidget(run_logs);

  row->addWidget(tasks_panel, 1);
  row->addWidget(runs_panel, 1);
  row->addWidget(log_panel, 1);

  connect(refresh_tasks_button, &QPushButton::clicked, this, [this] { refresh_tasks_page(); });
  connect(run_task_button, &QPushButton::clicked, this, [this] { run_selected_task(); });
  // Both refresh buttons do the same: the host requests tasks and runs together.
  connect(refresh_runs_button, &QPushButton::clicked, this, [this] { refresh_tasks_page(); });
  connect(stop_run_button, &QPushButton::clicked, this, [this] { stop_selected_run(); });
  connect(run_list, &QListWidget::itemSelectionChanged, this, [this] { load_selected_run_logs(); });
}

void TasksPage::_handle_tasks_result(const ApiResult& result) {
  if (!result.ok() || !result.data().is_array()) return;
  QStringList parts;
  QList<QPair<QString, QString>> items;
  int count = 0;
  for (const Json& task : result.data()) {
    // Only the first kMaxItems entries are shown and enter the digest.
    if (count++ >= kMaxItems) break;
    const QString id = member_text(task, "id");
    // The task digest uses id and created_at only, so renaming a task under the same id and time
    // does not refill the list.
    parts << id + ":" + member_text(task, "created_at");
    items.append({QStringLiteral("%1 [%2]").arg(member_text(task, "name"), id), id});
  }
  const QString digest = parts.join('|');
  if (digest == task_digest) return;
  task_digest = digest;
  refill(task_list, items);
}

bool TasksPage::_handle_runs_result(const ApiResult& result) {
  if (!result.ok() || !result.data().is_array()) return false;
  QStringList parts;
  QList<QPair<QString, QString>> items;
  int count = 0;
  for (const Json& run : result.data()) {
    if (count++ >= kMaxItems) break;
    const QString id = member_text(run, "id");
    const QString status = member_text(run, "status");
    // Status and ended_at enter the run digest, so a run finishing changes it; true is returned
    // only when the list was refilled.
    parts << id + ":" + status + ":" + member_text(run, "ended_at");
    items.append({QStringLiteral("%1 | %2 | %3").arg(id, member_text(run, "task_name"), status), id});
  }
  const QString digest = parts.join('|');
  if (digest == run_digest) return false;
  run_digest = digest;
  refill(run_list, items);
  return true;
}

void TasksPage::_handle_run_logs_result(const ApiResult& result) {
  if (!result.ok()) return;
  const Json& data = result.data();
  // A late answer for a run that is no longer selected would show the wrong log.
  const QString answered_for = member_text(data, "run_id");
  // An answer with no run_id is shown whatever run is selected.
  if (!answered_for.isEmpty() && answered_for != selected_run_id()) return;
  QString text = member_text(data, "logs");
  if (text.isEmpty()) text = QStringLiteral("暂无日志");
  // No line limit is passed, so the host's default applies.
  host_._set_text_limited(run_logs, text);
}

void TasksPage::request_run_logs() {
  // Logs are polled only while the tasks page is shown and a run is selected.
  if (host_.current_page_key() != QStringLiteral("tasks")) return;
  const QString run_id = selected_run_id();
  if (run_id.isEmpty()) return;
  // Sent under the fixed key "poll_run_logs" with the default skip, so a new poll is dropped while
  // one is out; it asks for the last 150 lines with a 4-second limit.
  host_._submit_request(QStringLiteral("poll_run_logs"), "GET",
                        "/api/runs/" + id_for_path(run_id).toStdString() + "/logs?lines=150", std::nullopt, 4);
}

void TasksPage::refresh_tasks_page() { host_.request_task_and_runs(); }

void TasksPage::run_selected_task() {
  const QString task_id = selected_task_id();
  if (task_list->currentItem() == nullptr) {
    host_.show_error(QStringLiteral("请先选择任务"));
    return;
  }
  // The tag is passed, not a key; the host derives a fresh key for each click, so repeated clicks
  // each start a run.
  host_._submit_one_shot(QStringLiteral("run_selected_task"), "POST",
                         "/api/tasks/" + id_for_path(task_id).toStdString() + "/run", std::nullopt, 8,
                         [this](const ApiResult& r) { _after_run_action(r, QStringLiteral("运行任务失败")); });
}

void TasksPage::stop_selected_run() {
  const QString run_id = selected_run_id();
  if (run_list->currentItem() == nullptr) {
    host_.show_error(QStringLiteral("请先选择运行记录"));
    return;
  }
  host_._submit_one_shot(QStringLiteral("stop_selected_run"), "POST",
                         "/api/runs/" + id_for_path(run_id).toStdString() + "/stop", std::nullopt, 8,
                         [this](const ApiResult& r) { _after_run_action(r, QStringLiteral("停止运行失败")); });
}

void TasksPage::load_selected_run_logs() { host_.request_logs(); }

void TasksPage::_after_run_action(const ApiResult& result, const QString& fail_title) {
  if (!result.ok()) {
    QString error = result.error();
    if (error.isEmpty()) error = QStringLiteral("未知错误");
    // The message is the given title, a full-width colon and the error, with a fallback text when
    // the error is empty.
    host_.show_error(fail_title + QStringLiteral("：") + error);
    return;
  }
  // On success the view returns to this page and both lists are requested again, so the new or
  // stopped run shows.
  host_.switch_page(QStringLiteral("tasks"));
  refresh_tasks_page();
}

QString TasksPage::selected_task_id() const {
  const QListWidgetItem* item = task_list->currentItem();
  return item ? item->data(Qt::UserRole).toString() : QString();
}

QString TasksPage::selected_run_id() const {
  const QListWidgetItem* item = run_list->currentItem();
  return item ? item->data(Qt::UserRole).toString() : QString();
}

}  // namespace tarnel

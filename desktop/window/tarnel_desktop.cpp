/*
 * Builds the main window, starts or finds the backend, and keeps the pages fed by polling it. The
 * constructor lays out the widgets, registers result handlers with the JobDispatcher, arms four
 * poll timers and submits the bootstrap job. Every HTTP request passes through _submit_request.
 * While backend_ready_ is false, that method drops the request and triggers a start-up instead.
 * _after_bootstrap_backend sets the flag and refreshes everything once the backend answers.
 * Results come back by key, and each poll key has one handler that routes the data to the tasks or
 * home page.
 */
#include "window/tarnel_desktop.h"

#include <QFrame>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "pages/home_page.h"
#include "pages/placeholder_page.h"
#include "pages/tasks_page.h"
#include "core/workspace.h"
#include "platform/system_info.h"
#include "window/backend_bootstrap.h"
#include "window/desktop_settings.h"
#include "window/startup_text.h"
#include "window/style_sheet.h"

namespace tarnel {

namespace {

// Starts with backend_unreachable, so friendly_error turns it into the message that the service
// has not started.
constexpr const char* kBackendNotReady = "backend_unreachable: 本地服务尚未就绪，请稍后重试";

struct PageTitle {
  const char* key;
  const char* title;
};
// A key without an entry here leaves the title as "Tarnel"; home has an empty title, and the title
// label is hidden there.
constexpr PageTitle kPageTitles[] = {
    {"home", ""},          {"nl", "自然语言任务"},   {"tasks", "任务列表"}, {"model", "模型管理"},
    {"skills", "Skills 管理"}, {"im", "IM 管理"}, {"settings", "设置"},
};

struct NavButton {
  const char* key;
  const char* text;
};
// There is no tasks entry; the tasks page is reached through the button in the left panel.
constexpr NavButton kBottomNav[] = {
    {"home", "首页"},          {"nl", "自然语言任务"}, {"model", "模型管理"},
    {"skills", "Skills 管理"}, {"im", "IM 管理"},      {"settings", "设置"},
};

std::string base_url_of(const DesktopOptions& options) {
  return "http://" + options.api_host + ":" + std::to_string(options.api_port);
}

}  // namespace

TarnelDesktop::TarnelDesktop(DesktopOptions options, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      jobs_(new JobDispatcher(std::make_shared<const ApiClient>(base_url_of(options_)), this)),
      bootstrap_(std::make_shared<BackendBootstrap>(options_.api_host, options_.api_port, options_.root,
                                                    options_.start_backend)) {
  machine_profile_ = machine_grade(total_memory_bytes());
  _load_ui_cfg();

  setWindowTitle(QStringLiteral("Tarnel 岚舟"));
  resize(1360, 900);
  // The UI must exist before the handlers, switch_page and the bootstrap run, because all of them
  // touch its widgets and pages.
  _build_ui();
  _apply_style();
  _register_poll_handlers();
  switch_page(QStringLiteral("home"));
  _init_timers();
  start_backend_bootstrap();
  // These requests return at once while the backend is not ready; _after_bootstrap_backend repeats
  // them once it answers.
  refresh_all();
  request_im_config();
}

TarnelDesktop::~TarnelDesktop() {
  // Stops and joins the in-process backend; a start-up job still running stops the one it makes.
  bootstrap_->shutdown();
}

void TarnelDesktop::_load_ui_cfg() {
  const auto file = Workspace(options_.root).desktop_cfg_file();
  ui_cfg_ = with_desktop_defaults(load_desktop_cfg(file));
  try {
    // Writes the defaults back at once, so the file holds every update key after the first start.
    save_desktop_cfg(file, ui_cfg_);
  } catch (const std::exception&) {
    // A read-only root: the settings stay in memory for this session.
  }
}

// ---- jobs and polls -------------------------------------------------------------------------

void TarnelDesktop::_init_timers() {
  // The timers are children of the window, so they go away with it; each poll method returns early
  // until the backend is ready.
  auto make = [this](int interval, void (TarnelDesktop::*poll)()) {
    auto* timer = new QTimer(this);
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this, poll);
    timer->start();
    return timer;
  };
  task_timer = make(2000, &TarnelDesktop::request_task_and_runs);
  model_timer = make(3000, &TarnelDesktop::request_model_status);
  im_timer = make(5000, &TarnelDesktop::request_im_status);
  log_timer = make(1000, &TarnelDesktop::request_logs);
}

void TarnelDesktop::_register_poll_handlers() {
  // The handlers dereference the pages, so this runs after _build_ui.
  jobs_->set_key_handler("poll_tasks", [this](const ApiResult& r) { page_tasks->_handle_tasks_result(r); });
  jobs_->set_key_handler("poll_runs", [this](const ApiResult& r) {
    // One runs response feeds both the run list of the tasks page and the task lamp on the home
    // page.
    page_tasks->_handle_runs_result(r);
    page_home->update_task_lamp(r);
  });
  jobs_->set_key_handler("poll_run_logs", [this](const ApiResult& r) { page_tasks->_handle_run_logs_result(r); });
  // The model, messaging, skills and dashboard keys get their handlers with their pages.
}

void TarnelDesktop::_submit_request(const QString& key, const std::string& method, const std::string& path,
                                    const std::optional<Json>& payload, int timeout, bool skip_if_running) {
  // A key still in flight is not submitted twice, so a slow response holds back the next timer
  // tick instead of stacking requests.
  if (skip_if_running && jobs_->is_inflight(key)) return;
  // When the backend is not ready, the request is dropped and no handler runs; a start-up begins
  // unless one is already going.
  if (!backend_ready_) {
    start_backend_bootstrap();
    return;
  }
  jobs_->submit_http(key, method, path, payload, timeout, skip_if_running);
}

void TarnelDesktop::_submit_one_shot(const QString& tag, const std::string& method, const std::string& path,
                                     const std::optional<Json>& payload, int timeout, ResultHandler on_done) {
  if (!backend_ready_) {
    start_backend_bootstrap();
    // The caller still gets an answer: a failure whose text friendly_error maps to the service
    // message.
    if (on_done) on_done(ApiResult::failure(kBackendNotReady));
    return;
  }
  // Each call gets a fresh key, so one-shots never collide, and skipping keys that are in flight
  // is turned off.
  const QString key = jobs_->make_one_shot_key(tag);
  if (on_done) jobs_->set_one_shot_handler(key, std::move(on_done));
  _submit_request(key, method, path, payload, timeout, /*skip_if_running=*/false);
}

// There is no readiness check, because the bootstrap job itself is submitted through here before
// the backend is ready.
void TarnelDesktop::_submit_func_one_shot(const QString& tag, std::function<ApiResult()> fn, ResultHandler on_done) {
  const QString key = jobs_->make_one_shot_key(tag);
  if (on_done) jobs_->set_one_shot_handler(key, std::move(on_done));
  jobs_->submit_func(key, std::move(fn));
}

void TarnelDesktop::_on_worker_result(const QString& key, const ApiResult& result) {
  jobs_->on_worker_result(key, result);
}

QString TarnelDesktop::_trim_lines(const QString& text, int max_lines) {
  static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = text.split(line_break);
  // A final line break ends the last line; it does not start another one.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.size() <= max_lines) return text;
  // Example: "a\nb\nc\n" with max_lines 2 splits into a, b, c and an empty last part, which is
  // dropped; three lines exceed two, so the result is "b\nc" without the final break. Text within
  // the limit is returned unchanged, break included.
  return lines.mid(lines.size() - max_lines).join('\n');
}

void TarnelDesktop::_set_text_limited(QTextEdit* widget, const QString& text, std::optional<int> max_lines) {
  const QString trimmed = _trim_lines(text, max_lines.value_or(max_log_lines_));
  // Replaces the text only when it differs, so an unchanged poll does not rewrite the view.
  if (widget->toPlainText() != trimmed) widget->setPlainText(trimmed);
}

void TarnelDesktop::request_task_and_runs() {
  if (!backend_ready_) return;
  _submit_request("poll_tasks", "GET", "/api/tasks", std::nullopt, 4);
  _submit_request("poll_runs", "GET", "/api/runs", std::nullopt, 4);
}

void TarnelDesktop::request_model_status() {
  if (!backend_ready_) return;
  _submit_request("poll_model_status", "GET", "/api/status", std::nullopt, 4);
  _submit_request("poll_model_catalog", "GET", "/api/models/catalog", std::nullopt, 6);
  _submit_request("poll_model_downloads", "GET", "/api/models/downloads", std::nullopt, 6);
}

void TarnelDesktop::request_im_status() {
  if (!backend_ready_) return;
  _submit_request("poll_im_status", "GET", "/api/status", std::nullopt, 4);
}

void TarnelDesktop::request_logs() {
  if (!backend_ready_) return;
  _submit_request("poll_dashboard_logs", "GET", "/api/dashboard", std::nullopt, 4);
  _submit_request("poll_im_logs", "GET", "/api/im/logs?lines=150", std::nullopt, 4);
  // The run log poll decides for itself whether to submit, depending on which page is shown.
  page_tasks->request_run_logs();
}

void TarnelDesktop::request_im_config() {
  if (!backend_ready_) return;
  _submit_request("load_im_config", "GET", "/api/im/config", std::nullopt, 5);
}

void TarnelDesktop::request_skills() {
  if (!backend_ready_) return;
  _submit_request("poll_skills", "GET", "/api/skills", std::nullopt, 5);
}

// ---- start-up -------------------------------------------------------------------------------

void TarnelDesktop::start_backend_bootstrap() {
  if (backend_ready_) {
    boot_progress->setValue(100);
    boot_status_label->setText(QStringLiteral("本地服务：已连接"));
    return;
  }
  // Many dropped requests call this while a start is pending; the flag keeps it to one job at a
  // time.
  if (backend_starting_) return;
  backend_starting_ = true;
  backend_boot_error_.clear();
  boot_progress->show();
  // A retry keeps any progress already shown, with 8 as the floor.
  boot_progress->setValue(std::max(boot_progress->value(), 8));
  boot_status_label->setText(QStringLiteral("启动中：正在拉起本地服务..."));
  // The timer from an earlier attempt is discarded, so retries do not stack ticks.
  if (boot_tick) boot_tick->deleteLater();
  boot_tick = new QTimer(this);
  boot_tick->setInterval(220);
  connect(boot_tick, &QTimer::timeout, this, &TarnelDesktop::_tick_boot_progress);
  boot_tick->start();
  _submit_func_one_shot(
      QStringLiteral("bootstrap_backend"), [boot = bootstrap_] { return boot->_try_start_backend(); },
      [this](const ApiResult& r) { _after_bootstrap_backend(r); });
}

void TarnelDesktop::_tick_boot_progress() {
  if (backend_ready_) {
    boot_progress->setValue(100);
  } else if (boot_progress->value() < 90) {
    // Starting from 8, forty-one ticks of 220 ms, about 9 seconds, reach 90, where the bar waits
    // for the result.
    boot_progress->setValue(boot_progress->value() + 2);
  }
}

void TarnelDesktop::_after_bootstrap_backend(const ApiResult& result) {
  backend_starting_ = false;
  const Json& data = result.data();
  // A failed result, and an ok result without reachable set to true, both count as not reachable.
  const bool reachable = result.ok() && data.is_object() && data.value("reachable", Json(false)) == Json(true);
  if (boot_tick) boot_tick->stop();
  if (reachable) {
    backend_ready_ = true;
    boot_progress->setValue(100);
    boot_status_label->setText(QStringLiteral("本地服务：已连接"));
    // The full bar stays visible briefly before it hides.
    QTimer::singleShot(900, this, &TarnelDesktop::_hide_boot_progress);
    // The requests made in the constructor were skipped while the backend was not ready, so they
    // are sent now.
    refresh_all();
    request_im_config();
    return;
  }
  // Kept for backend_boot_error(); the next request that finds the backend not ready starts
  // another attempt.
  backend_boot_error_ = result.error().trimmed();
  boot_status_label->setText(boot_failure_label(backend_boot_error_));
  boot_progress->setValue(0);
  boot_progress->show();
}

void TarnelDesktop::_hide_boot_progress() { boot_progress->hide(); }

// ---- layout and navigation ------------------------------------------------------------------

void TarnelDesktop::_build_ui() {
  auto* root = new QWidget(this);
  root->setObjectName("appRoot");
  auto* root_row = new QHBoxLayout(root);
  root_row->setContentsMargins(0, 0, 0, 0);
  root_row->setSpacing(0);

  auto* left = new QFrame(root);
  left->setObjectName("leftPanel");
  left->setFixedWidth(290);
  auto* left_col = new QVBoxLayout(left);
  left_col->setContentsMargins(14, 16, 14, 14);
  auto* search = new QLineEdit(left);
  search->setObjectName("search");
  search->setPlaceholderText(QStringLiteral("搜索"));
  left_col->addWidget(search);
  left_col->addWidget(new QLabel(QStringLiteral("暂无历史对话"), left));
  left_task_button = new QPushButton(QStringLiteral("任务列表"), left);
  left_task_button->setObjectName("navBtn");
  left_task_button->setCheckable(true);
  connect(left_task_button, &QPushButton::clicked, this, [this] { switch_page(QStringLiteral("tasks")); });
  left_col->addWidget(left_task_button);
  left_col->addStretch();
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(0, 0, 0, 0);
  footer->setSpacing(0);
  auto* logo = new QLabel(left);
  logo->setObjectName("leftBrandLogo");
  logo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The logo is shown only when the file loads; otherwise the label stays empty, with no fixed
  // size.
  const QString logo_file = QString::fromStdString(options_.resource_path("assets/tarnel_logo.png").string());
  if (QPixmap picture(logo_file); !picture.isNull()) {
    logo->setFixedSize(180, 52);
    logo->setPixmap(picture.scaled(180, 52, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  footer->addWidget(logo);
  footer->addStretch();
  left_col->addLayout(footer);

  auto* right = new QFrame(root);
  right->setObjectName("rightPanel");
  auto* right_col = new QVBoxLayout(right);
  right_col->setContentsMargins(18, 14, 18, 14);

  auto* top_row = new QHBoxLayout();
  top_title = new QLabel(QStringLiteral("首页总控制台"), right);
  top_title->setObjectName("topTitle");
  version_label = new QLabel(QStringLiteral("v") + APP_VERSION, right);
  top_row->addWidget(top_title);
  top_row->addStretch();
  top_row->addWidget(version_label);
  right_col->addLayout(top_row);

  auto* boot_row = new QHBoxLayout();
  boot_status_label = new QLabel(QStringLiteral("启动中：准备本地服务..."), right);
  boot_status_label->setObjectName("bootStatus");
  boot_progress = new QProgressBar(right);
  boot_progress->setRange(0, 100);
  boot_progress->setValue(8);
  boot_progress->setFixedWidth(260);
  boot_row->addWidget(boot_status_label);
  boot_row->addStretch();
  boot_row->addWidget(boot_progress);
  right_col->addLayout(boot_row);

  stack = new QStackedWidget(right);
  // Stretch 1 gives the page stack all the spare height.
  right_col->addWidget(stack, 1);

  auto* nav = new QFrame(right);
  nav->setObjectName("bottomNav");
  auto* nav_row = new QHBoxLayout(nav);
  nav_row->setContentsMargins(4, 8, 4, 4);
  nav_row->setSpacing(8);
  for (const NavButton& entry : kBottomNav) {
    const QString key = QString::fromUtf8(entry.key);
    auto* button = new QPushButton(QString::fromUtf8(entry.text), nav);
    button->setObjectName("navBtn");
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this, key] { switch_page(key); });
    nav_row->addWidget(button);
    // Stored by key, so switch_page can check the button of the current page.
    bottom_nav_buttons.insert(key, button);
  }
  nav_row->addStretch();
  right_col->addWidget(nav);

  page_home = new HomePage(stack);
  page_nl = new PlaceholderPage(stack);
  page_tasks = new TasksPage(*this, stack);
  page_model = new PlaceholderPage(stack);
  page_skills = new PlaceholderPage(stack);
  page_im = new PlaceholderPage(stack);
  page_settings = new PlaceholderPage(stack);
  const std::pair<const char*, QWidget*> pages[] = {
      {"home", page_home},     {"nl", page_nl}, {"tasks", page_tasks},       {"model", page_model},
      {"skills", page_skills}, {"im", page_im}, {"settings", page_settings},
  };
  // page_index maps each key to the index that addWidget returned, in this insertion order.
  for (const auto& [key, page] : pages) page_index.insert(QString::fromUtf8(key), stack->addWidget(page));

  root_row->addWidget(left);
  root_row->addWidget(right, 1);
  setCentralWidget(root);
}

void TarnelDesktop::_apply_style() { setStyleSheet(tarnel_style_sheet()); }

void TarnelDesktop::switch_page(const QString& key) {
  const bool known = page_index.contains(key);
  // An unknown key shows the home page.
  current_page_ = known ? key : QStringLiteral("home");
  stack->setCurrentIndex(page_index.value(current_page_));

  QString title = QStringLiteral("Tarnel");
  for (const PageTitle& entry : kPageTitles) {
    if (key == QLatin1String(entry.key)) title = QString::fromUtf8(entry.title);
  }
  top_title->setText(title);
  top_title->setVisible(key != QStringLiteral("home"));

  left_task_button->setChecked(key == QStringLiteral("tasks"));
  for (auto it = bottom_nav_buttons.cbegin(); it != bottom_nav_buttons.cend(); ++it) {
    it.value()->setChecked(it.key() == key);
  }

  // Switching to the tasks page or the natural-language page refreshes the tasks data.
  if (key == QStringLiteral("tasks") || key == QStringLiteral("nl")) {
    page_tasks->refresh_tasks_page();
  } else if (key == QStringLiteral("skills")) {
    request_skills();
  }
}

// Each request returns early when the backend is not ready.
void TarnelDesktop::refresh_all() {
  request_task_and_runs();
  request_model_status();
  request_im_status();
  request_logs();
  request_skills();
}

// ---- messages -------------------------------------------------------------------------------

QString TarnelDesktop::_friendly_error(const QString& text) { return friendly_error(text); }

void TarnelDesktop::show_error(const QString& text) {
  const QString message = _friendly_error(text);
  // When a presenter is set, it replaces the modal box; the snapshot tool uses this to print
  // errors instead of blocking.
  if (error_presenter_) {
    error_presenter_(message);
    return;
  }
  QMessageBox::warning(this, QStringLiteral("Tarnel"), message);
}

void TarnelDesktop::set_error_presenter(std::function<void(const QString& message)> presenter) {
  error_presenter_ = std::move(presenter);
}

}  // namespace tarnel

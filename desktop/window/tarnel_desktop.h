/*
 * Declares the main window, which is also the PageHost that pages call back into: through the
 * overridden methods they submit requests and one-shot jobs, set capped text, switch pages and
 * report errors. Start-up state (ready, starting, boot error) lives in private fields that the
 * const accessors expose read-only. The widget and timer pointers are public and start null, so
 * code that reads them must run after the UI is built.
 */
#pragma once
#include <QHash>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

#include "client/job_dispatcher.h"
#include "pages/page_host.h"
#include "window/desktop_options.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tarnel {

class BackendBootstrap;
class HomePage;
class TasksPage;

// The main window: navigation, the start-up of the backend, and the jobs and polls every page uses.
// The pages own their widgets and handlers; this class routes results to them.
class TarnelDesktop final : public QMainWindow, public PageHost {
  Q_OBJECT
 public:
  // Options are taken by value and defaulted, so the window can be built with no arguments; with a
  // null parent Qt shows it as a top-level window.
  explicit TarnelDesktop(DesktopOptions options = {}, QWidget* parent = nullptr);
  ~TarnelDesktop() override;
  // Copying is deleted, as QObject-derived types cannot be copied anyway.
  TarnelDesktop(const TarnelDesktop&) = delete;
  TarnelDesktop& operator=(const TarnelDesktop&) = delete;

  // Jobs and polls.
  void _init_timers();
  // Default arguments of a virtual are chosen by the static type of the call, so these defaults
  // (timeout 6, skip_if_running true) apply only to calls made on a TarnelDesktop, not to calls
  // through a PageHost.
  void _submit_request(const QString& key, const std::string& method, const std::string& path,
                       const std::optional<Json>& payload = std::nullopt, int timeout = 6,
                       bool skip_if_running = true) override;
  // The same rule holds here: the timeout of 8 and the empty handler apply only to calls made on a
  // TarnelDesktop.
  void _submit_one_shot(const QString& tag, const std::string& method, const std::string& path,
                        const std::optional<Json>& payload = std::nullopt, int timeout = 8,
                        ResultHandler on_done = {}) override;
  // Not an override; instead of an HTTP method and path it runs the given callable, which must
  // itself produce the ApiResult.
  void _submit_func_one_shot(const QString& tag, std::function<ApiResult()> fn, ResultHandler on_done = {});
  void _on_worker_result(const QString& key, const ApiResult& result);
  // Static and free of window state, so it can be used without a window.
  static QString _trim_lines(const QString& text, int max_lines);
  void _set_text_limited(QTextEdit* widget, const QString& text, std::optional<int> max_lines = std::nullopt) override;
  void request_task_and_runs() override;
  void request_model_status();
  void request_im_status();
  void request_logs() override;
  void request_im_config();
  void request_skills();

  // Start-up, navigation and messages.
  void start_backend_bootstrap();
  void _tick_boot_progress();
  void _after_bootstrap_backend(const ApiResult& result);
  void _hide_boot_progress();
  void switch_page(const QString& key) override;
  QString current_page_key() const override { return current_page_; }
  void show_error(const QString& text) override;
  static QString _friendly_error(const QString& text);
  void refresh_all();

  // Replaces the modal warning box, e.g. to record messages in tests.
  void set_error_presenter(std::function<void(const QString& message)> presenter);

  bool backend_ready() const { return backend_ready_; }
  bool backend_starting() const { return backend_starting_; }
  const QString& backend_boot_error() const { return backend_boot_error_; }
  const QString& machine_profile() const { return machine_profile_; }
  const Json& ui_cfg() const { return ui_cfg_; }
  const DesktopOptions& options() const { return options_; }
  JobDispatcher& jobs() { return *jobs_; }
  BackendBootstrap& bootstrap() { return *bootstrap_; }
  int max_log_lines() const { return max_log_lines_; }

  // Widgets other parts of the program reach.
  QLabel* top_title = nullptr;
  QLabel* version_label = nullptr;
  QLabel* boot_status_label = nullptr;
  QProgressBar* boot_progress = nullptr;
  QTimer* boot_tick = nullptr;
  QStackedWidget* stack = nullptr;
  HomePage* page_home = nullptr;
  QWidget* page_nl = nullptr;
  TasksPage* page_tasks = nullptr;
  QWidget* page_model = nullptr;
  QWidget* page_skills = nullptr;
  QWidget* page_im = nullptr;
  QWidget* page_settings = nullptr;
  QPushButton* left_task_button = nullptr;
  QHash<QString, QPushButton*> bottom_nav_buttons;
  // Both hashes are keyed by QString, the type that switch_page and current_page_key use for a
  // page key.
  QHash<QString, int> page_index;
  QTimer* task_timer = nullptr;
  QTimer* model_timer = nullptr;
  QTimer* im_timer = nullptr;
  QTimer* log_timer = nullptr;

 private:
  void _build_ui();
  void _apply_style();
  void _register_poll_handlers();
  void _load_ui_cfg();

  DesktopOptions options_;
  JobDispatcher* jobs_;
  std::shared_ptr<BackendBootstrap> bootstrap_;
  // The cap on log lines is 100 until changed, and is read through max_log_lines().
  int max_log_lines_ = 100;
  QString machine_profile_;
  Json ui_cfg_;
  bool backend_ready_ = false;
  bool backend_starting_ = false;
  QString backend_boot_error_;
  QString current_page_;
  // Holds the presenter passed to set_error_presenter.
  std::function<void(const QString&)> error_presenter_;
};

}  // namespace tarnel

#pragma once
#include <QFrame>
#include <QString>

#include "client/api_result.h"

class QListWidget;
class QTextEdit;
class QPushButton;

namespace tarnel {

class PageHost;

// Stored tasks, the runs since the backend started and the log of the selected run, with run and
// stop actions. Redraws a list only when its digest changed, so polls keep the selection.
class TasksPage final : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kMaxItems = 300;

  explicit TasksPage(PageHost& host, QWidget* parent = nullptr);

  void _handle_tasks_result(const ApiResult& result);
  // Returns whether the list was redrawn.
  bool _handle_runs_result(const ApiResult& result);
  void _handle_run_logs_result(const ApiResult& result);
  // Submits the log poll of the selected run, only while this page is the one shown.
  void request_run_logs();

  void refresh_tasks_page();
  void run_selected_task();
  void stop_selected_run();
  void load_selected_run_logs();
  void _after_run_action(const ApiResult& result, const QString& fail_title);

  QString selected_task_id() const;
  QString selected_run_id() const;

  QListWidget* task_list;
  QListWidget* run_list;
  QTextEdit* run_logs;
  QPushButton* refresh_tasks_button;
  QPushButton* run_task_button;
  QPushButton* refresh_runs_button;
  QPushButton* stop_run_button;
  QString task_digest;
  QString run_digest;

 private:
  PageHost& host_;
};

}  // namespace tarnel

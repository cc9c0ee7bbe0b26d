#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/workspace.h"
#include "tasks/run_record.h"
#include "tasks/security_policy.h"

namespace tarnel {

// Keeps the tasks of tasks/tasks_index.json, runs them on threads of their own with a log per run,
// stops runs on request and tells the run listeners when a run has ended.
class TaskEngine {
 public:
  using RunListener = std::function<void(const RunRecord&)>;

  TaskEngine(const Workspace& workspace, const SecurityPolicy& policy);
  // Stops every active run and waits for its thread.
  ~TaskEngine();
  TaskEngine(const TaskEngine&) = delete;
  TaskEngine& operator=(const TaskEngine&) = delete;

  void add_listener(RunListener listener);

  std::vector<Json> list_tasks() const;
  // list_tasks() as compact JSON text, kept until the store changes.
  std::shared_ptr<const std::string> list_tasks_json() const;
  size_t task_count() const;
  std::vector<RunRecord> list_runs() const;
  std::vector<RunRecord> recent_runs(size_t limit = 5) const;

  Json create_task(const Json& payload);
  RunRecord run_task(const std::string& task_id, const std::string& trigger = "ui");
  RunRecord stop_run(const std::string& run_id);
  std::string get_run_logs(const std::string& run_id, int lines = 120) const;

  // Number of further attempts a retry value asks for; throws tarnel::Error for a value that is no integer.
  static long long retry_count(const Json& value);

 private:
  struct ActiveRun {
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread thread;
  };

  void _load_tasks();
  void _save_tasks();  // caller holds the lock
  void _execute_run(const std::string& run_id, const Json& task, const std::atomic<bool>& stop);
  void _finish_run(const std::string& run_id, const std::string& status, const std::string& error);
  void _notify(const RunRecord& record);
  void _reap_finished_threads();  // caller holds the lock

  Workspace workspace_;
  const SecurityPolicy& policy_;

  mutable std::mutex mutex_;
  std::vector<Json> tasks_;                               // storage order
  std::unordered_map<std::string, size_t> task_index_;    // id -> position in tasks_
  mutable std::shared_ptr<const std::string> tasks_json_; // cache of list_tasks_json()
  std::vector<RunRecord> runs_;                           // creation order
  std::unordered_map<std::string, size_t> run_index_;
  std::unordered_map<std::string, std::shared_ptr<ActiveRun>> active_;  // stop flags and threads
  std::vector<RunListener> listeners_;
  bool unreadable_store_ = false;  // the store file exists but could not be read
};

}  // namespace tarnel

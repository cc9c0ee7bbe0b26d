/*
 * Stores task definitions in the JSON task index and runs them on background threads. tasks_ keeps
 * storage order, with task_index_ mapping ids to positions; create_task rewrites the whole file on
 * each change and rolls memory back if that fails. run_task adds a RunRecord and starts a thread
 * that runs the steps through StepRunner with retries, then _finish_run updates the record and
 * calls every listener. One mutex guards all shared members; run threads take it only to finish
 * their record and to copy the listeners.
 */
#include "tasks/task_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "core/clock.h"
#include "core/error.h"
#include "core/json_file.h"
#include "core/log.h"
#include "core/random_id.h"
#include "core/text.h"
#include "platform/system_info.h"
#include "tasks/step_runner.h"

namespace tarnel {

namespace {
const char* const kStopped = "run stopped by user";

// A task without a text created_at sorts as the empty string, which puts it last in newest-first
// order.
std::string created_at_of(const Json& task) {
  auto it = task.find("created_at");
  return it != task.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Non-text values render as JSON, so an id of 7 becomes "7".
std::string text_of(const Json& task, const char* member) {
  auto it = task.find(member);
  if (it == task.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}
}  // namespace

TaskEngine::TaskEngine(const Workspace& workspace, const SecurityPolicy& policy)
    : workspace_(workspace), policy_(policy) {
  _load_tasks();
}

TaskEngine::~TaskEngine() {
  std::vector<std::shared_ptr<ActiveRun>> runs;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, run] : active_) {
      run->stop = true;
      runs.push_back(run);
    }
  }
  for (auto& run : runs) {
    if (run->thread.joinable()) run->thread.join();
  }
}

void TaskEngine::add_listener(RunListener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void TaskEngine::_load_tasks() {
  const auto path = workspace_.task_index();
  Json doc = load_json(path, nullptr);
  // Anything but an object with an items array leaves the list empty; the store is marked
  // unreadable only when its file exists.
  if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array()) {
    unreadable_store_ = std::filesystem::exists(path);
    return;
  }
  for (auto& item : doc["items"]) {
    // An entry without a usable id cannot be addressed; it is skipped.
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) continue;
    const std::string id = item["id"].get<std::string>();
    auto it = task_index_.find(id);
    // A repeated id replaces the earlier entry in its place.
    if (it != task_index_.end()) {
      tasks_[it->second] = std::move(item);
    } else {
      task_index_[id] = tasks_.size();
      tasks_.push_back(std::move(item));
    }
  }
}

void TaskEngine::_save_tasks() {
  if (unreadable_store_) {
    // The first save would replace a store we could not read; keep its content for the user.
    auto path = workspace_.task_index();
    // If the copy throws, the flag stays set and nothing is saved; once it succeeds, later saves
    // write directly.
    std::filesystem::copy_file(path, path.string() + ".unreadable", std::filesystem::copy_options::overwrite_existing);
    unreadable_store_ = false;
  }
  Json doc = {{"items", Json::array()}};
  auto& items = doc["items"];
  for (const auto& task : tasks_) items.push_back(task);
  save_json(workspace_.task_index(), doc);
}

std::vector<Json> TaskEngine::list_tasks() const {
  std::lock_guard lock(mutex_);
  // Stable, so tasks with equal created_at keep their storage order.
  std::vector<Json> sorted = tasks_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Json& a, const Json& b) { return created_at_of(a) > created_at_of(b); });
  return sorted;
}

std::shared_ptr<const std::string> TaskEngine::list_tasks_json() const {
  {
    std::lock_guard lock(mutex_);
    // The lock is released before building because list_tasks locks the same non-recursive mutex.
    if (tasks_json_) return tasks_json_;
  }
  auto text = std::make_shared<const std::string>(dump_compact(Json(list_tasks())));
  std::lock_guard lock(mutex_);
  // A create_task in between clears the cache; only keep ours if nothing changed since.
  if (!tasks_json_) tasks_json_ = text;
  return text;
}

size_t TaskEngine::task_count() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

std::vector<RunRecord> TaskEngine::list_runs() const {
  std::vector<RunRecord> sorted;
  {
    std::lock_guard lock(mutex_);
    sorted = runs_;
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RunRecord& a, const RunRecord& b) { return a.started_at > b.started_at; });
  return sorted;
}

std::vector<RunRecord> TaskEngine::recent_runs(size_t limit) const {
  auto runs = list_runs();
  if (runs.size() > limit) runs.resize(limit);
  return runs;
}

long long TaskEngine::retry_count(const Json& value) {
  if (value.is_null()) throw Error("retry must be an integer, not null");
  // true counts as one retry, false as none.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Truncated toward zero, so 2.9 gives 2; the 9e18 bound keeps the cast inside long long.
    if (!std::isfinite(d) || std::fabs(d) > 9e18) throw Error("retry must be an integer");
    return static_cast<long long>(std::trunc(d));
  }
  if (value.is_string()) {
    std::string text = trim(value.get<std::string>());
    // from_chars rejects a leading +, so one is skipped; the whole trimmed text must be read, so "
    // 3 " gives 3 and "3x" fails.
    size_t offset = !text.empty() && (text[0] == '+') ? 1 : 0;
    long long parsed = 0;
    auto [end, ec] = std::from_chars(text.data() + offset, text.data() + text.size(), parsed);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) return parsed;
    throw Error("invalid literal for int() with base 10: '" + value.get<std::string>() + "'");
  }
  throw Error(std::string("retry must be an integer, not ") + value.type_name());
}

Json TaskEngine::create_task(const Json& payload) {
  if (!payload.is_object()) throw Error("task definition must be a JSON object");
  std::string id = text_of(payload, "id");
  if (id.empty()) id = random_id("task_");
  std::string name = text_of(payload, "name");
  if (name.empty()) name = id;
  // Steps are stored as given; their shape is only checked at run time.
  Json steps = payload.contains("steps") ? payload["steps"] : Json::array();
  // Parsed before the record is built, so a bad value throws with the store untouched.
  long long retry = payload.contains("retry") ? retry_count(payload["retry"]) : 0;

  // created_at is set anew, so replacing a task moves it to the front of list_tasks.
  Json record = {{"id", id}, {"name", name}, {"steps", steps}, {"retry", retry}, {"created_at", now_iso()}};
  std::lock_guard lock(mutex_);
  auto it = task_index_.find(id);
  std::optional<Json> replaced;
  if (it != task_index_.end()) {
    replaced = std::move(tasks_[it->second]);
    tasks_[it->second] = record;
  } else {
    task_index_[id] = tasks_.size();
    tasks_.push_back(record);
  }
  try {
    _save_tasks();
  } catch (...) {
    // Nothing was stored: the memory keeps matching the file.
    if (replaced) {
      tasks_[task_index_[id]] = std::move(*replaced);
    } else {
      tasks_.pop_back();
      task_index_.erase(id);
    }
    throw;
  }
  // The cache is cleared only after a successful save.
  tasks_json_.reset();
  return record;
}

void TaskEngine::_reap_finished_threads() {
  for (auto& [id, run] : active_) {
    // Joining only finished threads keeps this call from blocking while the lock is held.
    if (run->finished && run->thread.joinable()) run->thread.join();
  }
}

RunRecord TaskEngine::run_task(const std::string& task_id, const std::string& trigger) {
  std::lock_guard lock(mutex_);
  auto it = task_index_.find(task_id);
  if (it == task_index_.end()) throw Error("task not found");
  // Copied so the run uses the definition as it is now, whatever create_task does later.
  Json task = tasks_[it->second];

  RunRecord record;
  record.id = random_id("run_");
  while (run_index_.count(record.id)) record.id = random_id("run_");
  record.task_id = task_id;
  record.task_name = text_of(task, "name");
  record.trigger = trigger;
  record.status = "running";
  record.started_at = now_iso();
  record.log_file = "logs/runs/" + record.id + ".log";

  _reap_finished_threads();
  auto active = std::make_shared<ActiveRun>();
  active_[record.id] = active;
  run_index_[record.id] = runs_.size();
  runs_.push_back(record);
  // Started while the lock is held and after the record is stored, so _finish_run always finds the
  // run in run_index_.
  active->thread = std::thread([this, id = record.id, task = std::move(task), active] {
    set_thread_name(id);
    try {
      _execute_run(id, task, active->stop);
    } catch (...) {
      // Nothing may escape a run thread; _execute_run records its own failures.
    }
    // Set only after _finish_run returns, so the reaper joins only a thread that is ending.
    active->finished = true;
  });
  return record;
}

void TaskEngine::_execute_run(const std::string& run_id, const Json& task, const std::atomic<bool>& stop) {
  RunLog log(workspace_.run_log_dir() / (run_id + ".log"));
  std::string last_error;
  try {
    // A retry of 2 gives three attempts; no retry member gives one.
    const long long attempts = retry_count(task.contains("retry") ? task["retry"] : Json(0)) + 1;
    const std::string name = text_of(task, "name");
    const Json steps = task.contains("steps") ? task["steps"] : Json::array();
    for (long long attempt = 1; attempt <= attempts; ++attempt) {
      try {
        log.append("run_start | task=" + name + " | attempt=" + std::to_string(attempt));
        if (!steps.is_array()) throw Error("steps must be a list, not " + std::string(steps.type_name()));
        StepRunner runner(workspace_, policy_, stop, log);
        for (const auto& step : steps) {
          // Also checked between steps, so a stop set during a step that does not poll it acts
          // before the next step.
          if (stop.load()) throw Error(kStopped);
          runner.run(step);
        }
        log.append("run_end | success");
        _finish_run(run_id, "success", "");
        return;
      } catch (const std::exception& e) {
        last_error = e.what();
        log.append("run_error | " + last_error);
        // No retry note or 600 ms pause follows the last attempt.
        if (attempt < attempts) {
          log.append("retrying...");
          std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
      }
    }
  } catch (const std::exception& e) {
    // The task itself is unusable (a retry value edited by hand, a log that cannot be written).
    last_error = e.what();
  }
  // The status follows the last error text: one containing stopped in any case, such as run
  // stopped by user, marks the run stopped; any other text, even an empty one, marks it failed.
  const bool stopped = to_lower_ascii(last_error).find("stopped") != std::string::npos;
  _finish_run(run_id, stopped ? "stopped" : "failed", last_error);
}

void TaskEngine::_finish_run(const std::string& run_id, const std::string& status, const std::string& error) {
  RunRecord snapshot;
  {
    std::lock_guard lock(mutex_);
    RunRecord& record = runs_[run_index_.at(run_id)];
    record.status = status;
    record.ended_at = now_iso();
    record.error = error;
    // Copied so listeners get a fixed record and run without the lock.
    snapshot = record;
  }
  _notify(snapshot);
}

void TaskEngine::_notify(const RunRecord& record) {
  std::vector<RunListener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Called without the lock, so a listener may call back into the engine.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) {
    try {
      listener(record);
    } catch (const std::exception& e) {
      try {
        append_log(workspace_, workspace_.app_log(), std::string("listener_error | ") + e.what());
      } catch (...) {
      }
    }
  }
}

RunRecord TaskEngine::stop_run(const std::string& run_id) {
  std::lock_guard lock(mutex_);
  auto active = active_.find(run_id);
  if (active == active_.end()) throw Error("run not found");
  // Only sets the flag; the record returned is the current one, so a running run still shows
  // running until its thread reacts.
  active->second->stop = true;
  auto it = run_index_.find(run_id);
  if (it == run_index_.end()) throw Error("run not found");
  return runs_[it->second];
}

std::string TaskEngine::get_run_logs(const std::string& run_id, int lines) const {
  // An unusable id gives empty text rather than an error.
  if (!is_plain_file_name(run_id)) return "";
  return read_tail(workspace_.run_log_dir() / (run_id + ".log"), lines);
}

}  // namespace tarnel

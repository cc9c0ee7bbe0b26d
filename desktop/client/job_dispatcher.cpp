/*
 * Tracks in-flight keys and result handlers for background jobs and delivers each result on the
 * dispatcher's thread. A job is submitted under a key; its worker's signal is queued back to
 * on_worker_result, which clears the key and then runs the one-shot handler stored for it, or else
 * the lasting key handler. Because results arrive queued, a one-shot handler set in the same
 * event-loop turn as the submission is still found.
 */
#include "client/job_dispatcher.h"

#include <chrono>

#include "client/api_worker.h"

namespace tarnel {

JobDispatcher::JobDispatcher(std::shared_ptr<const ApiClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client)), thread_pool_(QThreadPool::globalInstance()) {
  // Registering the type lets ApiResult be copied into queued signal events between threads.
  qRegisterMetaType<tarnel::ApiResult>();
}

void JobDispatcher::set_key_handler(const QString& key, ResultHandler handler) {
  key_handlers_.insert(key, std::move(handler));
}

QString JobDispatcher::make_one_shot_key(const QString& tag) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Two calls that read the same 1000 ns get keys ending in 1000 and 1001; a clock that goes back
  // keeps counting up from the last key.
  last_key_time_ = now > last_key_time_ ? now : last_key_time_ + 1;
  return tag + "_" + QString::number(last_key_time_);
}

bool JobDispatcher::submit_http(const QString& key, const std::string& method, const std::string& path,
                                const std::optional<Json>& payload, int timeout, bool skip_if_running) {
  // Without skip_if_running a duplicate key starts anyway; the set holds the key once, so the
  // first result clears it while the second job still runs.
  if (skip_if_running && inflight_keys_.contains(key)) return false;
  inflight_keys_.insert(key);
  auto* worker = new ApiWorker(client_, key, method, path, payload, timeout);
  // Queued so the slot runs on the dispatcher's thread rather than on the pool thread that emits.
  connect(worker->carrier(), &ApiWorkerSignals::finished, this, &JobDispatcher::on_worker_result,
          Qt::QueuedConnection);
  thread_pool_->start(worker);
  return true;
}

void JobDispatcher::set_one_shot_handler(const QString& key, ResultHandler handler) {
  one_shot_handlers_.insert(key, std::move(handler));
}

// Function jobs are not entered in inflight_keys_, so is_inflight stays false for them.
void JobDispatcher::submit_func(const QString& key, std::function<ApiResult()> fn) {
  auto* worker = new FuncWorker(key, std::move(fn));
  connect(worker->carrier(), &ApiWorkerSignals::finished, this, &JobDispatcher::on_worker_result,
          Qt::QueuedConnection);
  thread_pool_->start(worker);
}

void JobDispatcher::on_worker_result(const QString& key, const tarnel::ApiResult& result) {
  inflight_keys_.remove(key);
  // The one-shot handler is removed before it runs, so it fires at most once, and it takes
  // precedence over a key handler for the same key.
  if (auto it = one_shot_handlers_.find(key); it != one_shot_handlers_.end()) {
    ResultHandler handler = std::move(it.value());
    one_shot_handlers_.erase(it);
    if (handler) handler(result);
    return;
  }
  if (auto it = key_handlers_.constFind(key); it != key_handlers_.constEnd() && it.value()) {
    // A copy: the handler may register or replace handlers while it runs.
    ResultHandler handler = it.value();
    handler(result);
  }
}

}  // namespace tarnel

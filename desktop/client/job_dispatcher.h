#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/api_client.h"

namespace tarnel {

using ResultHandler = std::function<void(const ApiResult&)>;

// Hands jobs to the global pool and routes each result back, on the window thread, to the one-shot
// handler given with the job or to the handler registered for its key. Lives on the window thread;
// all its state is touched only there.
class JobDispatcher final : public QObject {
  Q_OBJECT
 public:
  explicit JobDispatcher(std::shared_ptr<const ApiClient> client, QObject* parent = nullptr);
  JobDispatcher(const JobDispatcher&) = delete;
  JobDispatcher& operator=(const JobDispatcher&) = delete;

  const std::shared_ptr<const ApiClient>& client() const { return client_; }
  void set_client(std::shared_ptr<const ApiClient> client) { client_ = std::move(client); }

  // The handler of a keyed (poll) result.
  void set_key_handler(const QString& key, ResultHandler handler);

  // "{tag}_{t}": t is the wall clock in nanoseconds, bumped past the last key handed out so two
  // submissions within one clock tick still get distinct keys.
  QString make_one_shot_key(const QString& tag);

  // Hands an HTTP job to the pool unless skip_if_running and the key is still out. Returns whether
  // a job was started.
  bool submit_http(const QString& key, const std::string& method, const std::string& path,
                   const std::optional<Json>& payload, int timeout, bool skip_if_running);
  // Remembers the handler of a pending one-shot key.
  void set_one_shot_handler(const QString& key, ResultHandler handler);
  void submit_func(const QString& key, std::function<ApiResult()> fn);

  bool is_inflight(const QString& key) const { return inflight_keys_.contains(key); }
  const QSet<QString>& inflight_keys() const { return inflight_keys_; }
  qsizetype pending_one_shots() const { return one_shot_handlers_.size(); }

 public slots:
  void on_worker_result(const QString& key, const tarnel::ApiResult& result);

 private:
  std::shared_ptr<const ApiClient> client_;
  QThreadPool* thread_pool_;
  QSet<QString> inflight_keys_;
  QHash<QString, ResultHandler> one_shot_handlers_;
  QHash<QString, ResultHandler> key_handlers_;
  std::int64_t last_key_time_ = 0;
};

}  // namespace tarnel

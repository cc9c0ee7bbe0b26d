#pragma once
#include <QObject>
#include <QRunnable>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/api_client.h"

namespace tarnel {

// Carries a job's one result back to the window thread.
class ApiWorkerSignals final : public QObject {
  Q_OBJECT
 public:
  ApiWorkerSignals();

 signals:
  void finished(const QString& key, const tarnel::ApiResult& result);
};

// One HTTP call on a pool thread.
class ApiWorker final : public QRunnable {
 public:
  ApiWorker(std::shared_ptr<const ApiClient> client, QString key, std::string method, std::string path,
            std::optional<Json> payload = std::nullopt, int timeout = 8);
  void run() override;
  ApiWorkerSignals* carrier() const { return signals_.get(); }

 private:
  std::shared_ptr<const ApiClient> client_;
  QString key_;
  std::string method_;
  std::string path_;
  std::optional<Json> payload_;
  int timeout_;
  std::unique_ptr<ApiWorkerSignals> signals_;
};

// Any slow function on a pool thread; an exception becomes a failed result.
class FuncWorker final : public QRunnable {
 public:
  FuncWorker(QString key, std::function<ApiResult()> fn);
  void run() override;
  ApiWorkerSignals* carrier() const { return signals_.get(); }

 private:
  QString key_;
  std::function<ApiResult()> fn_;
  std::unique_ptr<ApiWorkerSignals> signals_;
};

}  // namespace tarnel

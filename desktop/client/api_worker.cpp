/*
 * Runs one job on a pool thread and emits its key and result through a signals object the job
 * owns. ApiWorker makes one call through the shared client; FuncWorker calls any function. The
 * receiver connects to carrier() before the pool starts the job, so the single emission is not
 * missed.
 */
#include "client/api_worker.h"

#include <QThread>

namespace tarnel {

ApiWorkerSignals::ApiWorkerSignals() {
  // Detached from any thread: the job deletes it on whichever pool thread ran it.
  moveToThread(nullptr);
}

ApiWorker::ApiWorker(std::shared_ptr<const ApiClient> client, QString key, std::string method, std::string path,
                     std::optional<Json> payload, int timeout)
    : client_(std::move(client)),
      key_(std::move(key)),
      method_(std::move(method)),
      path_(std::move(path)),
      payload_(std::move(payload)),
      timeout_(timeout),
      signals_(std::make_unique<ApiWorkerSignals>()) {}

void ApiWorker::run() {
  // Any method other than "GET" is sent as a POST.
  ApiResult result = method_ == "GET" ? client_->get(path_, timeout_) : client_->post(path_, payload_, timeout_);
  emit signals_->finished(key_, result);
}

FuncWorker::FuncWorker(QString key, std::function<ApiResult()> fn)
    : key_(std::move(key)), fn_(std::move(fn)), signals_(std::make_unique<ApiWorkerSignals>()) {}

void FuncWorker::run() {
  ApiResult result;
  // Exceptions are caught so that finished is still emitted with a failed result and the key's
  // receiver is not left waiting.
  try {
    result = fn_();
  } catch (const std::exception& e) {
    result = ApiResult::failure(e.what());
  } catch (...) {
    result = ApiResult::failure("unknown error");
  }
  emit signals_->finished(key_, result);
}

}  // namespace tarnel

/*
 * Ensures a backend answers before the window uses it. It probes the port, and when nothing
 * answers it starts a backend through the injected starter, then polls until the backend answers
 * or the attempts run out. The started BackendThread lives in backend_, which is swapped only
 * under mutex_ and destroyed outside it, because destroying it stops and joins the server thread.
 * Once shutdown() sets closed_, a later start is not kept and probing stops early.
 */
#include "window/backend_bootstrap.h"

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "core/workspace.h"
#include "platform/system_info.h"

namespace tarnel {

namespace {
// 50 attempts, each with a probe of at most 200 ms and a 100 ms pause, bound the wait at about 15
// seconds.
constexpr int kProbeAttempts = 50;
constexpr auto kProbeTimeout = std::chrono::milliseconds(200);
constexpr auto kProbePause = std::chrono::milliseconds(100);
}  // namespace

BackendBootstrap::BackendBootstrap(std::string host, int port, std::filesystem::path root, BackendStarter starter)
    : host_(std::move(host)), port_(port), root_(std::move(root)), starter_(std::move(starter)) {}

BackendBootstrap::~BackendBootstrap() { shutdown(); }

bool BackendBootstrap::_backend_reachable() const { return tcp_probe(host_, port_, kProbeTimeout); }

ApiResult BackendBootstrap::_try_start_backend() {
  // A backend that already answers is used as it is; backend_ stays empty and owns_backend()
  // reports false.
  if (_backend_reachable()) return ApiResult::success(Json{{"reachable", true}}, true);
  if (closed()) return ApiResult::failure("backend_start_exception: the window is closing");

  try {
    // A backend of ours that is not answering (its thread ended on an error) is replaced, never doubled.
    std::unique_ptr<BackendThread> previous;
    {
      std::lock_guard lock(mutex_);
      previous = std::move(backend_);
    }
    // Destroyed here, outside the lock, so its join does not hold up shutdown() or owns_backend().
    previous.reset();
    // Anything the starter throws lands in the catch below, with the log tail appended.
    std::unique_ptr<BackendThread> started = starter_(BackendOptions{root_, host_, port_});
    {
      std::lock_guard lock(mutex_);
      if (!closed_) {
        backend_ = std::move(started);
      }
    }
    // When the window closed meanwhile, `started` still holds the backend and stops it here.
  } catch (const std::exception& e) {
    std::string text = std::string("backend_start_exception: ") + e.what();
    if (const std::string tail = _read_boot_log_tail(); !tail.empty()) text += " | log_tail: " + tail;
    return ApiResult::failure(text);
  }

  // Stops as soon as the window closes, so a closing window does not keep this pool thread
  // probing.
  for (int attempt = 0; attempt < kProbeAttempts && !closed(); ++attempt) {
    if (_backend_reachable()) return ApiResult::success(Json{{"reachable", true}}, true);
    std::this_thread::sleep_for(kProbePause);
  }
  std::string text = "backend_start_timeout: " + host_ + ":" + std::to_string(port_);
  if (const std::string tail = _read_boot_log_tail(); !tail.empty()) text += " | log_tail: " + tail;
  return ApiResult::failure(text);
}

std::string BackendBootstrap::_read_boot_log_tail(int lines) const {
  if (lines <= 0) return {};
  try {
    const std::string text = read_tail(Workspace(root_).app_log(), 200);
    std::vector<std::string> kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      line = trim(line);
      if (!line.empty()) kept.push_back(std::move(line));
    }
    const std::size_t first = kept.size() > static_cast<std::size_t>(lines) ? kept.size() - lines : 0;
    std::string joined;
    for (std::size_t i = first; i < kept.size(); ++i) {
      if (!joined.empty()) joined += " || ";
      joined += kept[i];
    }
    return joined;
  } catch (...) {
    return {};
  }
}

void BackendBootstrap::shutdown() {
  std::unique_ptr<BackendThread> stopping;
  {
    std::lock_guard lock(mutex_);
    // Set before the swap, so a start that finishes later drops its backend instead of storing it.
    closed_ = true;
    stopping = std::move(backend_);
  }
  // Stopping joins the server thread, so it happens outside the lock.
  stopping.reset();
}

bool BackendBootstrap::owns_backend() const {
  std::lock_guard lock(mutex_);
  return backend_ != nullptr;
}

bool BackendBootstrap::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace tarnel

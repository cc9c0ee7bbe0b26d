#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "client/api_result.h"
#include "window/desktop_options.h"

namespace tarnel {

// Makes sure a backend answers on the configured port, starting one in this process when nothing
// does, and owns that backend: shutdown() (or the last owner going away) stops and joins it.
// Shared between the window and the start-up job, which may still run when the window closes.
class BackendBootstrap {
 public:
  BackendBootstrap(std::string host, int port, std::filesystem::path root, BackendStarter starter);
  ~BackendBootstrap();
  BackendBootstrap(const BackendBootstrap&) = delete;
  BackendBootstrap& operator=(const BackendBootstrap&) = delete;

  bool _backend_reachable() const;
  // The start-up job's body; runs on a pool thread and may take up to about 15 seconds.
  ApiResult _try_start_backend();
  // The last non-empty lines of logs/app.log joined with " || "; "" when there are none.
  std::string _read_boot_log_tail(int lines = 6) const;

  // Stops the backend this object started and refuses further starts.
  void shutdown();
  bool owns_backend() const;

 private:
  bool closed() const;

  std::string host_;
  int port_;
  std::filesystem::path root_;
  BackendStarter starter_;
  mutable std::mutex mutex_;  // guards the two members below; held only to swap them
  bool closed_ = false;
  std::unique_ptr<BackendThread> backend_;
};

}  // namespace tarnel

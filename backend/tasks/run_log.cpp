/*
 * Writes one run's log, opening the file and creating its folder only with the first entry, then
 * reusing that handle for later writes.
 */
#include "tasks/run_log.h"

namespace tarnel {

OpenLog& RunLog::file() {
  if (!file_) {
    std::filesystem::create_directories(path_.parent_path());
    file_ = std::make_unique<OpenLog>(path_);
  }
  return *file_;
}

void RunLog::append(std::string_view message) { file().append(message); }

void RunLog::append_lines(const std::vector<std::string>& messages) {
  // Returns before file() is reached, so an empty batch never creates the log.
  if (messages.empty()) return;
  std::string batch;
  for (const auto& message : messages) batch += format_log_entry(message);
  file().append_many(batch);
}

}  // namespace tarnel

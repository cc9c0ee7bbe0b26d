#include "core/workspace.h"

#include <system_error>

namespace tarnel {

namespace {
std::filesystem::path absolute_resolved(const std::filesystem::path& root) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(root), ec);
  return ec ? std::filesystem::absolute(root).lexically_normal() : resolved;
}
}  // namespace

Workspace::Workspace(std::filesystem::path root) : root_(absolute_resolved(root)) {
  // weakly_canonical keeps a trailing separator as an empty last element; drop it so joins stay clean.
  if (!root_.has_filename() && root_.has_parent_path() && root_ != root_.root_path()) {
    root_ = root_.parent_path();
  }
}

void Workspace::ensure_dirs() const {
  for (const auto& dir : {config_dir(), log_dir(), task_dir(), run_log_dir(), model_dir(), skill_dir()}) {
    std::filesystem::create_directories(dir);
  }
}

}  // namespace tarnel

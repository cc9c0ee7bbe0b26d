#include "core/workspace.h"

namespace tarnel {

std::filesystem::path resolve_path(const std::filesystem::path& path) {
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path));
  // weakly_canonical keeps a trailing separator as an empty last element; drop it so joins and
  // component comparisons stay clean.
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path()) {
    resolved = resolved.parent_path();
  }
  return resolved;
}

Workspace::Workspace(std::filesystem::path root) : root_(resolve_path(root)) {}

void Workspace::ensure_dirs() const {
  for (const auto& dir : {config_dir(), log_dir(), task_dir(), run_log_dir(), model_dir(), skill_dir()}) {
    std::filesystem::create_directories(dir);
  }
}

}  // namespace tarnel

#pragma once
#include <filesystem>

namespace tarnel {

// `path` made absolute with `.`, `..` and symbolic links resolved (as far as it exists), without a
// trailing separator.
std::filesystem::path resolve_path(const std::filesystem::path& path);

// The application root and the fixed tree below it. Passed by value to every manager;
// nothing in the program reads a global root.
class Workspace {
 public:
  explicit Workspace(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  std::filesystem::path config_dir() const { return root_ / "config"; }
  std::filesystem::path log_dir() const { return root_ / "logs"; }
  std::filesystem::path task_dir() const { return root_ / "tasks"; }
  std::filesystem::path run_log_dir() const { return root_ / "logs" / "runs"; }
  std::filesystem::path model_dir() const { return root_ / "models"; }
  std::filesystem::path skill_dir() const { return root_ / "skills"; }

  std::filesystem::path app_cfg_file() const { return config_dir() / "app.json"; }
  std::filesystem::path perm_file() const { return config_dir() / "permissions.json"; }
  std::filesystem::path im_file() const { return config_dir() / "im_config.json"; }
  std::filesystem::path skill_file() const { return config_dir() / "skills.json"; }
  std::filesystem::path desktop_cfg_file() const { return config_dir() / "desktop_ui.json"; }
  std::filesystem::path task_index() const { return task_dir() / "tasks_index.json"; }
  std::filesystem::path app_log() const { return log_dir() / "app.log"; }
  std::filesystem::path im_log() const { return log_dir() / "im.log"; }

  // Creates config, logs, tasks, logs/runs, models and skills (in that order); existing ones are kept.
  void ensure_dirs() const;

 private:
  std::filesystem::path root_;
};

}  // namespace tarnel

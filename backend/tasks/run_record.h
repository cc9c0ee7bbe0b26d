#pragma once
#include <optional>
#include <string>

#include "core/json.h"

namespace tarnel {

// One run of a task; the program alone owns these and keeps them in memory only.
struct RunRecord {
  std::string id;
  std::string task_id;
  std::string task_name;
  std::string trigger;
  std::string status;  // "running", then "success", "failed" or "stopped"
  std::string started_at;
  std::optional<std::string> ended_at;
  std::string error;
  std::string log_file;  // relative to the root

  Json to_json() const;
};

}  // namespace tarnel

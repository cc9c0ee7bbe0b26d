#pragma once
#include <atomic>
#include <filesystem>

#include "core/json.h"
#include "core/workspace.h"
#include "tasks/run_log.h"
#include "tasks/security_policy.h"

namespace tarnel {

// Executes the steps of one run attempt. Every failure is thrown as an exception whose text becomes
// the attempt's error.
class StepRunner {
 public:
  StepRunner(const Workspace& workspace, const SecurityPolicy& policy, const std::atomic<bool>& stop_flag,
             RunLog& log)
      : workspace_(workspace), policy_(policy), stop_(stop_flag), log_(log) {}

  void run(const Json& step);

  // The path below the root that `relative` names, with links resolved; nothing when it lies outside.
  static std::optional<std::filesystem::path> resolve_in_root(const std::filesystem::path& root,
                                                              const std::string& relative);

 private:
  void command(const Json& step);
  void file_write(const Json& step);
  void file_copy(const Json& step);
  void open_url(const Json& step);
  void sleep(const Json& step);
  void throw_if_stopped() const;

  const Workspace& workspace_;
  const SecurityPolicy& policy_;
  const std::atomic<bool>& stop_;
  RunLog& log_;
};

}  // namespace tarnel

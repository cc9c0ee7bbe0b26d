#pragma once
#include <memory>

#include "core/workspace.h"
#include "tasks/security_policy.h"
#include "tasks/task_engine.h"

namespace tarnel {

// Builds every manager once, in order, over one workspace; routes reach the managers through it.
class AppRuntime {
 public:
  // Creates the workspace directories, then the policy and the engine, then logs "runtime_started".
  explicit AppRuntime(const Workspace& workspace);
  AppRuntime(const AppRuntime&) = delete;
  AppRuntime& operator=(const AppRuntime&) = delete;

  const Workspace& workspace() const { return workspace_; }
  SecurityPolicy& policy() { return *policy_; }
  TaskEngine& engine() { return *engine_; }

 private:
  Workspace workspace_;
  std::unique_ptr<SecurityPolicy> policy_;
  std::unique_ptr<TaskEngine> engine_;
};

}  // namespace tarnel

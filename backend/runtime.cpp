/*
 * Constructs the runtime so the workspace directories exist before the policy reads or writes its
 * file, since members initialize in declaration order: workspace, policy, then engine.
 */
#include "runtime.h"

#include "core/log.h"

namespace tarnel {

namespace {
const Workspace& prepared(const Workspace& workspace) {
  workspace.ensure_dirs();
  return workspace;
}
}  // namespace

AppRuntime::AppRuntime(const Workspace& workspace)
    : workspace_(prepared(workspace)),
      policy_(std::make_unique<SecurityPolicy>(workspace_)),
      engine_(std::make_unique<TaskEngine>(workspace_, *policy_)) {
  append_log(workspace_, workspace_.app_log(), "runtime_started");
}

}  // namespace tarnel

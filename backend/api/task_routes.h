#pragma once

namespace tarnel {

class ApiRouter;
class TaskEngine;

// The task and run routes.
void register_task_routes(ApiRouter& router, TaskEngine& engine);

}  // namespace tarnel

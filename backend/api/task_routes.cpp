/*
 * Registers the task and run endpoints on an ApiRouter, and each handler captures the TaskEngine
 * by reference, so the engine must outlive the router. Handlers wrap engine results in the
 * router's ok envelope. The run-start and stop routes are catching routes, so an engine error
 * becomes a 400 answer; on the other routes any exception becomes a 500. Before the create handler
 * runs, the router validates the body against its declared record, and the log route reads its
 * line count from the router's parsed query integers.
 */
#include "api/task_routes.h"

#include "net/api_router.h"
#include "tasks/task_engine.h"

namespace tarnel {

namespace {
// Builds one array element per run, keeping the order list_runs gives; no runs gives [].
Json runs_json(const std::vector<RunRecord>& runs) {
  Json list = Json::array();
  for (const auto& run : runs) list.push_back(run.to_json());
  return list;
}

// name and steps are required, and every item of steps must be an object; retry is an optional
// integer that the router fills with 0 when absent; false makes the router check these fields.
const RequestRecord kTaskCreateReq{
    "TaskCreateReq",
    {
        {"name", JsonKind::string, true, nullptr, std::nullopt},
        {"steps", JsonKind::array, true, nullptr, JsonKind::object},
        {"retry", JsonKind::integer, false, 0, std::nullopt},
    },
    false,
};
}  // namespace

void register_task_routes(ApiRouter& router, TaskEngine& engine) {
  // The dereferenced engine result is already JSON text, so it is spliced into the envelope
  // without being parsed again.
  router.add({"GET", "/api/tasks", RouteKind::passing, "List tasks, newest first", std::nullopt, {},
              [&engine](HttpRequest&) { return api_ok_raw(*engine.list_tasks_json()); }});

  router.add({"POST", "/api/tasks", RouteKind::passing, "Create a task", kTaskCreateReq, {},
              [&engine](HttpRequest& request) {
                // Only the declared members reach the engine, so a task created here always gets a new id.
                Json payload = {{"name", request.json["name"]},
                                {"steps", request.json["steps"]},
                                {"retry", request.json["retry"]}};
                return api_ok(engine.create_task(payload));
              }});

  router.add({"POST", "/api/tasks/{task_id}/run", RouteKind::catching, "Start a run of a task", std::nullopt, {},
              [&engine](HttpRequest& request) {
                // The pattern names task_id and the router only calls a handler whose pattern
                // matched, so at() finds it.
                return api_ok(engine.run_task(request.path_params.at("task_id"), "ui").to_json());
              }});

  router.add({"POST", "/api/runs/{run_id}/stop", RouteKind::catching, "Ask a run to stop", std::nullopt, {},
              [&engine](HttpRequest& request) {
                return api_ok(engine.stop_run(request.path_params.at("run_id")).to_json());
              }});

  router.add({"GET", "/api/runs", RouteKind::passing, "List runs, newest first", std::nullopt, {},
              [&engine](HttpRequest&) { return api_ok(runs_json(engine.list_runs())); }});

  router.add({"GET", "/api/runs/{run_id}/logs", RouteKind::passing, "Tail of a run's log", std::nullopt,
              {{"lines", 120}}, [&engine](HttpRequest& request) {
                const std::string& run_id = request.path_params.at("run_id");
                long long lines = request.int_params.at("lines");
                // Clamping before the cast keeps the value inside int, e.g. 5000000000 becomes
                // 1000000000 and -7 becomes -1; the router has already put 120 here when the query
                // has no lines.
                int clamped = static_cast<int>(std::clamp<long long>(lines, -1, 1'000'000'000));
                return api_ok(Json{{"run_id", run_id}, {"logs", engine.get_run_logs(run_id, clamped)}});
              }});
}

}  // namespace tarnel

// bench-backend: the in-process costs behind the whole-process figures of scripts/bench.sh, so a
// slow request or a slow run log can be traced to its part.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/task_routes.h"
#include "core/json_file.h"
#include "core/log.h"
#include "core/workspace.h"
#include "net/api_router.h"
#include "net/request_guard.h"
#include "runtime.h"
#include "tasks/run_log.h"

namespace fs = std::filesystem;
using namespace tarnel;

namespace {

fs::path make_temp_root() {
  std::string pattern = (fs::temp_directory_path() / "tarnel-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// A store of `count` tasks written straight to the index, like a long-used installation; creating
// them through the engine would save the index once per task.
Json task_store(int count) {
  Json items = Json::array();
  const char* kinds[] = {"backup", "report", "cleanup", "sync"};
  for (int i = 0; i < count; ++i) {
    std::string name = std::string(kinds[i % 4]) + " job " + std::to_string(i);
    Json steps = Json::array({
        Json{{"type", "command"}, {"value", "echo starting " + name}},
        Json{{"type", "file_write"}, {"path", "tasks/out_" + std::to_string(i) + ".txt"}, {"content", "done"}},
    });
    if (i % 3 == 0) steps.push_back(Json{{"type", "sleep"}, {"value", 1}});
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2026-01-%02dT%02d:%02d:%02d", 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    items.push_back(Json{{"id", "task_" + std::to_string(100000 + i)},
                         {"name", name},
                         {"steps", steps},
                         {"retry", i % 2},
                         {"created_at", stamp}});
  }
  return Json{{"items", items}};
}

// A runtime over a temporary root holding 1,000 tasks, with the routes the server dispatches to.
struct Backend {
  fs::path root = make_temp_root();
  std::unique_ptr<AppRuntime> runtime;
  ApiRouter router{"Tarnel Local API", "bench"};

  Backend() {
    Workspace workspace(root);
    workspace.ensure_dirs();
    save_json(workspace.task_index(), task_store(1000));
    runtime = std::make_unique<AppRuntime>(workspace);
    register_task_routes(router, runtime->engine());
  }
  ~Backend() {
    runtime.reset();
    fs::remove_all(root);
  }
};

Backend& backend() {
  static Backend instance;
  return instance;
}

HttpRequest get_request(const std::string& path) {
  HttpRequest request;
  request.method = "GET";
  request.path = path;
  request.headers = {{"host", "127.0.0.1:8765"}, {"user-agent", "wrk"}, {"accept", "*/*"}};
  return request;
}

// What a cache miss of the task list costs: copy, sort and serialise 1,000 tasks.
void list_tasks_json_uncached(benchmark::State& state) {
  auto& engine = backend().runtime->engine();
  for (auto _ : state) {
    std::string text = dump_compact(Json(engine.list_tasks()));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(list_tasks_json_uncached)->Unit(benchmark::kMicrosecond);

// The request path below the HTTP layer: guard plus route, as the server runs it per request.
void handle_request(benchmark::State& state, const std::string& path) {
  auto& b = backend();
  size_t bytes = 0;
  for (auto _ : state) {
    HttpRequest request = get_request(path);
    auto refusal = refuse_browser_request(request, 8765);
    HttpResponse response = refusal ? *refusal : b.router.dispatch(request);
    bytes = response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(handle_request, get_tasks_1000, std::string("/api/tasks"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(handle_request, get_runs_empty, std::string("/api/runs"))->Unit(benchmark::kMicrosecond);

void format_log_entry_line(benchmark::State& state) {
  for (auto _ : state) {
    std::string entry = format_log_entry("123456");
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(format_log_entry_line);

// Batches as a busy command delivers them (one pipe read of short lines), appended to a real file.
void run_log_append_lines(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  fs::path root = make_temp_root();
  std::vector<std::string> lines;
  for (int i = 0; i < batch; ++i) lines.push_back(std::to_string(100000 + i));
  {
    RunLog log(root / "run.log");
    for (auto _ : state) log.append_lines(lines);
  }
  fs::remove_all(root);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(run_log_append_lines)->Arg(1)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();

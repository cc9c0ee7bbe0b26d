// bench-run-timer: starts a run of a task and waits for its end over one kept-alive connection,
// polling every few milliseconds, so the measured time is the run's own and not the poller's
// process start-ups. Prints "<run id> <status> <seconds>".
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bench-run-timer PORT TASK_ID\n";
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string task_id = argv[2];
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);

  const auto start = std::chrono::steady_clock::now();
  auto started = client.Post(("/api/tasks/" + task_id + "/run").c_str(), "", "application/json");
  if (!started || started->status != 200) {
    std::cerr << "bench-run-timer: the run did not start\n";
    return 1;
  }
  const std::string run_id = Json::parse(started->body)["data"]["id"].get<std::string>();

  std::string status = "running";
  while (status == "running") {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto runs = client.Get("/api/runs");
    if (!runs || runs->status != 200) {
      std::cerr << "bench-run-timer: cannot list runs\n";
      return 1;
    }
    const Json listed = Json::parse(runs->body);
    for (const auto& run : listed["data"]) {
      if (run["id"] == run_id) status = run["status"].get<std::string>();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %s %.6f\n", run_id.c_str(), status.c_str(), seconds);
  return 0;
}

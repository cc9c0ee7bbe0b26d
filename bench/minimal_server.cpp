// bench-minimal-server: cpp-httplib with the backend's pool and keep-alive settings, answering two
// GET paths with bytes read once from files. It is the ceiling the backend's request rate is held to.
#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Copies the whole file as raw bytes into out; it returns false only when the file cannot be
// opened, so an empty file gives an empty body.
bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

// Exit code 2 marks a wrong argument count, kept apart from the 1 returned for unreadable files or
// a failed bind.
int usage() {
  std::cerr << "usage: bench-minimal-server PORT TASKS_BODY_FILE RUNS_BODY_FILE\n"
               "Serves GET /api/tasks and GET /api/runs with the files' bytes on 127.0.0.1:PORT (0 = any).\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  // atoi gives 0 for a non-numeric argument, which then selects any free port.
  const int wanted_port = std::atoi(argv[1]);
  std::string tasks_body, runs_body;
  if (!read_file(argv[2], tasks_body) || !read_file(argv[3], runs_body)) {
    std::cerr << "bench-minimal-server: cannot read the body files\n";
    return 1;
  }

  httplib::Server server;
  // The pool factory is replaced so each accepted connection is served by one of 16 threads.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_keep_alive_max_count(1000);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.set_tcp_nodelay(true);
  // Both handlers capture the bodies by reference; they live in main, which does not return until
  // listening ends.
  server.Get("/api/tasks", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(tasks_body, "application/json");
  });
  server.Get("/api/runs", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(runs_body, "application/json");
  });

  // With port 0 the library picks the port and returns it; otherwise a failed bind is turned into
  // -1, so the check below covers a failure of either call.
  const int port = wanted_port == 0 ? server.bind_to_any_port("127.0.0.1")
                                    : (server.bind_to_port("127.0.0.1", wanted_port) ? wanted_port : -1);
  if (port <= 0) {
    std::cerr << "bench-minimal-server: cannot listen on port " << wanted_port << "\n";
    return 1;
  }
  // Flushed at once so a script reading this line from a pipe sees the port before listening
  // blocks.
  std::printf("listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}

#pragma once
// Starting and serving the local API: the runtime, its routes and the HTTP server, as one unit.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace tarnel {

class AppRuntime;
class ApiRouter;
class HttpServer;

struct BackendOptions {
  std::filesystem::path root;    // the application root
  std::string host = "127.0.0.1";
  int port = 8765;               // 0 picks a free port
};

// The runtime, its API routes and the HTTP server that serves them.
class BackendServer {
 public:
  // Builds the runtime (directories, settings files, managers) and the routes; throws if that fails.
  explicit BackendServer(const BackendOptions& options);
  ~BackendServer();
  BackendServer(const BackendServer&) = delete;
  BackendServer& operator=(const BackendServer&) = delete;

  // Binds the address; returns the bound port. Throws tarnel::Error when the address is taken.
  int bind();
  // Serves until stop(); binds first if bind() was not called.
  void serve();
  // Ends serve() from any thread; safe to call more than once.
  void stop();

  // The bound port (0 before bind()).
  int port() const;
  AppRuntime& runtime() { return *runtime_; }
  const BackendOptions& options() const { return options_; }

 private:
  BackendOptions options_;
  std::unique_ptr<AppRuntime> runtime_;
  std::unique_ptr<ApiRouter> router_;
  std::unique_ptr<HttpServer> server_;
};

// Serves in the calling thread until the server stops. An error that ends serving is appended to
// logs/app.log as "backend_run_error | {error}" plus a second entry with its trace, then rethrown.
void run_backend(BackendServer& server);

// The backend serving in a thread of its own. Stopping (or destroying) it stops the server and
// joins the thread.
class BackendThread {
 public:
  explicit BackendThread(std::unique_ptr<BackendServer> server);
  ~BackendThread();
  BackendThread(const BackendThread&) = delete;
  BackendThread& operator=(const BackendThread&) = delete;

  void stop();
  // Whether serving has ended (stopped or failed).
  bool finished() const { return done_; }
  BackendServer& server() { return *server_; }

 private:
  std::unique_ptr<BackendServer> server_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Builds the backend in the calling thread (errors propagate) and serves it in a new thread;
// returns at once, without waiting for the port. A failure inside the thread is appended to
// logs/app.log as "backend_thread_error | {error}" plus its trace.
std::unique_ptr<BackendThread> start_backend_thread(const BackendOptions& options);

}  // namespace tarnel

/*
 * Assembles the backend. BackendServer owns a runtime, a router built over the runtime's engine
 * and an HTTP server over that router, each built from the one before. run_backend serves in the
 * calling thread, logs a failure to the app log and rethrows it. BackendThread runs run_backend in
 * its own thread and sets an atomic flag when serving ends, which the owner can poll. Stopping
 * always goes through the HTTP server's stop and then joins the thread.
 */
#include "backend_host.h"

#include <typeinfo>

#include "api/task_routes.h"
#include "core/error.h"
#include "core/log.h"
#include "net/api_router.h"
#include "net/http_server.h"
#include "platform/system_info.h"
#include "runtime.h"

namespace tarnel {

namespace {
constexpr const char* kApiTitle = "Tarnel Local API";
constexpr const char* kApiVersion = "0.1.2";

std::unique_ptr<ApiRouter> build_router(AppRuntime& runtime) {
  auto router = std::make_unique<ApiRouter>(kApiTitle, kApiVersion);
  register_task_routes(*router, runtime.engine());
  // The raw pointer stays valid after the unique_ptr is returned, because moving the unique_ptr
  // does not move the ApiRouter; the document is built per request, so it lists every route
  // including this one.
  const ApiRouter* self = router.get();
  router->add({"GET", "/openapi.json", RouteKind::passing, "This description", std::nullopt, {},
               [self](HttpRequest&) {
                 HttpResponse response;
                 // Unlike the API routes, the description is sent bare, without the ok envelope.
                 response.body = dump_compact(self->openapi());
                 return response;
               }});
  return router;
}

// A failure entry followed by a second entry that says where it came from, for the desktop's
// start-up diagnostics.
void log_failure(const Workspace& workspace, const std::string& key, const std::exception& error,
                 const std::string& where) {
  // Both appends share one try, so a failing log never replaces the error the caller is reporting.
  try {
    append_log(workspace, workspace.app_log(), key + " | " + error.what());
    // typeid(...).name() is implementation-defined text, often a mangled name.
    append_log(workspace, workspace.app_log(),
               std::string("Traceback: ") + typeid(error).name() + " raised in " + where + ": " + error.what());
  } catch (...) {
    // The log itself is unusable; the caller still learns of the error.
  }
}
}  // namespace

// Members are initialised in declaration order, which matches the dependencies: router_ needs
// *runtime_ and server_ needs *router_.
BackendServer::BackendServer(const BackendOptions& options)
    : options_(options),
      runtime_(std::make_unique<AppRuntime>(Workspace(options.root))),
      router_(build_router(*runtime_)),
      server_(std::make_unique<HttpServer>(*router_, HttpServerOptions{options.host, options.port})) {}

BackendServer::~BackendServer() { stop(); }

int BackendServer::bind() { return server_->bind(); }

void BackendServer::serve() { server_->listen(); }

void BackendServer::stop() { server_->stop(); }

int BackendServer::port() const { return server_->port(); }

void run_backend(BackendServer& server) {
  try {
    server.serve();
  } catch (const std::exception& e) {
    log_failure(server.runtime().workspace(), "backend_run_error", e,
                "run_backend(" + server.options().host + ", " + std::to_string(server.options().port) + ")");
    // Rethrowing lets BackendThread log the same error again as backend_thread_error, so a serving
    // failure leaves four entries.
    throw;
  }
}

BackendThread::BackendThread(std::unique_ptr<BackendServer> server) : server_(std::move(server)) {
  // thread_ is declared after server_ and done_, so both are initialised before the thread can use
  // them.
  thread_ = std::thread([this] {
    set_thread_name("backend");
    try {
      run_backend(*server_);
    } catch (const std::exception& e) {
      log_failure(server_->runtime().workspace(), "backend_thread_error", e, "the backend thread");
    }
    done_ = true;
  });
}

BackendThread::~BackendThread() { stop(); }

void BackendThread::stop() {
  // After the first join the thread is no longer joinable, so a later stop or the destructor
  // returns at once.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

// The server is built here in the caller's thread, so construction errors reach the caller instead
// of the thread.
std::unique_ptr<BackendThread> start_backend_thread(const BackendOptions& options) {
  return std::make_unique<BackendThread>(std::make_unique<BackendServer>(options));
}

}  // namespace tarnel

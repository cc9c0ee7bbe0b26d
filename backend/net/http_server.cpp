#include "net/http_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/error.h"
#include "core/text.h"
#include "net/api_router.h"
#include "net/request_guard.h"

namespace tarnel {

struct HttpServer::Impl {
  const ApiRouter& router;
  HttpServerOptions options;
  httplib::Server server;
  std::atomic<int> port{0};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> listen_started{false};
  std::atomic<bool> listen_active{false};

  // The library only acts on stop() while its accept loop runs, so keep asking until it has ended.
  void stop_until_idle() {
    while (listen_active) {
      server.stop();
      if (listen_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Impl(const ApiRouter& r, HttpServerOptions o) : router(r), options(std::move(o)) {}

  void handle(const httplib::Request& req, httplib::Response& res) {
    HttpRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.headers) request.headers.emplace(to_lower_ascii(name), value);
    for (const auto& [name, value] : req.params) request.query.emplace(name, value);
    request.body = req.body;

    HttpResponse response;
    if (auto refusal = refuse_browser_request(request, port.load())) {
      response = std::move(*refusal);
    } else {
      response = router.dispatch(request);
    }
    res.status = response.status;
    res.set_content(std::move(response.body), response.content_type.c_str());
  }
};

HttpServer::HttpServer(const ApiRouter& router, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {
  auto& server = impl_->server;
  int threads = impl_->options.worker_threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  // The library's default adds SO_REUSEPORT, which lets a second server bind the same port and
  // share its connections; only address reuse (for a quick restart) is wanted.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // Headers and body leave in two writes; with Nagle's algorithm the second waits for the peer's
  // delayed acknowledgement (about 40 ms) on every request of a kept-alive connection.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(impl_->options.max_body_bytes);
  server.set_keep_alive_max_count(1000);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);

  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);

  // HTTP/1.1 lets a request without Content-Length or chunked coding carry no body; the HTTP layer
  // below would refuse such a POST, so it is answered here before any body is read.
  server.set_pre_routing_handler([impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    impl->handle(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  // Errors found by the HTTP layer itself (oversized body, unknown method) still answer with a detail.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content(dump_compact(Json{{"detail", reason_phrase(res.status)}}), "application/json");
    }
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(reason_phrase(500), "text/plain; charset=utf-8");
  });
}

HttpServer::~HttpServer() {
  if (impl_->port != 0 && !impl_->listen_started) {
    // A bound socket is closed only by the accept loop; run it once so the port is released.
    impl_->stop_requested = true;
    try {
      listen();
    } catch (...) {
    }
  }
  stop();
}

int HttpServer::bind() {
  if (impl_->port.load() != 0) return impl_->port.load();
  const auto& o = impl_->options;
  int port = o.port == 0 ? impl_->server.bind_to_any_port(o.host.c_str())
                         : (impl_->server.bind_to_port(o.host.c_str(), o.port) ? o.port : -1);
  if (port <= 0) {
    throw Error("cannot listen on " + o.host + ":" + std::to_string(o.port) + ": address in use or not available");
  }
  impl_->port = port;
  return port;
}

void HttpServer::listen() {
  bind();
  impl_->listen_started = true;
  impl_->listen_active = true;
  // A stop() that came before this point saw no active loop and left; end the loop on its behalf.
  std::thread late_stop;
  if (impl_->stop_requested) late_stop = std::thread([impl = impl_.get()] { impl->stop_until_idle(); });
  const bool ended_cleanly = impl_->server.listen_after_bind();
  impl_->listen_active = false;
  if (late_stop.joinable()) late_stop.join();
  if (!ended_cleanly && !impl_->stop_requested) throw Error("the HTTP server stopped unexpectedly");
}

void HttpServer::stop() {
  impl_->stop_requested = true;
  impl_->stop_until_idle();
}

int HttpServer::port() const { return impl_->port.load(); }

}  // namespace tarnel

#pragma once
#include <memory>
#include <string>

namespace tarnel {

class ApiRouter;

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 8765;  // 0 picks a free port
  int worker_threads = 16;
  size_t max_body_bytes = 16 * 1024 * 1024;
};

// The router served over HTTP/1.1 on a pool of worker threads.
class HttpServer {
 public:
  HttpServer(const ApiRouter& router, HttpServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds; returns the port. Throws tarnel::Error when the address cannot be bound.
  int bind();
  // Accepts connections until stop(); returns normally after stop(), throws if serving fails.
  void listen();
  // Ends listen() from any thread, also one that has not begun yet; returns once the loop has ended.
  void stop();
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnel

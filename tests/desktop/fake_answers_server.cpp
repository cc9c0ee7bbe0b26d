/*
 * Runs an httplib server on a loopback port in its own thread, with a fixed route for each answer
 * shape the client tests expect. The port is bound in the constructor before the listening thread
 * starts, so port() is valid as soon as construction returns. The /echo handler runs on the server
 * thread and records the request under a mutex that the getters also lock.
 */
#include "fake_answers_server.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace tarnel::testing {

struct FakeAnswersServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // It is mutable so the const getters can lock it, and it guards content_type and body.
  mutable std::mutex mutex;
  std::string content_type;
  std::string body;
};

FakeAnswersServer::FakeAnswersServer() : impl_(std::make_unique<Impl>()) {
  auto& s = impl_->server;
  s.Get("/array", [](const httplib::Request&, httplib::Response& res) { res.set_content("[1,2]", "application/json"); });
  s.Get("/object", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":7,"extra":"kept"})", "application/json");
  });
  s.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  s.Get("/manager_error", [](const httplib::Request&, httplib::Response& res) {
    res.status = 400;
    res.set_content(R"({"detail":"no local model file"})", "application/json");
  });
  s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    // The 2.5-second sleep is longer than the timeout the client tests give this route.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    res.set_content("{}", "application/json");
  });
  // The raw Impl pointer stays valid because the destructor joins the thread before impl_ is
  // freed.
  s.Post("/echo", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(impl->mutex);
      impl->content_type = req.get_header_value("Content-Type");
      impl->body = req.body;
    }
    res.set_content(R"({"ok":true,"data":null,"error":null})", "application/json");
  });
  // Binding first fixes the port, and listen_after_bind then serves on that same socket.
  impl_->port = s.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
}

FakeAnswersServer::~FakeAnswersServer() {
  // stop must come before join; otherwise listen_after_bind never returns and the join blocks.
  impl_->server.stop();
  impl_->thread.join();
}

int FakeAnswersServer::port() const { return impl_->port; }

std::string FakeAnswersServer::last_content_type() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->content_type;
}

std::string FakeAnswersServer::last_body() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->body;
}

}  // namespace tarnel::testing

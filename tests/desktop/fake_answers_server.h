#pragma once
#include <memory>
#include <string>

namespace tarnel::testing {

// A loopback HTTP server answering every shape a client may meet: an array, an object without
// "ok", plain text, a manager error, a slow answer, and an echo of the last POST.
class FakeAnswersServer {
 public:
  FakeAnswersServer();
  ~FakeAnswersServer();
  FakeAnswersServer(const FakeAnswersServer&) = delete;
  FakeAnswersServer& operator=(const FakeAnswersServer&) = delete;

  int port() const;
  std::string last_content_type() const;
  std::string last_body() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnel::testing

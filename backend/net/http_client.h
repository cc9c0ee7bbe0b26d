#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

struct HttpClientRequest {
  std::string method = "GET";
  std::string url;
  std::string body;                                          // sent when the method is not GET
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Content-Type", "application/json"}
  std::chrono::milliseconds connect_timeout{8000};
  std::chrono::milliseconds timeout{8000};  // bounds the whole exchange; zero means no limit
  bool follow_redirects = true;
};

struct HttpClientResponse {
  enum class Failure { none, connect_failed, timed_out, other };
  Failure failure = Failure::none;
  std::string error;  // text of a transport failure
  long status = 0;
  std::string body;
  bool ok() const { return failure == Failure::none; }
};

// The program's one HTTP client (libcurl). Safe to use from several threads; every call opens its
// own connection.
class HttpClient {
 public:
  HttpClientResponse send(const HttpClientRequest& request) const;
};

}  // namespace tarnel

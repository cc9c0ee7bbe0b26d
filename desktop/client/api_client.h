#pragma once
#include <optional>
#include <string>

#include "client/api_result.h"
#include "core/json.h"

namespace tarnel {

// The HTTP client of the local API. Immutable once built, so any number of jobs may share it;
// changing the address means building a new client.
class ApiClient {
 public:
  explicit ApiClient(std::string base_url = "http://127.0.0.1:8765");

  const std::string& base_url() const { return base_url_; }

  ApiResult get(const std::string& path, int timeout = 8) const;
  ApiResult post(const std::string& path, const std::optional<Json>& payload = std::nullopt, int timeout = 8) const;

  // Never throws: every failure comes back as a failed result.
  ApiResult _request(const std::string& method, const std::string& path, const std::optional<Json>& payload,
                     int timeout) const;

 private:
  std::string base_url_;
};

}  // namespace tarnel

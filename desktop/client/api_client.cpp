/*
 * Turns a method, a path and an optional JSON payload into one blocking HTTP call against the
 * stored base address, and every outcome into an ApiResult. get and post both go through _request,
 * which sets the limits and body, maps transport failures and HTTP error statuses to failed
 * results, and wraps the parsed answer. Any exception thrown on the way becomes a failed result as
 * well.
 */
#include "client/api_client.h"

#include <chrono>

#include "net/http_client.h"

namespace tarnel {

ApiClient::ApiClient(std::string base_url) : base_url_(std::move(base_url)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

ApiResult ApiClient::get(const std::string& path, int timeout) const { return _request("GET", path, std::nullopt, timeout); }

ApiResult ApiClient::post(const std::string& path, const std::optional<Json>& payload, int timeout) const {
  return _request("POST", path, payload, timeout);
}

ApiResult ApiClient::_request(const std::string& method, const std::string& path, const std::optional<Json>& payload,
                              int timeout) const {
  try {
    HttpClientRequest request;
    request.url = base_url_ + path;
    // The timeout is in seconds and a value of zero or below is raised to one, so timeout 0 gives
    // 1000 ms for both the connect and the whole request.
    const auto limit = std::chrono::milliseconds(static_cast<long long>(timeout > 0 ? timeout : 1) * 1000);
    request.connect_timeout = limit;
    request.timeout = limit;
    request.follow_redirects = false;
    if (method == "GET") {
      request.method = "GET";
    } else {
      request.method = "POST";
      // A missing, null, empty-object or empty-array payload is sent as "{}", so a POST carries a
      // JSON body in each case.
      const bool empty = !payload || payload->is_null() || (payload->is_structured() && payload->empty());
      request.body = empty ? std::string("{}") : payload->dump();
      request.headers.emplace_back("Content-Type", "application/json");
    }

    const HttpClientResponse response = HttpClient().send(request);
    using Failure = HttpClientResponse::Failure;
    switch (response.failure) {
      case Failure::none:
        break;
      case Failure::connect_failed:
        return ApiResult::failure("Failed to establish a new connection: " + response.error);
      case Failure::timed_out:
        return ApiResult::failure("Request timed out: " + response.error);
      case Failure::other:
        return ApiResult::failure(response.error.empty() ? std::string("request failed") : response.error);
    }
    // Any status of 400 or more fails with the body as text before parsing, so an error envelope
    // from the backend is not read.
    if (response.status >= 400) {
      return ApiResult::failure("HTTP " + std::to_string(response.status) + ": " + response.body);
    }
    Json parsed = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return ApiResult::failure("invalid JSON in response: " + response.body.substr(0, 200));
    // An object answer is kept whole and its own ok, data and error members are read; any other
    // JSON value, such as an array, is wrapped as successful data.
    if (parsed.is_object()) return ApiResult(std::move(parsed));
    return ApiResult::success(std::move(parsed));
  } catch (const std::exception& e) {
    return ApiResult::failure(e.what());
  }
}

}  // namespace tarnel

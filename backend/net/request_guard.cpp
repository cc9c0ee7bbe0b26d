/*
 * Screens each incoming request before routing. The Host header, and an Origin when one is
 * present, must name a loopback host with exactly the served port, and a fetch marked cross-site
 * is refused. The first check that fails produces a 403 with its detail.
 */
#include "net/request_guard.h"

#include "core/text.h"

namespace tarnel {

namespace {
bool is_loopback_authority(const std::string& authority, int port) {
  std::string value = to_lower_ascii(trim(authority));
  const std::string suffix = ":" + std::to_string(port);
  // With port 8765, "localhost:8765" and "[::1]:8765" pass, while "localhost:8766" and a bare
  // "localhost" do not.
  for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (value == host + suffix) return true;
    // Port 80 may be left out of the Host header.
    if (port == 80 && value == host) return true;
  }
  return false;
}
}  // namespace

std::optional<HttpResponse> refuse_browser_request(const HttpRequest& request, int served_port) {
  if (!is_loopback_authority(request.header("host"), served_port)) {
    return detail_response(403, "host not allowed");
  }
  auto origin = request.headers.find("origin");
  if (origin != request.headers.end()) {
    std::string value = to_lower_ascii(trim(origin->second));
    const std::string scheme = "http://";
    // An Origin of "null" or one using https fails the scheme test and is refused.
    if (value.rfind(scheme, 0) != 0 || !is_loopback_authority(value.substr(scheme.size()), served_port)) {
      return detail_response(403, "origin not allowed");
    }
  }
  if (to_lower_ascii(trim(request.header("sec-fetch-site"))) == "cross-site") {
    return detail_response(403, "cross-site request not allowed");
  }
  return std::nullopt;
}

}  // namespace tarnel

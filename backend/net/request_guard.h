#pragma once
#include <optional>
#include <string>

#include "net/api_router.h"

namespace tarnel {

// Refuses what a web page in a browser could send to a loopback service: a Host that is not a
// loopback name with the served port (DNS rebinding), a foreign or null Origin, or a cross-site
// fetch. Returns the refusal, or nothing when the request may proceed.
std::optional<HttpResponse> refuse_browser_request(const HttpRequest& request, int served_port);

}  // namespace tarnel

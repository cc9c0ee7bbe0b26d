/*
 * Sends one HTTP request per call through a fresh libcurl easy handle, collecting the response
 * body into the returned response and turning transport failures into a Failure kind plus text.
 * Process-wide curl initialisation runs once before the first handle, and the handle is freed by
 * its unique_ptr on every return path.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tarnel {

namespace {
void global_init_once() {
  static std::once_flag once;
  // call_once makes concurrent first calls wait until curl_global_init has finished, so no thread
  // creates a handle before it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning a count other than size * count would make curl abort the transfer with a write error.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}
}  // namespace

HttpClientResponse HttpClient::send(const HttpClientRequest& request) const {
  global_init_once();
  HttpClientResponse response;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    response.failure = HttpClientResponse::Failure::other;
    response.error = "cannot initialise HTTP client";
    return response;
  }
  CURL* h = curl.get();
  // Zeroed so the failure branch can tell whether curl wrote a message here.
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Keeps curl from using signals for timeouts, since calls may run on several threads at once.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    // Every non-GET method is sent with the body; the POST setup supplies it and CUSTOMREQUEST
    // only replaces the verb, for example with PUT or DELETE.
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    // An explicit size lets the body hold zero bytes; without it curl would measure the data with
    // strlen.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers) {
    header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
  }
  // Without this curl sends "Expect: 100-continue" for larger bodies and waits for the server.
  header_list = curl_slist_append(header_list, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list);

  CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(header_list);
  if (rc != CURLE_OK) {
    // A transfer that fails midway may already have appended part of a body, so it is dropped.
    response.body.clear();
    switch (rc) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
        response.failure = HttpClientResponse::Failure::connect_failed;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        response.failure = HttpClientResponse::Failure::timed_out;
        break;
      default:
        response.failure = HttpClientResponse::Failure::other;
    }
    response.error = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    return response;
  }
  // CURLINFO_RESPONSE_CODE writes a long, which matches the type of status.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace tarnel

#pragma once
// Our own routing layer: one table of routes, each with its method, path pattern, error kind and
// declared inputs. The same table serves requests and produces the OpenAPI description.
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_file.h"

namespace tarnel {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::multimap<std::string, std::string> query;
  std::string body;

  // Filled by the router for the handler:
  std::map<std::string, std::string> path_params;
  std::map<std::string, long long> int_params;  // declared query parameters, defaults applied
  Json json;                                    // the validated body object, defaults applied

  std::string header(const std::string& lower_name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

// A route's own refusal with a status and a detail (the webhooks' 403 answers).
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, Json detail) : std::runtime_error("http error"), status_(status), detail_(std::move(detail)) {}
  int status() const { return status_; }
  const Json& detail() const { return detail_; }

 private:
  int status_;
  Json detail_;
};

// Catching routes turn a manager's tarnel::Error into 400 {"detail": message}; passing routes let
// every error become a plain-text 500. Webhook routes answer their own HttpError and pass the rest.
enum class RouteKind { catching, passing, webhook };

enum class JsonKind { string, integer, number, boolean, array, object, any };

struct FieldSpec {
  std::string name;
  JsonKind kind;
  bool required = false;
  Json default_value = nullptr;  // applied when absent and not required
  std::optional<JsonKind> item_kind;  // for arrays: the kind of every element
};

struct RequestRecord {
  std::string name;  // e.g. "TaskCreateReq"
  std::vector<FieldSpec> fields;
  bool free_form = false;  // any JSON object, members unchecked
};

struct IntQueryParam {
  std::string name;
  long long default_value;
};

using RouteHandler = std::function<HttpResponse(HttpRequest&)>;

struct Route {
  std::string method;
  std::string pattern;  // "/api/tasks/{task_id}/run"
  RouteKind kind;
  std::string summary;
  std::optional<RequestRecord> record;
  std::vector<IntQueryParam> query;
  RouteHandler handler;
};

// {"ok":true,"data":...,"error":null} with status 200.
HttpResponse api_ok(const Json& data);
// The same envelope around data that is already compact JSON text.
HttpResponse api_ok_raw(const std::string& data_json);
// {"detail": ...} with the given status.
HttpResponse detail_response(int status, const Json& detail);
// Status line reason phrase, e.g. "Not Found".
std::string reason_phrase(int status);

class ApiRouter {
 public:
  explicit ApiRouter(std::string title, std::string version);

  void add(Route route);
  // Never throws: every failure becomes its answer.
  HttpResponse dispatch(HttpRequest& request) const;
  Json openapi() const;

 private:
  struct Compiled {
    Route route;
    std::vector<std::string> segments;
  };
  const Compiled* match(const std::string& method, const std::string& path, bool& path_exists,
                        std::map<std::string, std::string>& params) const;
  HttpResponse run(const Compiled& route, HttpRequest& request) const;

  std::string title_;
  std::string version_;
  std::vector<Compiled> routes_;
};

}  // namespace tarnel

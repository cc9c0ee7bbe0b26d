/*
 * Routes requests, validates them and describes the API. add splits each pattern into segments
 * once, dispatch matches the method and path against them in registration order, and run validates
 * query integers and the JSON body before calling the handler. run then maps the handler's
 * exceptions to status codes by route kind. Success uses the envelope
 * {"ok":true,"data":...,"error":null}, while failures answer {"detail":...}. openapi builds an
 * OpenAPI 3.0.3 document from the same route table.
 */
#include "net/api_router.h"

#include <charconv>

#include "core/error.h"
#include "core/text.h"

namespace tarnel {

namespace {
// "/api/tasks" gives ["api","tasks"], "/" gives [""] and "/api/" gives ["api",""], so a trailing
// slash changes the segment count and does not match "/api".
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 1;  // paths begin with '/'
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

bool is_param(const std::string& segment) {
  // The size check keeps "{}" from counting as a parameter.
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

const char* kind_name(JsonKind kind) {
  switch (kind) {
    case JsonKind::string: return "string";
    case JsonKind::integer: return "integer";
    case JsonKind::number: return "number";
    case JsonKind::boolean: return "boolean";
    case JsonKind::array: return "array";
    case JsonKind::object: return "object";
    case JsonKind::any: return "any";
  }
  // Reached only for a value outside the enumerators.
  return "any";
}

bool has_kind(const Json& value, JsonKind kind) {
  switch (kind) {
    case JsonKind::string: return value.is_string();
    case JsonKind::integer: return value.is_number_integer();
    // number accepts integers as well.
    case JsonKind::number: return value.is_number();
    case JsonKind::boolean: return value.is_boolean();
    case JsonKind::array: return value.is_array();
    case JsonKind::object: return value.is_object();
    case JsonKind::any: return true;
  }
  return false;
}

Json problem(Json loc, const std::string& msg, const std::string& type) {
  return Json{{"loc", std::move(loc)}, {"msg", msg}, {"type", type}};
}

bool is_json_content_type(const std::string& value) {
  // Only the media type before ';' counts, lowercased and trimmed, so "Application/JSON;
  // charset=utf-8" passes, while a missing header gives "" and fails.
  std::string media = trim(to_lower_ascii(value.substr(0, value.find(';'))));
  return media == "application/json";
}

// Checks the body against its record; fills defaults; returns the list of problems.
Json validate_body(const RequestRecord& record, HttpRequest& request) {
  Json problems = Json::array();
  if (!is_json_content_type(request.header("content-type"))) {
    problems.push_back(problem({"header", "content-type"}, "request body must be sent as application/json",
                               "value_error.content_type"));
    // The envelope checks stop at the first problem, because the field checks need a parsed
    // object.
    return problems;
  }
  Json parsed = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    problems.push_back(problem({"body"}, "request body is not valid JSON", "value_error.jsondecode"));
    return problems;
  }
  if (!parsed.is_object()) {
    problems.push_back(problem({"body"}, "request body must be a JSON object", "type_error.dict"));
    return problems;
  }
  // A free-form record skips the field checks and keeps the body as sent.
  if (!record.free_form) {
    for (const auto& field : record.fields) {
      auto it = parsed.find(field.name);
      if (it == parsed.end()) {
        if (field.required) {
          problems.push_back(problem({"body", field.name}, "field required", "value_error.missing"));
        } else {
          // Filling the default into the parsed body means the handler always finds optional
          // members.
          parsed[field.name] = field.default_value;
        }
        continue;
      }
      if (!has_kind(*it, field.kind)) {
        problems.push_back(problem({"body", field.name}, std::string("value is not a valid ") + kind_name(field.kind),
                                   std::string("type_error.") + kind_name(field.kind)));
        // A member of the wrong kind is reported once and its items are not checked.
        continue;
      }
      if (field.item_kind) {
        for (size_t i = 0; i < it->size(); ++i) {
          if (!has_kind((*it)[i], *field.item_kind)) {
            // The location includes the item index, e.g. ["body","steps",2].
            problems.push_back(problem({"body", field.name, i},
                                       std::string("value is not a valid ") + kind_name(*field.item_kind),
                                       std::string("type_error.") + kind_name(*field.item_kind)));
          }
        }
      }
    }
  }
  // Members not named in the record stay in the body; when problems exist, run answers 422 before
  // any handler sees it.
  request.json = std::move(parsed);
  return problems;
}

std::optional<long long> parse_integer(const std::string& text) {
  std::string t = trim(text);
  // from_chars does not accept '+', so it is removed first: " +42 " gives 42, while "4.5", "" and
  // out-of-range values give nullopt.
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  long long value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

Json validate_query(const std::vector<IntQueryParam>& params, HttpRequest& request) {
  Json problems = Json::array();
  for (const auto& param : params) {
    auto it = request.query.find(param.name);
    if (it == request.query.end()) {
      // Every declared parameter ends up in int_params, so handlers can use at() on it.
      request.int_params[param.name] = param.default_value;
      continue;
    }
    auto value = parse_integer(it->second);
    if (!value) {
      problems.push_back(problem({"query", param.name}, "value is not a valid integer", "type_error.integer"));
    } else {
      request.int_params[param.name] = *value;
    }
  }
  return problems;
}

Json field_schema(JsonKind kind, const std::optional<JsonKind>& item_kind) {
  Json schema = Json::object();
  if (kind != JsonKind::any) schema["type"] = kind_name(kind);
  // Item schemas go one level deep only.
  if (kind == JsonKind::array && item_kind) schema["items"] = field_schema(*item_kind, std::nullopt);
  return schema;
}
}  // namespace

std::string HttpRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  // Headers are looked up by exact key, so callers pass the name in lower case.
  return it == headers.end() ? std::string() : it->second;
}

HttpResponse api_ok_raw(const std::string& data_json) {
  HttpResponse response;
  // data_json is spliced in verbatim, so it must already be valid JSON; the fixed text is 32
  // bytes, within the 40 reserved.
  response.body.reserve(data_json.size() + 40);
  response.body += "{\"ok\":true,\"data\":";
  response.body += data_json;
  response.body += ",\"error\":null}";
  return response;
}

HttpResponse api_ok(const Json& data) { return api_ok_raw(dump_compact(data)); }

HttpResponse detail_response(int status, const Json& detail) {
  HttpResponse response;
  response.status = status;
  // detail is either a reason phrase string or the array of validation problems.
  response.body = dump_compact(Json{{"detail", detail}});
  return response;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

ApiRouter::ApiRouter(std::string title, std::string version) : title_(std::move(title)), version_(std::move(version)) {}

void ApiRouter::add(Route route) {
  Compiled compiled{std::move(route), {}};
  compiled.segments = split_path(compiled.route.pattern);
  routes_.push_back(std::move(compiled));
}

const ApiRouter::Compiled* ApiRouter::match(const std::string& method, const std::string& path, bool& path_exists,
                                            std::map<std::string, std::string>& params) const {
  // A path that is empty or lacks the leading '/' is answered 404 by dispatch, because path_exists
  // stays false.
  if (path.empty() || path.front() != '/') return nullptr;
  auto segments = split_path(path);
  for (const auto& candidate : routes_) {
    // Patterns have no wildcards, so segment counts must be equal.
    if (candidate.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> found;
    bool matches = true;
    for (size_t i = 0; i < segments.size() && matches; ++i) {
      const auto& want = candidate.segments[i];
      if (is_param(want)) {
        // An empty segment never binds a parameter, so "/api/runs//stop" is 404.
        if (segments[i].empty()) matches = false;
        else found[want.substr(1, want.size() - 2)] = segments[i];
      } else {
        matches = want == segments[i];
      }
    }
    if (!matches) continue;
    // A pattern that matches under another method still marks the path as known, which turns a
    // miss into 405; the first route in registration order whose method also matches wins.
    path_exists = true;
    if (candidate.route.method == method) {
      params = std::move(found);
      return &candidate;
    }
  }
  return nullptr;
}

HttpResponse ApiRouter::dispatch(HttpRequest& request) const {
  bool path_exists = false;
  std::map<std::string, std::string> params;
  // HEAD is answered as GET without a body by the server below us.
  std::string method = request.method == "HEAD" ? "GET" : request.method;
  const Compiled* compiled = match(method, request.path, path_exists, params);
  if (!compiled) {
    int status = path_exists ? 405 : 404;
    return detail_response(status, reason_phrase(status));
  }
  request.path_params = std::move(params);
  return run(*compiled, request);
}

HttpResponse ApiRouter::run(const Compiled& compiled, HttpRequest& request) const {
  const Route& route = compiled.route;
  // Query and body problems are collected together, so one 422 answer lists both.
  Json problems = validate_query(route.query, request);
  if (route.record) {
    for (auto& p : validate_body(*route.record, request)) problems.push_back(std::move(p));
  }
  if (!problems.empty()) return detail_response(422, problems);

  auto internal_error = [] {
    HttpResponse response;
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    response.body = reason_phrase(500);
    return response;
  };
  try {
    return route.handler(request);
  } catch (const HttpError& e) {
    // Only webhook routes pass an HttpError's own status and detail to the caller; on other kinds
    // it becomes 500.
    if (route.kind == RouteKind::webhook) return detail_response(e.status(), e.detail());
    return internal_error();
  } catch (const Error& e) {
    // Catching routes send the exception message as a 400 detail; passing routes give a plain-text
    // 500 for any exception.
    if (route.kind == RouteKind::catching) return detail_response(400, e.what());
    return internal_error();
  } catch (const std::exception& e) {
    if (route.kind == RouteKind::catching) return detail_response(400, e.what());
    return internal_error();
  } catch (...) {
    return internal_error();
  }
}

Json ApiRouter::openapi() const {
  Json paths = Json::object();
  for (const auto& compiled : routes_) {
    const Route& route = compiled.route;
    Json operation = Json::object();
    operation["summary"] = route.summary;
    // For example, POST "/api/tasks/{task_id}/run" gives "post_api_tasks_task_id_run".
    std::string op_id = to_lower_ascii(route.method);
    for (const auto& seg : compiled.segments) {
      op_id += "_";
      op_id += is_param(seg) ? seg.substr(1, seg.size() - 2) : seg;
    }
    operation["operationId"] = op_id;
    Json parameters = Json::array();
    for (const auto& seg : compiled.segments) {
      if (!is_param(seg)) continue;
      parameters.push_back({{"name", seg.substr(1, seg.size() - 2)},
                            {"in", "path"},
                            {"required", true},
                            {"schema", {{"type", "string"}}}});
    }
    for (const auto& q : route.query) {
      // Query parameters are listed as optional because the router supplies their defaults.
      parameters.push_back({{"name", q.name},
                            {"in", "query"},
                            {"required", false},
                            {"schema", {{"type", "integer"}, {"default", q.default_value}}}});
    }
    if (!parameters.empty()) operation["parameters"] = parameters;
    if (route.record) {
      Json schema = {{"title", route.record->name}, {"type", "object"}};
      if (!route.record->free_form) {
        Json properties = Json::object();
        Json required = Json::array();
        for (const auto& field : route.record->fields) {
          Json prop = field_schema(field.kind, field.item_kind);
          if (field.required) required.push_back(field.name);
          else prop["default"] = field.default_value;
          properties[field.name] = prop;
        }
        schema["properties"] = properties;
        if (!required.empty()) schema["required"] = required;
      }
      // The body is marked required whenever the route has a record.
      operation["requestBody"] = {{"required", true},
                                  {"content", {{"application/json", {{"schema", schema}}}}}};
    }
    Json responses = {{"200", {{"description", "Successful Response"}}}};
    if (route.kind == RouteKind::catching) responses["400"] = {{"description", "Manager error"}};
    if (route.kind == RouteKind::webhook) responses["403"] = {{"description", "Caller refused"}};
    // 422 is listed only for routes where validation can fail.
    if (route.record || !route.query.empty()) responses["422"] = {{"description", "Validation Error"}};
    operation["responses"] = responses;
    // Patterns shared by several methods collect those methods under one path entry.
    paths[route.pattern][to_lower_ascii(route.method)] = operation;
  }
  return Json{{"openapi", "3.0.3"}, {"info", {{"title", title_}, {"version", version_}}}, {"paths", paths}};
}

}  // namespace tarnel

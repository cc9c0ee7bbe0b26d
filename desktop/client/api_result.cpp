/*
 * Builds and reads the ok/data/error envelope. The readers accept any document shape: a non-object
 * or a missing member reads as not ok, null data or empty error text.
 */
#include "client/api_result.h"

namespace tarnel {

ApiResult ApiResult::success(Json data, bool empty_error_text) {
  Json doc = Json::object();
  doc["ok"] = true;
  doc["data"] = std::move(data);
  // The flag picks "" over null for error; error() reads both as the empty text.
  doc["error"] = empty_error_text ? Json("") : Json(nullptr);
  return ApiResult(std::move(doc));
}

ApiResult ApiResult::failure(const std::string& error) {
  Json doc = Json::object();
  doc["ok"] = false;
  doc["data"] = nullptr;
  doc["error"] = error;
  return ApiResult(std::move(doc));
}

bool ApiResult::ok() const {
  if (!doc_.is_object()) return false;
  auto it = doc_.find("ok");
  // Only a real boolean true counts, so "ok": 1 or "ok": "true" reads as a failure.
  return it != doc_.end() && it->is_boolean() && it->get<bool>();
}

const Json& ApiResult::data() const {
  static const Json null_value;
  if (!doc_.is_object()) return null_value;
  auto it = doc_.find("data");
  return it == doc_.end() ? null_value : *it;
}

QString ApiResult::error() const {
  if (!doc_.is_object()) return {};
  auto it = doc_.find("error");
  if (it == doc_.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  // A non-string error, such as an object, is shown as its JSON text.
  return QString::fromStdString(it->dump());
}

}  // namespace tarnel

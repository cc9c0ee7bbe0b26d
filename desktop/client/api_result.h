#pragma once
#include <QMetaType>
#include <QString>

#include "core/json.h"

namespace tarnel {

// The envelope {ok, data, error} of every background job. A JSON object answered by the backend is
// kept as it came, so members beyond the three travel along untouched.
class ApiResult {
 public:
  ApiResult() : doc_(Json::object()) {}
  explicit ApiResult(Json doc) : doc_(std::move(doc)) {}

  static ApiResult success(Json data, bool empty_error_text = false);
  static ApiResult failure(const std::string& error);

  bool ok() const;
  // The payload, or null when absent.
  const Json& data() const;
  // The failure text; "" when there is none.
  QString error() const;
  const Json& doc() const { return doc_; }

 private:
  Json doc_;
};

}  // namespace tarnel

Q_DECLARE_METATYPE(tarnel::ApiResult)

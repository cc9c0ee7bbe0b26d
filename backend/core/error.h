#pragma once
#include <stdexcept>
#include <string>

namespace tarnel {

// A failure of a manager operation, carrying the short English message that callers show.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tarnel

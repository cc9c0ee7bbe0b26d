#pragma once
#include <string>

namespace tarnel {

// prefix followed by `digits` random lowercase hexadecimal digits, e.g. "task_1f0c9a3b".
std::string random_id(const std::string& prefix, int digits = 8);

}  // namespace tarnel

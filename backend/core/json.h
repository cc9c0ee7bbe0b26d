#pragma once
// Member order is part of every stored and served document, so ordered_json is used throughout.
#include <nlohmann/json.hpp>

namespace tarnel {
using Json = nlohmann::ordered_json;
}

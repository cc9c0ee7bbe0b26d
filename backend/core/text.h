#pragma once
#include <string>
#include <string_view>

namespace tarnel {

std::string to_lower_ascii(std::string_view text);
std::string trim(std::string_view text);
std::string trim_right(std::string_view text);
bool starts_with_ci(std::string_view text, std::string_view prefix);
// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
// Drops every byte sequence that is not valid UTF-8.
std::string drop_invalid_utf8(std::string_view bytes);

}  // namespace tarnel

/*
 * Provides ASCII-only case and whitespace helpers and a strict UTF-8 validator. sanitize_utf8 and
 * drop_invalid_utf8 share one filter and differ only in what its callback appends for each
 * rejected byte. The validator rejects overlong forms, surrogates and values above U+10FFFF.
 */
#include "core/text.h"

#include <cctype>

namespace tarnel {

namespace {
// This is the fixed ASCII whitespace set, independent of the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of the valid UTF-8 sequence starting at i, or 0 when the bytes there are invalid.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t len;
  unsigned min_second = 0x80, max_second = 0xBF;
  // Leads C0 and C1 would only give overlong two-byte forms, so two-byte leads start at C2; e.g.
  // C3 A9 gives 2.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // E0 needs a second byte of at least A0, otherwise the three-byte form is overlong, e.g. E0 80
    // 80 gives 0.
    if (c == 0xE0) min_second = 0xA0;
    if (c == 0xED) max_second = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    // F0 below 90 would be overlong, and F4 above 8F would exceed U+10FFFF; leads F5 and up fall
    // into the else branch.
    if (c == 0xF0) min_second = 0x90;
    if (c == 0xF4) max_second = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off at the end of the input is invalid.
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < min_second || byte(i + 1) > max_second) return 0;
  for (size_t k = 2; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return len;
}

template <typename OnInvalid>
std::string filter_utf8(std::string_view bytes, OnInvalid on_invalid) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) {
      on_invalid(out);
      // Only one byte is skipped, so the next byte is checked again as a possible start: E2 82
      // followed by 'A' gives two U+FFFD and then 'A' when sanitised.
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}
}  // namespace

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps negative char values out of tolower, where they are undefined.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string trim_right(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && is_space(text[e - 1])) --e;
  return std::string(text.substr(0, e));
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  // Only the prefix-length slice of text is lowered and compared.
  return text.size() >= prefix.size() && to_lower_ascii(text.substr(0, prefix.size())) == to_lower_ascii(prefix);
}

std::string sanitize_utf8(std::string_view bytes) {
  return filter_utf8(bytes, [](std::string& out) { out += "\xEF\xBF\xBD"; });
}

std::string drop_invalid_utf8(std::string_view bytes) {
  return filter_utf8(bytes, [](std::string&) {});
}

}  // namespace tarnel

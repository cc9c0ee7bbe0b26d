#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace tarnel {

// "low" up to 8 GiB, "mid" up to 16 GiB, "high" above; "mid" when the size is unknown.
QString machine_grade(std::optional<std::uint64_t> total_memory_bytes);

// The start-up row after a failed attempt: at most 120 characters of the error, "可重试" for none.
QString boot_failure_label(const QString& error);

// Turns a raw failure text into the message shown to the user; the first matching rule wins.
QString friendly_error(const QString& text);

}  // namespace tarnel

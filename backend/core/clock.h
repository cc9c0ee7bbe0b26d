#pragma once
#include <ctime>
#include <string>

namespace tarnel {

// Local wall-clock time as YYYY-MM-DDTHH:MM:SS: fixed width, so text order is time order.
std::string now_iso();
std::string format_iso(std::time_t t);

}  // namespace tarnel

#pragma once
#include <QString>

namespace tarnel {

// The window's one style sheet; widgets are styled by object name and by kind.
QString tarnel_style_sheet();

}  // namespace tarnel

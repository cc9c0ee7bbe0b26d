#pragma once
class QApplication;
class QWidget;

namespace tarnel {

struct DesktopOptions;

// The application font (a CJK family list at 10 points) and, when the file exists, the icon.
void configure_application(QApplication& app, const DesktopOptions& options);
// The same icon on a window, when the file exists.
void apply_window_icon(QWidget& window, const DesktopOptions& options);

}  // namespace tarnel

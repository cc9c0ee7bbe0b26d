/*
 * Applies the shared look to the application and its windows: a font with CJK fallbacks at 10
 * points, and the icon from the resource directory when that file exists, so a missing asset
 * leaves Qt's default icon.
 */
#include "window/app_setup.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QWidget>

#include "window/desktop_options.h"

namespace tarnel {

namespace {
// Resolved against resource_dir, or against the root when resource_dir is empty.
QString icon_file(const DesktopOptions& options) {
  return QString::fromStdString(options.resource_path("assets/tarnel_vrell.ico").string());
}
}  // namespace

void configure_application(QApplication& app, const DesktopOptions& options) {
  QFont font;
  font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei")});
  font.setPointSize(10);
  app.setFont(font);
  if (QFile::exists(icon_file(options))) app.setWindowIcon(QIcon(icon_file(options)));
}

void apply_window_icon(QWidget& window, const DesktopOptions& options) {
  if (QFile::exists(icon_file(options))) window.setWindowIcon(QIcon(icon_file(options)));
}

}  // namespace tarnel

/*
 * Starts the Qt application, configures it and the main window from one options object, shows the
 * window and runs the event loop.
 */
#include <QApplication>

#include "window/app_setup.h"
#include "window/desktop_options.h"
#include "window/tarnel_desktop.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const tarnel::DesktopOptions options;
  tarnel::configure_application(app, options);
  tarnel::TarnelDesktop window(options);
  tarnel::apply_window_icon(window, options);
  window.show();
  return app.exec();
}

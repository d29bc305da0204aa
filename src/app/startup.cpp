/*
 * Builds the application object, registers it and runs the event loop, turning any start-up
 * failure into a report and status 1. The version fields and the menu bar are set before
 * registration. runtime::reset runs on every path, releasing the object before the status is
 * returned.
 */
#include "app/startup.h"

#include "app/kelvarin.h"
#include "app/menu.h"
#include "platform/framework/runtime.h"
#include "platform/framework/unhandled_exception.h"
#include "platform/kit/kit_display.h"

namespace {

std::shared_ptr<Kelvarin> makeApplicationObject(
    const std::function<std::shared_ptr<fw::MenuBar>()>& menuBar) {
  auto application = std::make_shared<Kelvarin>();
  fw::VersionData& version = application->version();
  version.major = 0;
  version.minor = 8;
  version.bug = 5;
  version.nonRelease = 0;
  version.stageCode = 0;
  version.longVersion = "";
  version.shortVersion = "0.85";
  version.packageInfo = "";
  // An empty menuBar falls back to the shared Menu instance, built on its first use.
  application->setMenuBar(menuBar ? menuBar() : Menu::instance());
  return application;
}

}  // namespace

int runKelvarin(const std::function<std::shared_ptr<fw::MenuBar>()>& menuBar) {
  // Stays 1 unless run returns normally.
  int status = 1;
  try {
    fw::runtime::setHighResolution(true);
    fw::runtime::readyBuiltInTypes();
    kit::bind();
    fw::runtime::registerApplication(makeApplicationObject(menuBar));
    status = fw::runtime::run();
  } catch (const std::exception& error) {
    fw::reportUnhandledException("start-up", error);
    status = 1;
  } catch (...) {
    fw::reportUnknownException("start-up");
    status = 1;
  }
  // Finalisation, whatever happened above (the reports cannot throw): the application object
  // goes, and with it what its properties hold.
  fw::runtime::reset();
  return status;
}

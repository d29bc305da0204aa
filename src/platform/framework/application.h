#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/menu_item.h"

namespace fw {

struct VersionData {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t bug = 0;
  std::int64_t nonRelease = 0;
  std::int64_t stageCode = 0;
  std::string longVersion;
  std::string shortVersion;
  std::string packageInfo;
};

// The base of the program's application class. The framework raises Open once when the event loop
// starts and Close once when it ends.
class Application {
 public:
  Application() = default;
  virtual ~Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  VersionData& version() { return version_; }
  const VersionData& version() const { return version_; }
  // Where the framework gives a single version text, it is the short version.
  const std::string& versionText() const { return version_.shortVersion; }

  void setMenuBar(std::shared_ptr<MenuBar> menuBar) { menuBar_ = std::move(menuBar); }
  const std::shared_ptr<MenuBar>& menuBar() const { return menuBar_; }

  void raiseOpen() { Open(); }
  void raiseClose() { Close(); }

 protected:
  // Event hooks; an application class handles an event by overriding its hook.
  virtual void Open() {}
  virtual void Close() {}

 private:
  VersionData version_;
  std::shared_ptr<MenuBar> menuBar_;
};

}  // namespace fw

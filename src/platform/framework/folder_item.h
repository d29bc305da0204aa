#pragma once

#include <memory>
#include <string>

namespace fw {

// A place in the file system: a folder or a file, existing or not.
class FolderItem {
 public:
  explicit FolderItem(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::string name() const;

  // The item called name inside this folder; nothing when name is not a plain file name.
  std::shared_ptr<FolderItem> child(const std::string& name) const;

  // The user's Preferences folder: $XDG_CONFIG_HOME when it is absolute, else $HOME/.config,
  // created (mode 0700) when missing. Nothing when neither gives a usable folder; whyNot then says
  // why ("Not a directory"), and preferencesFolderPath() names the folder tried.
  static std::shared_ptr<FolderItem> preferencesFolder(std::string& whyNot);

  // The folder preferencesFolder() tries; empty when neither variable is an absolute path.
  static std::string preferencesFolderPath();

 private:
  std::string path_;
};

}  // namespace fw

/*
 * Builds and splits paths as strings without touching the file system, except preferencesFolder,
 * which checks the chosen folder and makes it through fileCalls().
 */
#include "platform/framework/folder_item.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/framework/file_calls.h"

namespace fw {

std::string FolderItem::name() const {
  std::size_t slash = path_.find_last_of('/');
  // No slash gives the whole path; "/a/b" gives "b", and a trailing slash gives an empty name.
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::shared_ptr<FolderItem> FolderItem::child(const std::string& name) const {
  // A NUL would cut the path short wherever c_str() passes it on; the other cases would name this
  // folder, its parent or a deeper level.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return nullptr;
  }
  return std::make_shared<FolderItem>(path_ + "/" + name);
}

std::string FolderItem::preferencesFolderPath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return configHome;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return std::string();
}

std::shared_ptr<FolderItem> FolderItem::preferencesFolder(std::string& whyNot) {
  whyNot.clear();
  const std::string path = preferencesFolderPath();
  if (path.empty()) {
    whyNot = "neither XDG_CONFIG_HOME nor HOME is an absolute path";
    return nullptr;
  }
  struct stat status {};
  if (fileCalls().stat(path.c_str(), &status) != 0) {
    // Only the last level is made: a missing home folder is not ours to create.
    if (fileCalls().mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      whyNot = errorText(errno);
      return nullptr;
    }
    // EEXIST is let through for a folder that appeared after the first stat; this second stat then
    // decides.
    if (fileCalls().stat(path.c_str(), &status) != 0) {
      whyNot = errorText(errno);
      return nullptr;
    }
  }
  if (!S_ISDIR(status.st_mode)) {
    whyNot = errorText(ENOTDIR);
    return nullptr;
  }
  return std::make_shared<FolderItem>(path);
}

}  // namespace fw

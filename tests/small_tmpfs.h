#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "process_support.h"

namespace testing_support {

// A file system of its own with room for only a few pages, mounted in a fresh temporary folder
// and unmounted when released: a disk that fills up, for real. Mounting needs root, as in CI;
// mounted() says whether it worked.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return folder_.path(); }
  // Why it could not be mounted.
  const std::string& failure() const { return failure_; }

  // Fills what room is left with a file of that name, until not one more byte fits.
  void fillUp(const std::string& name) const;

 private:
  TemporaryFolder folder_{"kelvarin-tmpfs"};
  bool mounted_ = false;
  std::string failure_;
};

}  // namespace testing_support

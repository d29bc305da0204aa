#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/framework/folder_item.h"

namespace fw {

// Writes a text file that replaces any earlier one atomically: lines go to a temporary file in the
// same folder, which close() syncs and renames over the target. A stream released without close()
// (an exception on the way) discards its temporary file, so the old file is never seen half-written.
// Through a symbolic link the target is the file the link leads to, so the link stays; a replaced
// file keeps its permission bits, and its owner and group where the process may set them; a new one
// is private to its owner (0600).
// A writer holds a lock on its temporary file while it lives; the temporary files of the same
// target that nobody holds are a killed writer's leftovers, and create removes them.
class TextOutputStream {
 public:
  // Removes leftover temporary files of the target, then makes its own. Raises IOException naming
  // the target when the temporary file cannot be made or given the old file's permission bits.
  static std::shared_ptr<TextOutputStream> create(const FolderItem& item);

  ~TextOutputStream();
  TextOutputStream(const TextOutputStream&) = delete;
  TextOutputStream& operator=(const TextOutputStream&) = delete;

  // Writes text and a "\n" line end. Raises IOException naming the file on failure.
  void writeLine(std::string_view text);

  // Flushes, syncs and renames over the target. Raises IOException naming the file on failure,
  // after discarding the temporary file.
  void close();

  const std::string& temporaryPath() const { return temporaryPath_; }

 private:
  TextOutputStream(std::string targetPath, std::string temporaryPath, int fd);
  [[noreturn]] void fail(const std::string& what, int errorNumber);
  void discard() noexcept;

  std::string targetPath_;
  std::string temporaryPath_;
  int fd_;
};

}  // namespace fw

#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/framework/folder_item.h"

namespace fw {

enum class TextEncoding { UTF8 };

// Reads a text file line by line. Lines end in "\n", "\r\n" or "\r" (older files used "\r").
class TextInputStream {
 public:
  // The most a text file may hold to be read: these files hold a line or two, and a larger one is
  // something else at that path (a link to a disk image, a runaway log), not to be read whole.
  static constexpr std::size_t maxBytes = std::size_t{1} << 20;

  // A reader of the whole file, or nothing. Nothing with whyNot empty when the file does not
  // exist; nothing with whyNot saying why, in words, when it exists but cannot be read as a text
  // file: no permission, not a regular file (a folder, a FIFO, a device), larger than maxBytes,
  // or a failed read. Never blocks, whatever is at the path.
  static std::shared_ptr<TextInputStream> open(const FolderItem& item, std::string& whyNot);

  void setEncoding(TextEncoding encoding) { encoding_ = encoding; }
  TextEncoding encoding() const { return encoding_; }

  bool endOfFile() const { return position_ >= contents_.size(); }

  // The next line without its end; bytes are kept as they are.
  std::string readLine();

 private:
  explicit TextInputStream(std::string contents);

  std::string contents_;
  std::size_t position_ = 0;
  TextEncoding encoding_ = TextEncoding::UTF8;
};

}  // namespace fw

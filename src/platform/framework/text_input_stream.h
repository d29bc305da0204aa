#pragma once

#include <memory>
#include <string>

#include "platform/framework/folder_item.h"

namespace fw {

enum class TextEncoding { UTF8 };

// Reads a text file line by line. Lines end in "\n", "\r\n" or "\r" (older files used "\r").
class TextInputStream {
 public:
  // Nothing when the file does not exist; raises IOException naming the file for any other failure.
  static std::shared_ptr<TextInputStream> open(const FolderItem& item);

  void setEncoding(TextEncoding encoding) { encoding_ = encoding; }
  TextEncoding encoding() const { return encoding_; }

  bool endOfFile() const { return position_ >= contents_.size(); }

  // The next line without its end; bytes are kept as they are.
  std::string readLine();

 private:
  explicit TextInputStream(std::string contents) : contents_(std::move(contents)) {}

  std::string contents_;
  std::size_t position_ = 0;
  TextEncoding encoding_ = TextEncoding::UTF8;
};

}  // namespace fw

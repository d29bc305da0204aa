#include "platform/framework/text_input_stream.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"

namespace fw {

std::shared_ptr<TextInputStream> TextInputStream::open(const FolderItem& item) {
  int fd = fileCalls().open(item.path().c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT) return nullptr;
    throw IOException("cannot open " + item.path() + ": " + errorText(error));
  }
  // Text files here are a few lines long: read all at once and split from memory.
  std::string contents;
  char buffer[4096];
  for (;;) {
    ssize_t count = fileCalls().read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      int error = errno;
      fileCalls().close(fd);
      throw IOException("cannot read " + item.path() + ": " + errorText(error));
    }
    if (count == 0) break;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  fileCalls().close(fd);
  return std::shared_ptr<TextInputStream>(new TextInputStream(std::move(contents)));
}

std::string TextInputStream::readLine() {
  std::size_t end = contents_.find_first_of("\r\n", position_);
  if (end == std::string::npos) end = contents_.size();
  std::string line = contents_.substr(position_, end - position_);
  position_ = end;
  if (position_ < contents_.size()) {
    bool crlf = contents_[position_] == '\r' && position_ + 1 < contents_.size() &&
                contents_[position_ + 1] == '\n';
    position_ += crlf ? 2 : 1;
  }
  return line;
}

}  // namespace fw

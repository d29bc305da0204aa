#include "platform/framework/text_input_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/framework/file_calls.h"
#include "platform/framework/regular_file.h"

namespace fw {

namespace {

// The UTF-8 byte-order mark some editors put at the start of a file; it is no part of the text.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Reads fd to its end into contents, but never more than one byte past maxBytes. 0 when done,
// else the errno of the failing read.
int readBounded(int fd, std::string& contents, std::size_t maxBytes) {
  char buffer[4096];
  while (contents.size() <= maxBytes) {
    const std::size_t wanted = std::min(sizeof buffer, maxBytes + 1 - contents.size());
    const ssize_t count = fileCalls().read(fd, buffer, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno != 0 ? errno : EIO;
    if (count == 0) break;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  return 0;
}

}  // namespace

std::shared_ptr<TextInputStream> TextInputStream::open(const FolderItem& item,
                                                       std::string& whyNot) {
  whyNot.clear();
  const OpenedFile opened = openRegularFile(item.path().c_str());
  if (!opened.ok()) {
    if (opened.error != ENOENT) whyNot = errorText(opened.error);
    return nullptr;
  }
  // A file whose size says it is too large is not read at all; the bounded read still stops one
  // that grows, or states no size, as files under /proc do.
  struct stat status {};
  const bool statedTooLarge = fileCalls().fstat(opened.fd, &status) == 0 &&
                              static_cast<std::uintmax_t>(status.st_size) > maxBytes;
  // Text files here are a few lines long: read all at once and split from memory.
  std::string contents;
  const int error = statedTooLarge ? 0 : readBounded(opened.fd, contents, maxBytes);
  fileCalls().close(opened.fd);
  if (error != 0) {
    whyNot = errorText(error);
    return nullptr;
  }
  if (statedTooLarge || contents.size() > maxBytes) {
    whyNot = "larger than " + std::to_string(maxBytes) + " bytes";
    return nullptr;
  }
  return std::shared_ptr<TextInputStream>(new TextInputStream(std::move(contents)));
}

TextInputStream::TextInputStream(std::string contents) : contents_(std::move(contents)) {
  if (std::string_view(contents_).starts_with(byteOrderMark)) position_ = byteOrderMark.size();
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

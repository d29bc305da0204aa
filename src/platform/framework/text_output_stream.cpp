#include "platform/framework/text_output_stream.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"

namespace fw {

namespace {

std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// 0 when every byte is written, else the errno of the failing call.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = fileCalls().write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

std::shared_ptr<TextOutputStream> TextOutputStream::create(const FolderItem& item) {
  std::string pattern = folderOf(item.path()) + "/." + item.name() + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = fileCalls().mkstemp(buffer.data());
  if (fd < 0) {
    int error = errno;
    throw IOException("cannot create " + item.path() + ": " + errorText(error));
  }
  return std::shared_ptr<TextOutputStream>(new TextOutputStream(item.path(), buffer.data(), fd));
}

TextOutputStream::TextOutputStream(std::string targetPath, std::string temporaryPath, int fd)
    : targetPath_(std::move(targetPath)), temporaryPath_(std::move(temporaryPath)), fd_(fd) {}

TextOutputStream::~TextOutputStream() { discard(); }

void TextOutputStream::discard() noexcept {
  if (fd_ < 0) return;
  fileCalls().close(fd_);
  fd_ = -1;
  fileCalls().unlink(temporaryPath_.c_str());
}

void TextOutputStream::fail(const std::string& what, int errorNumber) {
  discard();
  throw IOException("cannot " + what + " " + targetPath_ + ": " + errorText(errorNumber));
}

void TextOutputStream::writeLine(std::string_view text) {
  if (fd_ < 0) throw IOException("cannot write " + targetPath_ + ": the file is already closed");
  int error = writeAll(fd_, text);
  if (error == 0) error = writeAll(fd_, "\n");
  if (error != 0) fail("write", error);
}

void TextOutputStream::close() {
  if (fd_ < 0) throw IOException("cannot close " + targetPath_ + ": the file is already closed");
  if (fileCalls().fsync(fd_) != 0) fail("sync", errno);
  int fd = fd_;
  fd_ = -1;
  if (fileCalls().close(fd) != 0) {
    int error = errno;
    fileCalls().unlink(temporaryPath_.c_str());
    throw IOException("cannot close " + targetPath_ + ": " + errorText(error));
  }
  if (fileCalls().rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
    int error = errno;
    fileCalls().unlink(temporaryPath_.c_str());
    throw IOException("cannot replace " + targetPath_ + ": " + errorText(error));
  }
  // The rename itself lasts a crash only once the folder is synced; the file is whole either way.
  int folder = fileCalls().open(folderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder >= 0) {
    fileCalls().fsync(folder);
    fileCalls().close(folder);
  }
}

}  // namespace fw

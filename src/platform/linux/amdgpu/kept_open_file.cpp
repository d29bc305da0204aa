#include "platform/linux/amdgpu/kept_open_file.h"

#include <cerrno>
#include <utility>

#include "platform/framework/file_calls.h"
#include "platform/framework/regular_file.h"

namespace platform_linux::amdgpu {

namespace {

// Far beyond any attribute (one page) or fdinfo text; a file that keeps filling it is not one.
constexpr std::size_t largestText = 1 << 20;
constexpr std::size_t firstBufferSize = 8192;

// Running out of descriptors or memory passes; a missing or forbidden file stays so.
bool isLasting(int error) {
  return error != EMFILE && error != ENFILE && error != ENOMEM && error != EINTR && error != EAGAIN;
}

// A FIFO or device planted in the tree would block open(2) or read(2): only regular files pass.
int openForReading(const std::string& path, int& error) {
  const fw::OpenedFile opened = fw::openRegularFile(path.c_str());
  error = opened.error;
  return opened.fd;
}

ReadResult readAll(int fd, std::vector<char>& buffer) {
  if (buffer.size() < firstBufferSize) buffer.resize(firstBufferSize);
  for (;;) {
    const ssize_t count = fw::fileCalls().pread(fd, buffer.data(), buffer.size(), 0);
    if (count < 0) {
      if (errno == EINTR) continue;
      return {{}, errno != 0 ? errno : EIO};
    }
    // sysfs and seq files hand over the whole text in one read when it fits, so a read that
    // leaves room is the end.
    if (static_cast<std::size_t>(count) < buffer.size()) {
      return {std::string_view(buffer.data(), static_cast<std::size_t>(count)), 0};
    }
    if (buffer.size() >= largestText) return {{}, EFBIG};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

KeptOpenFile::KeptOpenFile(KeptOpenFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      openError_(std::exchange(other.openError_, 0)) {}

KeptOpenFile& KeptOpenFile::operator=(KeptOpenFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    openError_ = std::exchange(other.openError_, 0);
  }
  return *this;
}

KeptOpenFile::~KeptOpenFile() { close(); }

ReadResult KeptOpenFile::read(std::vector<char>& buffer) {
  if (path_.empty()) return {{}, ENOENT};
  if (openError_ != 0) return {{}, openError_};
  if (fd_ < 0) {
    int error = 0;
    fd_ = openForReading(path_, error);
    if (fd_ < 0) {
      if (isLasting(error)) openError_ = error;
      return {{}, error};
    }
  }
  return readAll(fd_, buffer);
}

void KeptOpenFile::close() {
  // Never retry close: the descriptor is gone even when it reports EINTR.
  if (fd_ >= 0) fw::fileCalls().close(fd_);
  fd_ = -1;
  openError_ = 0;
}

ReadResult readFileOnce(const std::string& path, std::vector<char>& buffer) {
  int error = 0;
  const int fd = openForReading(path, error);
  if (fd < 0) return {{}, error};
  const ReadResult result = readAll(fd, buffer);
  fw::fileCalls().close(fd);
  return result;
}

}  // namespace platform_linux::amdgpu

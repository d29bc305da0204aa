#pragma once

#include <string>
#include <string_view>
#include <vector>

// The thin reading layer: every call goes through fw::fileCalls().
namespace platform_linux::amdgpu {

// The outcome of reading a whole file: its text (viewing the caller's buffer), or an errno or
// fw::notARegularFile (a FIFO, device or folder is never opened for reading).
struct ReadResult {
  std::string_view text;
  int error = 0;
  bool ok() const { return error == 0; }
};

// A file opened at its first read and then kept open, re-read from offset 0 each time (sysfs
// and /proc regenerate the text at each read). A file that cannot be opened is remembered as such
// and not tried again until close().
class KeptOpenFile {
 public:
  // No file: every read finds it missing.
  KeptOpenFile() = default;
  explicit KeptOpenFile(std::string path) : path_(std::move(path)) {}
  KeptOpenFile(KeptOpenFile&& other) noexcept;
  KeptOpenFile& operator=(KeptOpenFile&& other) noexcept;
  KeptOpenFile(const KeptOpenFile&) = delete;
  KeptOpenFile& operator=(const KeptOpenFile&) = delete;
  ~KeptOpenFile();

  const std::string& path() const { return path_; }
  // Reads the whole file into buffer (grown when the text fills it).
  ReadResult read(std::vector<char>& buffer);
  // Closes the file and forgets a failed open, so the next read opens it afresh.
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
  int openError_ = 0;
};

// Opens, reads and closes path in one go.
ReadResult readFileOnce(const std::string& path, std::vector<char>& buffer);

}  // namespace platform_linux::amdgpu

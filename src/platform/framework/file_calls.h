#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace fw {

// The system calls behind every file the program touches. Tests substitute a subclass to make
// them fail the way a full disk or a removed device does.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  // A second descriptor on the same open file (close-on-exec), sharing its lock.
  virtual int dup(int fd);
  virtual int flock(int fd, int operation);
  virtual int fstat(int fd, struct stat* status);
  virtual ssize_t read(int fd, void* buffer, size_t size);
  virtual ssize_t pread(int fd, void* buffer, size_t size, off_t offset);
  virtual ssize_t write(int fd, const void* buffer, size_t size);
  virtual int fsync(int fd);
  virtual int mkstemp(char* pathTemplate);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
  virtual int mkdir(const char* path, mode_t mode);
  virtual ssize_t readlink(const char* path, char* buffer, size_t size);
  // Fills names with the entries of a folder, "." and ".." left out; false (errno set) on failure.
  virtual bool listDirectory(const char* path, std::vector<std::string>& names);
  // Follows symbolic links, as stat(2) does.
  virtual int stat(const char* path, struct stat* status);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  // Relative to an open folder, so a walk of many entries resolves one name per call.
  virtual int openat(int folderFd, const char* path, int flags, mode_t mode);
  virtual ssize_t readlinkat(int folderFd, const char* path, char* buffer, size_t size);
  // listDirectory for a folder just opened (read from where its descriptor stands), left open.
  virtual bool listDirectoryAt(int folderFd, std::vector<std::string>& names);
};

// The calls in use; the real ones unless a test installed others.
FileCalls& fileCalls();

// Installs calls (not owned), or the real ones again with nullptr.
void setFileCalls(FileCalls* calls);

// strerror for messages, safe from any thread; also words for notARegularFile (regular_file.h).
std::string errorText(int errorNumber);

}  // namespace fw

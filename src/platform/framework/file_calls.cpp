/*
 * Forwards each FileCalls member to the matching system call and keeps the process-wide pointer to
 * the calls in use. Framework code reaches the file system through fileCalls(), which returns
 * whatever setFileCalls last installed, or else a built-in plain FileCalls, so a test's subclass
 * sees every call made that way. The two directory listings do more than forward: they collect
 * names and drop "." and "..". errorText turns errno values, and notARegularFile, into message
 * words.
 */
#include "platform/framework/file_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/framework/regular_file.h"

namespace fw {

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileCalls::close(int fd) { return ::close(fd); }
// F_DUPFD_CLOEXEC takes the lowest free descriptor from 0 up and sets close-on-exec in the same
// call, which dup(2) would leave clear.
int FileCalls::dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int FileCalls::flock(int fd, int operation) { return ::flock(fd, operation); }
int FileCalls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
ssize_t FileCalls::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t FileCalls::pread(int fd, void* buffer, size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}
ssize_t FileCalls::write(int fd, const void* buffer, size_t size) {
  return ::write(fd, buffer, size);
}
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::mkstemp(char* pathTemplate) { return ::mkstemp(pathTemplate); }
int FileCalls::rename(const char* from, const char* to) { return std::rename(from, to); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }
int FileCalls::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
ssize_t FileCalls::readlink(const char* path, char* buffer, size_t size) {
  return ::readlink(path, buffer, size);
}

bool FileCalls::listDirectory(const char* path, std::vector<std::string>& names) {
  // Cleared first, so a folder that cannot be opened leaves names empty rather than holding an
  // earlier listing.
  names.clear();
  DIR* directory = ::opendir(path);
  if (directory == nullptr) return false;
  // Names come in the order the file system gives them, not sorted.
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  return true;
}

int FileCalls::stat(const char* path, struct stat* status) { return ::stat(path, status); }
int FileCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileCalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int FileCalls::openat(int folderFd, const char* path, int flags, mode_t mode) {
  return ::openat(folderFd, path, flags, mode);
}
ssize_t FileCalls::readlinkat(int folderFd, const char* path, char* buffer, size_t size) {
  return ::readlinkat(folderFd, path, buffer, size);
}

bool FileCalls::listDirectoryAt(int folderFd, std::vector<std::string>& names) {
  names.clear();
  // getdents64 on the descriptor itself: a DIR stream would need a copy of it, a stat and a seek.
  alignas(dirent64) char buffer[16384];
  // Each batch resumes where the descriptor's offset stands, and a count of 0 marks the end; a
  // failure in a later batch returns false with the earlier names still in the vector.
  for (;;) {
    const ssize_t count = ::getdents64(folderFd, buffer, sizeof buffer);
    if (count < 0) return false;
    if (count == 0) return true;
    for (ssize_t at = 0; at < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      // d_reclen is the size of this record, so at steps to the next one: records of 24 and 32
      // bytes put the second at 24 and end the walk at a count of 56.
      at += entry->d_reclen;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
  }
}

namespace {
FileCalls realCalls;
FileCalls* currentCalls = &realCalls;
}  // namespace

FileCalls& fileCalls() { return *currentCalls; }

void setFileCalls(FileCalls* calls) { currentCalls = calls != nullptr ? calls : &realCalls; }

std::string errorText(int errorNumber) {
  if (errorNumber == notARegularFile) return "not a regular file";
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  return std::string(::strerror_r(errorNumber, buffer, sizeof buffer));
}

}  // namespace fw

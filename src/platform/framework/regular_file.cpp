/*
 * Opens read-only and non-blocking, keeps the descriptor only when fstat shows a regular file, and
 * closes it on every failure.
 */
#include "platform/framework/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/framework/file_calls.h"

namespace fw {

OpenedFile openRegularFile(const char* path) {
  const int fd = fileCalls().open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  // A failure with errno 0 still yields EIO, so it never reports error 0.
  if (fd < 0) return {-1, errno != 0 ? errno : EIO};
  struct stat status {};
  if (fileCalls().fstat(fd, &status) != 0) {
    const int error = errno != 0 ? errno : EIO;
    fileCalls().close(fd);
    return {-1, error};
  }
  if (!S_ISREG(status.st_mode)) {
    fileCalls().close(fd);
    return {-1, S_ISDIR(status.st_mode) ? EISDIR : notARegularFile};
  }
  return {fd, 0};
}

}  // namespace fw

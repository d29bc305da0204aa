/*
 * Mounts a size-limited tmpfs on a fresh temporary folder, records why when the mount fails,
 * detaches it on destruction, and can fill its remaining room with one file.
 */
#include "small_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

SmallTmpfs::SmallTmpfs(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
      0) {
    mounted_ = true;
  } else {
    // mounted_ stays false here, so the destructor does not try to unmount.
    failure_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
}

SmallTmpfs::~SmallTmpfs() {
  // Lazily, so a descriptor a test still holds does not leave it mounted.
  if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

void SmallTmpfs::fillUp(const std::string& name) const {
  const int fd = ::open((path() / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string filler(4096, 'f');
  // Writes 4096-byte chunks until one fails, then halves the chunk: 4096, 2048 and so on down to
  // 1. A failed 1-byte write ends the loop, when not one more byte fits.
  for (std::size_t size = filler.size(); size > 0;) {
    if (::write(fd, filler.data(), size) < 0) size /= 2;
  }
  ::close(fd);
}

}  // namespace testing_support

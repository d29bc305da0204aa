#include "platform/framework/text_output_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <utility>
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
    // No progress and no error would otherwise loop here for ever.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The six characters mkstemp puts in place of "XXXXXX".
constexpr std::size_t uniqueLength = 6;

// A fresh temporary file is lost only to a sweep that ran in the instant before it was locked.
constexpr int creationAttempts = 8;

bool isUniqueCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether name is one that mkstemp makes from prefix + "XXXXXX".
bool isTemporaryName(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + uniqueLength && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     isUniqueCharacter);
}

// Removes the temporary files of writers of the same target that died before finishing: a living
// writer holds a lock on its file, a dead one's lock went with its descriptors. Best effort: a
// file that cannot be looked at stays.
void sweepLeftovers(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (!fileCalls().listDirectory(folder.c_str(), names)) return;
  for (const std::string& name : names) {
    if (!isTemporaryName(name, prefix)) continue;
    const std::string path = folder + "/" + name;
    int fd = fileCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) continue;
    struct stat status {};
    // Unlinked while locked, so a writer about to lock it finds it gone and makes another.
    if (fileCalls().fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        fileCalls().flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fileCalls().unlink(path.c_str());
    }
    fileCalls().close(fd);
  }
}

// The most links followed to the file they lead to: the kernel's own limit for one path
// (path_resolution(7): 40).
constexpr int maxLinkHops = 40;

// The file that replacing path replaces: path itself, or, when path is a symbolic link, the file
// the link leads to (which need not exist yet), so the link stays a link.
std::string linkedFile(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= maxLinkHops; ++hop) {
    char buffer[PATH_MAX];
    const ssize_t length = fileCalls().readlink(current.c_str(), buffer, sizeof buffer);
    // Not a link (readlink(2): EINVAL) or not there (ENOENT): this is the file. Any other trouble
    // with the path shows when the file is made.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return current;
    const std::string target(buffer, static_cast<std::size_t>(length));
    current = target.starts_with('/') ? target : folderOf(current) + "/" + target;
  }
  throw IOException("cannot replace " + path + ": " + errorText(ELOOP));
}

// A new file is private to its owner, as mkstemp makes it.
constexpr mode_t newFileMode = 0600;

// What the replacing file takes over from the file it replaces.
struct Kept {
  mode_t mode = newFileMode;
  std::optional<std::pair<uid_t, gid_t>> ownerAndGroup;  // nothing for a new file
};

Kept keptFrom(const std::string& path) {
  struct stat status {};
  if (fileCalls().stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return {status.st_mode & 0777, std::pair(status.st_uid, status.st_gid)};
}

}  // namespace

std::shared_ptr<TextOutputStream> TextOutputStream::create(const FolderItem& item) {
  // The temporary file is made beside the file it replaces, so the rename is atomic.
  const FolderItem target(linkedFile(item.path()));
  const std::string folder = folderOf(target.path());
  std::string prefix = ".";  // appended piece by piece: gcc 12 misreads the chained + as overlapping
  prefix += target.name();
  prefix += ".";
  sweepLeftovers(folder, prefix);
  const Kept kept = keptFrom(target.path());
  const std::string pattern = folder + "/" + prefix + std::string(uniqueLength, 'X');
  for (int attempt = 0; attempt < creationAttempts; ++attempt) {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = fileCalls().mkstemp(buffer.data());
    if (fd < 0) {
      int error = errno;
      throw IOException("cannot create " + target.path() + ": " + errorText(error));
    }
    // Held while this writer lives, so other writers' sweeps leave the file alone. Where the file
    // system has no locks, no sweep can take one either, and nothing is removed.
    while (fileCalls().flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat status {};
    if (fileCalls().fstat(fd, &status) != 0 || status.st_nlink > 0) {
      std::shared_ptr<TextOutputStream> stream(
          new TextOutputStream(target.path(), buffer.data(), fd));
      if (kept.mode != newFileMode && fileCalls().fchmod(fd, kept.mode) != 0) {
        stream->fail("create", errno);
      }
      // A save by root (sudo -E) leaves the file its owner's, who could not read it otherwise. Where
      // the process may not give the file away, it stays the process's, as it always was.
      if (kept.ownerAndGroup && kept.ownerAndGroup != std::pair(status.st_uid, status.st_gid)) {
        fileCalls().fchown(fd, kept.ownerAndGroup->first, kept.ownerAndGroup->second);
      }
      return stream;
    }
    // Another writer's sweep took it between its making and its locking.
    fileCalls().close(fd);
  }
  throw IOException("cannot create " + target.path() +
                    ": its temporary files were removed as soon as they were made");
}

TextOutputStream::TextOutputStream(std::string targetPath, std::string temporaryPath, int fd)
    : targetPath_(std::move(targetPath)), temporaryPath_(std::move(temporaryPath)), fd_(fd) {}

TextOutputStream::~TextOutputStream() { discard(); }

void TextOutputStream::discard() noexcept {
  if (fd_ < 0) return;
  // Unlinked before the close lets go of the lock, so no sweep races for it.
  fileCalls().unlink(temporaryPath_.c_str());
  fileCalls().close(fd_);
  fd_ = -1;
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
  // Keeps the lock past the close, which reports late write errors, until the rename is done.
  int lock = fileCalls().dup(fd_);
  if (lock < 0) fail("close", errno);
  int fd = fd_;
  fd_ = -1;
  if (fileCalls().close(fd) != 0) {
    int error = errno;
    fileCalls().unlink(temporaryPath_.c_str());
    fileCalls().close(lock);
    throw IOException("cannot close " + targetPath_ + ": " + errorText(error));
  }
  if (fileCalls().rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
    int error = errno;
    fileCalls().unlink(temporaryPath_.c_str());
    fileCalls().close(lock);
    throw IOException("cannot replace " + targetPath_ + ": " + errorText(error));
  }
  fileCalls().close(lock);
  // The rename itself lasts a crash only once the folder is synced; the file is whole either way.
  int folder = fileCalls().open(folderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder >= 0) {
    fileCalls().fsync(folder);
    fileCalls().close(folder);
  }
}

}  // namespace fw

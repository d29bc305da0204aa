#include "platform/linux/amdgpu/drm_client_descriptors.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/framework/file_calls.h"
#include "platform/linux/amdgpu/amdgpu_parse.h"

namespace platform_linux::amdgpu {

namespace {

// Each kept-open fdinfo holds one of our descriptors; past this many clients the rest are
// opened at each read instead, so a busy desktop cannot exhaust the process's descriptor limit.
constexpr std::size_t keptOpenLimit = 256;

constexpr std::string_view driDevices = "/dev/dri/";

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

void DrmClientDescriptors::rescan(std::vector<char>& buffer) {
  for (Descriptor& descriptor : descriptors_) descriptor.seen = false;
  // Each process's fd folder is opened once and its links read relative to it: a path per link
  // would have the kernel walk /proc/<pid>/fd/ again for every descriptor.
  const int proc = fw::fileCalls().listDirectory(procFolder_.c_str(), processNames_)
                       ? fw::fileCalls().open(procFolder_.c_str(), folderFlags, 0)
                       : -1;
  if (proc >= 0) {
    for (const std::string& pidName : processNames_) {
      const auto pid = parseDecimal(pidName);
      if (!pid || *pid > 0x7fffffff) continue;
      path_.assign(pidName).append("/fd");
      // Another user's descriptors cannot be opened: skipped.
      const int fdFolder = fw::fileCalls().openat(proc, path_.c_str(), folderFlags, 0);
      if (fdFolder < 0) continue;
      if (fw::fileCalls().listDirectoryAt(fdFolder, descriptorNames_)) {
        for (const std::string& fdName : descriptorNames_) {
          const auto fd = parseDecimal(fdName);
          if (!fd || *fd > 0x7fffffff) continue;
          consider(fdFolder, pidName, static_cast<int>(*pid), fdName, static_cast<int>(*fd),
                   buffer);
        }
      }
      fw::fileCalls().close(fdFolder);
    }
    fw::fileCalls().close(proc);
  }
  std::erase_if(descriptors_, [](const Descriptor& descriptor) { return !descriptor.seen; });
  for (std::size_t i = 0; i < descriptors_.size(); ++i) keepWithinLimit(i);
}

void DrmClientDescriptors::consider(int fdFolder, std::string_view pidName, int pid,
                                    const std::string& fdName, int fd, std::vector<char>& buffer) {
  char target[64];
  const ssize_t length =
      fw::fileCalls().readlinkat(fdFolder, fdName.c_str(), target, sizeof target);
  if (length <= 0) return;
  if (!std::string_view(target, static_cast<std::size_t>(length)).starts_with(driDevices)) return;

  auto known = std::find_if(descriptors_.begin(), descriptors_.end(),
                            [&](const Descriptor& d) { return d.pid == pid && d.fd == fd; });
  if (known != descriptors_.end()) {
    known->seen = true;
    return;
  }
  path_.assign(procFolder_).append("/").append(pidName).append("/fdinfo/").append(fdName);
  KeptOpenFile fdinfo(path_);
  const ReadResult read = fdinfo.read(buffer);
  if (!read.ok()) return;
  const auto usage = parseDrmFdinfo(read.text);
  if (!usage) return;
  descriptors_.push_back({pid, fd, std::string(usage->pciSlot), std::move(fdinfo), true});
}

void DrmClientDescriptors::keepWithinLimit(std::size_t position) {
  if (position >= keptOpenLimit) descriptors_[position].fdinfo.close();
}

void DrmClientDescriptors::readClientsOf(std::string_view pciSlot, VideoCounters& counters,
                                         std::vector<char>& buffer) {
  bool forgetSome = false;
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    Descriptor& descriptor = descriptors_[i];
    if (descriptor.pciSlot != pciSlot) continue;
    const ReadResult read = descriptor.fdinfo.read(buffer);
    const auto usage = read.ok() ? parseDrmFdinfo(read.text) : std::nullopt;
    keepWithinLimit(i);
    if (!usage || usage->pciSlot != pciSlot) {
      // Closed, exited, or the number now holds another file: the next scan finds what is there.
      descriptor.seen = false;
      forgetSome = true;
      continue;
    }
    counters.add(*usage);
  }
  if (forgetSome) {
    std::erase_if(descriptors_, [](const Descriptor& descriptor) { return !descriptor.seen; });
  }
}

}  // namespace platform_linux::amdgpu

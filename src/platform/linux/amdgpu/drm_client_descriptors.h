#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/amdgpu/kept_open_file.h"
#include "platform/linux/amdgpu/video_counters.h"

namespace platform_linux::amdgpu {

// The file descriptors of all processes that are DRM clients, found by scanning /proc now and
// then and re-read in between without scanning again.
class DrmClientDescriptors {
 public:
  explicit DrmClientDescriptors(std::string procFolder) : procFolder_(std::move(procFolder)) {}

  // Finds the descriptors that point into /dev/dri/ and whose fdinfo names a client and a PCI
  // device; keeps those already known (and their open files), forgets those that are gone.
  // Processes whose descriptors cannot be listed or read (other users') are skipped.
  void rescan(std::vector<char>& buffer);

  // Reads the usage of every known descriptor of the GPU at pciSlot into counters. A descriptor
  // that can no longer be read, or now shows another GPU or no client, is forgotten.
  void readClientsOf(std::string_view pciSlot, VideoCounters& counters, std::vector<char>& buffer);

  std::size_t count() const { return descriptors_.size(); }

 private:
  struct Descriptor {
    int pid;
    int fd;
    std::string pciSlot;
    KeptOpenFile fdinfo;
    bool seen;
  };
  // One descriptor of the process whose fd folder is open at fdFolder.
  void consider(int fdFolder, std::string_view pidName, int pid, const std::string& fdName, int fd,
                std::vector<char>& buffer);
  void keepWithinLimit(std::size_t position);

  std::string procFolder_;
  std::vector<Descriptor> descriptors_;
  // Reused from scan to scan.
  std::vector<std::string> processNames_;
  std::vector<std::string> descriptorNames_;
  std::string path_;
};

}  // namespace platform_linux::amdgpu

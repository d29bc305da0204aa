#pragma once

namespace fw {

// The error openRegularFile gives for a path that exists but is no regular file (a folder, a FIFO,
// a device). Not an errno: errorText() turns it into words.
inline constexpr int notARegularFile = -1;

// The outcome of opening a file for reading: a descriptor, or why there is none.
struct OpenedFile {
  int fd = -1;
  int error = 0;  // an errno, or notARegularFile
  bool ok() const { return fd >= 0; }
};

// Opens path for reading without ever blocking: a FIFO would hang open(2) and a device read(2),
// so the open is non-blocking and anything but a regular file is closed again at once. The
// descriptor is close-on-exec and never becomes a controlling terminal.
OpenedFile openRegularFile(const char* path);

}  // namespace fw

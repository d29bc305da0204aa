#pragma once

namespace platform_linux {

// What the process needs before anything else runs. A standard descriptor that was closed is
// taken by /dev/null, read-only: writes to it still fail (EBADF) as on a closed one, and no file
// the program opens can land in its place and receive its output. A write to a reader that went
// away fails (EPIPE) instead of killing the process, so quitting still saves the settings.
void prepareProcess();

}  // namespace platform_linux

// Any bytes as a settings file: load finds the value of the last "Settings" line (a leading
// byte-order mark set aside), and that value written by save and loaded again is the same value,
// byte for byte.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/pref.h"
#include "platform/framework/file_calls.h"

namespace {

// Durability is not what this checks, and a sync per run would make runs a hundred times slower.
class NoSyncCalls : public fw::FileCalls {
 public:
  int fsync(int) override { return 0; }
};

const std::string& settingsPath() {
  static const std::string path = [] {
    static NoSyncCalls calls;
    fw::setFileCalls(&calls);
    // A memory-backed folder where there is one: renames on disk would dominate the run.
    std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/kelvarin-fuzz-XXXXXX";
    std::string folder = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder + "/" + Pref::FileName;
  }();
  return path;
}

// The lines of a text, whatever its line ends, told apart without the reader's own code.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '\n' || c == '\r') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = settingsPath();
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  const std::string untouched = "\x01untouched";
  std::string expected = untouched;
  // A leading UTF-8 byte-order mark is no part of the first line.
  const bool marked = text.rfind("\xEF\xBB\xBF", 0) == 0;
  for (const std::string& line : linesOf(marked ? text.substr(3) : text)) {
    if (line.rfind("Settings=", 0) == 0) expected = line.substr(9);
  }

  Pref::Settings = untouched;
  Pref::load();
  if (Pref::Settings != expected) __builtin_trap();

  Pref::save();
  if (fileBytes(path) != "Settings=" + expected + "\n") __builtin_trap();
  Pref::Settings.clear();
  Pref::load();
  if (Pref::Settings != expected) __builtin_trap();
  return 0;
}

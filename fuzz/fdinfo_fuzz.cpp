// Any bytes as an fdinfo text: what is parsed stands in the text (the client id and each engine
// time on their own drm- lines, the PCI device a part of the text). Usage made from the input and
// written as the kernel writes it: parsed back exactly.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/linux/amdgpu/amdgpu_parse.h"

using namespace platform_linux::amdgpu;

namespace {

// Whether some line starts with key and a colon, and then holds value as its first number.
bool hasLine(std::string_view text, std::string_view key, std::uint64_t value) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      std::string_view rest = line.substr(key.size() + 1);
      std::size_t first = rest.find_first_not_of(" \t");
      if (first != std::string_view::npos) {
        std::size_t last = rest.find_first_not_of("0123456789", first);
        if (digitsValue(rest.substr(first, last - first)) == static_cast<__int128>(value)) return true;
      }
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto usage = parseDrmFdinfo(text)) {
    if (!hasLine(text, "drm-client-id", usage->clientId)) __builtin_trap();
    if (usage->pciSlot.empty() || usage->pciSlot.data() < text.data() ||
        usage->pciSlot.data() + usage->pciSlot.size() > text.data() + text.size()) {
      __builtin_trap();
    }
    if (usage->decode != 0 && !hasLine(text, "drm-engine-dec", usage->decode)) __builtin_trap();
    if (usage->jpeg != 0 && !hasLine(text, "drm-engine-jpeg", usage->jpeg)) __builtin_trap();
    if (usage->encode != 0 && !hasLine(text, "drm-engine-enc", usage->encode)) __builtin_trap();
    if (usage->encodeLowLatency != 0 && !hasLine(text, "drm-engine-enc_1", usage->encodeLowLatency)) {
      __builtin_trap();
    }
  }

  FuzzInput input(data, size);
  DrmUsage written;
  written.clientId = input.number();
  written.decode = input.number();
  written.jpeg = input.number();
  written.encode = input.number();
  written.encodeLowLatency = input.number();
  std::string fdinfo = "pos:\t0\nflags:\t02100002\nmnt_id:\t25\nino:\t1075\ndrm-driver:\tamdgpu\n";
  fdinfo += "drm-client-id:\t" + std::to_string(written.clientId) + "\n";
  fdinfo += "drm-pdev:\t0000:03:00.0\n";
  fdinfo += "drm-memory-vram:\t1024 KiB\ndrm-engine-gfx:\t0 ns\n";
  auto engine = [&fdinfo](const char* name, std::uint64_t nanoseconds) {
    // The kernel leaves out an engine that never ran.
    if (nanoseconds != 0) fdinfo += std::string("drm-engine-") + name + ":\t" + std::to_string(nanoseconds) + " ns\n";
  };
  engine("dec", written.decode);
  engine("jpeg", written.jpeg);
  engine("enc", written.encode);
  engine("enc_1", written.encodeLowLatency);
  auto parsed = parseDrmFdinfo(fdinfo);
  if (!parsed || parsed->clientId != written.clientId || parsed->pciSlot != "0000:03:00.0" ||
      parsed->decode != written.decode || parsed->jpeg != written.jpeg ||
      parsed->encode != written.encode || parsed->encodeLowLatency != written.encodeLowLatency) {
    __builtin_trap();
  }
  return 0;
}

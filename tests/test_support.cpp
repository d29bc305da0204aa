/*
 * Gives the tests a fake program world: a readings dictionary, file calls that fail on demand, and
 * fixtures that set up and tear down the program's shared state. ProgramTest::SetUp clears the
 * runtime, kits, menu singleton and settings. It then points the front end, display, registry
 * source, timer clock and sleeper at the fixture's own objects. It also moves XDG_CONFIG_HOME into
 * a fresh scratch directory, so the settings file lives there. TearDown undoes all of this, and
 * tests drive time only through advance().
 */
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/menu.h"
#include "app/pref.h"
#include "platform/framework/front_end.h"
#include "platform/framework/runtime.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/kit/kit_display.h"
#include "platform/kit/small_kits.h"
#include "platform/kit/statistics_keys.h"

namespace testing_support {

// Each field goes under its statistics key, giving the shape the registry source hands out for one
// card.
fw::Dictionary Reading::dictionary() const {
  fw::Dictionary statistics;
  statistics.set(keys::CoreClock, coreClock);
  statistics.set(keys::MemoryClock, memoryClock);
  statistics.set(keys::Temperature, temperature);
  statistics.set(keys::TotalPower, power);
  statistics.set(keys::FanSpeed, fan);
  statistics.set(keys::DeviceUtilization, utilization);
  statistics.set(keys::DecoderCommands, decoder);
  statistics.set(keys::EncoderLowLatencyCommands, encoderLowLatency);
  statistics.set(keys::VceCommands, vce);
  return statistics;
}

// Sets errno to the configured error and returns -1, just as a failed system call reports itself.
int FailingFileCalls::failed() const {
  errno = error_;
  return -1;
}

int FailingFileCalls::open(const char* path, int flags, mode_t mode) {
  if (fails(Call::Open)) return failed();
  return fw::FileCalls::open(path, flags, mode);
}

ssize_t FailingFileCalls::read(int fd, void* buffer, size_t size) {
  if (fails(Call::Read)) return failed();
  return fw::FileCalls::read(fd, buffer, size);
}

ssize_t FailingFileCalls::write(int fd, const void* buffer, size_t size) {
  // A failing write still lets bytesLeft_ bytes through first. With 5 left, a 12-byte write writes
  // 5 and returns 5, and the next write fails with the set errno.
  if (!fails(Call::Write)) return fw::FileCalls::write(fd, buffer, size);
  if (bytesLeft_ == 0) return failed();
  ssize_t written = fw::FileCalls::write(fd, buffer, std::min(size, bytesLeft_));
  if (written > 0) bytesLeft_ -= static_cast<std::size_t>(written);
  return written;
}

int FailingFileCalls::fsync(int fd) {
  if (fails(Call::Fsync)) return failed();
  return fw::FileCalls::fsync(fd);
}

int FailingFileCalls::close(int fd) {
  if (!fails(Call::Close)) return fw::FileCalls::close(fd);
  // The descriptor is gone either way, as with a close(2) that reports a late write error.
  fw::FileCalls::close(fd);
  return failed();
}

int FailingFileCalls::mkstemp(char* pathTemplate) {
  if (fails(Call::Mkstemp)) return failed();
  return fw::FileCalls::mkstemp(pathTemplate);
}

int FailingFileCalls::rename(const char* from, const char* to) {
  if (fails(Call::Rename)) return failed();
  return fw::FileCalls::rename(from, to);
}

int FailingFileCalls::flock(int fd, int operation) {
  if (fails(Call::Flock)) return failed();
  return fw::FileCalls::flock(fd, operation);
}

int FailingFileCalls::dup(int fd) {
  if (fails(Call::Dup)) return failed();
  return fw::FileCalls::dup(fd);
}

int FailingFileCalls::fchmod(int fd, mode_t mode) {
  if (fails(Call::Fchmod)) return failed();
  return fw::FileCalls::fchmod(fd, mode);
}

int FailingFileCalls::fchown(int fd, uid_t owner, gid_t group) {
  if (fails(Call::Fchown)) return failed();
  return fw::FileCalls::fchown(fd, owner, group);
}

// Static state is cleared before anything is installed, so nothing from an earlier test leaks in.
// Timers then run on the fake clock, and sleeps are recorded in pauses instead of slept.
void ProgramTest::SetUp() {
  fw::runtime::reset();
  kit::reset();
  Menu::forgetInstance();
  Pref::Settings.clear();
  Pref::Loaded = false;
  fw::setFrontEnd(&frontEnd);
  kit::setDisplay(&frontEnd);
  IORegistryKit::setSource(source);
  fw::timerScheduler().setClock([this] { return clock.now(); });
  DelayKit::setSleeper([this](double seconds) { pauses.push_back(seconds); });

  // mkdtemp fills in the XXXXXX in place, which is why the writable buffer from pattern.data() is
  // passed.
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvarin-test-XXXXXX").string();
  scratch_ = ::mkdtemp(pattern.data());
  configHome_ = scratch_ / "config";
  std::filesystem::create_directory(configHome_);
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  hadConfigHome_ = configHome != nullptr;
  if (hadConfigHome_) savedConfigHome_ = configHome;
  // HOME is only saved here; TearDown restores it, so a test that changes HOME is undone.
  const char* home = std::getenv("HOME");
  hadHome_ = home != nullptr;
  if (hadHome_) savedHome_ = home;
  ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
}

void ProgramTest::TearDown() {
  fw::runtime::reset();
  kit::reset();
  Menu::forgetInstance();
  fw::timerScheduler().setClock(nullptr);
  fw::setFrontEnd(nullptr);
  kit::setDisplay(nullptr);
  // Drops any file-call wrapper a test installed, such as a FailingFileCalls.
  fw::setFileCalls(nullptr);
  if (hadHome_) {
    ::setenv("HOME", savedHome_.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  if (hadConfigHome_) {
    ::setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::error_code ignored;
  // Owner permissions are restored first so remove_all can enter directories a test made
  // unreadable; errors are ignored.
  std::filesystem::permissions(scratch_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(scratch_, ignored);
}

void ApplicationTest::SetUp() {
  ProgramTest::SetUp();
  // The application is registered only after the base SetUp has reset the runtime.
  fw::runtime::registerApplication(app);
}

void ProgramTest::advance(std::chrono::milliseconds by) {
  clock.advance(by);
  fw::timerScheduler().fireDue(clock.now());
}

// The clock moves 1 ms without firing anything, so the timer fires on the test's next advance()
// call.
std::shared_ptr<fw::Timer> ProgramTest::timerDueAtStart(std::function<void()> action) {
  auto timer = std::make_shared<fw::Timer>(std::weak_ptr<fw::Window>());
  timer->setActionHandler([action = std::move(action)](fw::Timer&) { action(); });
  timer->setMode(fw::Timer::Single);
  timer->setPeriod(1);
  timer->setEnabled(true);
  clock.advance(std::chrono::milliseconds(1));
  return timer;
}

std::filesystem::path ProgramTest::settingsFile() const { return configHome_ / Pref::FileName; }

// Reads the bytes unchanged; a missing file yields an empty string.
std::string ProgramTest::settingsFileContents() const {
  std::ifstream in(settingsFile(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void ProgramTest::writeSettingsFile(const std::string& bytes) const {
  // The file is truncated, so the given bytes become its whole contents.
  std::ofstream out(settingsFile(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace testing_support

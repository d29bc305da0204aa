// The settings file as users' machines hold it, with the real binary: one left unreadable by a run
// with sudo, a folder the user cannot write, a file linked into a dotfiles folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "process_support.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::asNobody;
using testing_support::describeWaitStatus;
using testing_support::openToEveryone;
using testing_support::readWholeFile;
using testing_support::screenShows;
using testing_support::screenText;
using testing_support::shellQuoted;
using testing_support::SpawnedProgram;

const std::string discreteTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";

// What says a file is the very same: its bytes, owner, mode and inode.
auto identityOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return std::make_tuple(readWholeFile(path), status.st_uid, status.st_gid, status.st_mode,
                         status.st_ino);
}

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class SettingsFileE2E : public testing_support::OneCardProgramTest<> {
 protected:
  SettingsFileE2E() : OneCardProgramTest("kelvarin-settings", "Other=1\nSettings=stored\n") {}

  fs::path settingsFolder() const { return settingsFile().parent_path(); }

  // Everything the program reads, open to the unprivileged user; the settings folder as it is.
  void openForNobody() const {
    for (const fs::path& folder : {scratch.path(), home(), tree.root()}) openToEveryone(folder);
  }

  // The binary, copied where the unprivileged user can reach it: the build folder may lie in a
  // folder of root's alone (a checkout under mktemp -d).
  std::string binaryForNobody() const {
    const fs::path copy = scratch.path() / "kelvarin";
    fs::copy_file(KELVARIN_BINARY, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy.string();
  }
};

TEST_F(SettingsFileE2E, AFileTheUserCannotReadIsReportedAndLeftAsItIs) {
  // Left by a run with sudo: root's and readable by root alone, in a folder the user can write,
  // so a save could replace it.
  fs::permissions(settingsFile(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(settingsFolder(), fs::perms::all);
  openForNobody();
  const auto before = identityOf(settingsFile());

  SpawnedProgram program(asNobody(binaryForNobody()), environment());
  auto title = program.nextOutputLine();
  ASSERT_TRUE(title.has_value()) << program.errorSoFar();
  EXPECT_EQ(*title, discreteTitle);
  auto report = program.nextErrorLineContaining(settingsFile().string());
  ASSERT_TRUE(report.has_value()) << program.errorSoFar();
  EXPECT_THAT(*report, HasSubstr("Permission denied"));

  ASSERT_TRUE(program.sendSignal(SIGTERM));
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
  EXPECT_EQ(identityOf(settingsFile()), before);
  EXPECT_EQ(entriesOf(settingsFolder()), std::set<std::string>{settingsFile().filename()});
}

TEST_F(SettingsFileE2E, QuitInAFolderTheUserCannotWriteEndsWithStatusOneAndTheReportStays) {
  // Root's folder and file, readable by all: the settings are read but cannot be saved.
  openForNobody();
  openToEveryone(settingsFolder());
  const auto before = identityOf(settingsFile());
  const fs::path script = scratch.path() / "run.sh";
  // As nobody, in a clean environment: env -i, the program's variables, the program.
  std::string command;
  for (const std::string& word : asNobody("/usr/bin/env")) command += shellQuoted(word) + " ";
  command += "-i TERM=\"$TERM\"";
  for (const std::string& variable : environment()) command += " " + shellQuoted(variable);
  command += " " + shellQuoted(binaryForNobody());
  const std::string status = shellQuoted((scratch.path() / "status").string());
  testing_support::writeWholeFile(
      script, "trap : INT\n" + command + "\n" + "echo $? > " +
                  status + ".tmp && mv " + status + ".tmp " + status + "\n" + "read -r unused\n");
  // Wide enough that the report, which names the whole path, stays on one row.
  testing_support::TmuxServer tmux(scratch.path(), 220, 24,
                                   "exec /bin/sh " + shellQuoted(script.string()));

  auto screen = tmux.waitForScreen(
      [](const auto& rows) { return !rows.empty() && rows[0].ends_with(discreteTitle); });
  ASSERT_TRUE(!screen.empty() && screen[0].ends_with(discreteTitle)) << screenText(screen);
  tmux.sendKeys({"Enter"});
  screen = tmux.waitForScreen([](const auto& rows) { return screenShows(rows, "Quit"); });
  ASSERT_TRUE(screenShows(screen, "Quit")) << screenText(screen);
  tmux.sendKeys({"Down", "Down", "Enter"});

  const fs::path statusFile = scratch.path() / "status";
  ASSERT_TRUE(testing_support::waitUntil([&] { return fs::exists(statusFile); }))
      << "still running after Quit\n"
      << screenText(tmux.screen());
  EXPECT_EQ(readWholeFile(statusFile), "1\n");
  const std::string report = "cannot create " + settingsFile().string() + ": Permission denied";
  screen = tmux.waitForScreen([&](const auto& rows) { return screenShows(rows, report); });
  EXPECT_TRUE(screenShows(screen, report)) << screenText(screen);
  EXPECT_EQ(tmux.paneFormat("alternate_on"), "0") << "still on the alternate screen";
  EXPECT_EQ(identityOf(settingsFile()), before);
  EXPECT_EQ(entriesOf(settingsFolder()), std::set<std::string>{settingsFile().filename()});
}

TEST_F(SettingsFileE2E, ASettingsFileLinkedIntoADotfilesFolderStaysALinkAndKeepsItsMode) {
  const fs::path dotfiles = home() / "dotfiles";
  fs::create_directory(dotfiles);
  const fs::path linked = dotfiles / "kelvarin.pref";
  fs::rename(settingsFile(), linked);
  fs::permissions(linked, fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read | fs::perms::others_read);
  fs::create_symlink("../dotfiles/kelvarin.pref", settingsFile());

  SpawnedProgram program(KELVARIN_BINARY, environment());
  ASSERT_EQ(program.nextOutputLine(), discreteTitle) << program.errorSoFar();
  ASSERT_TRUE(program.sendSignal(SIGTERM));
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();

  ASSERT_TRUE(fs::is_symlink(settingsFile()));
  EXPECT_EQ(fs::read_symlink(settingsFile()), "../dotfiles/kelvarin.pref");
  EXPECT_EQ(readWholeFile(linked), "Settings=stored\n");
  struct stat mode {};
  ASSERT_EQ(::stat(linked.c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 07777, 0644u);
  EXPECT_EQ(entriesOf(dotfiles), std::set<std::string>{"kelvarin.pref"});
  EXPECT_EQ(entriesOf(settingsFolder()), std::set<std::string>{settingsFile().filename()});
}

}  // namespace

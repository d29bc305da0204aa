// The settings file as users' machines hold it, with the real binary: one left unreadable by a run
// with sudo, a folder the user cannot write, a file linked into a dotfiles folder, no settings
// folder at all (no home, a service account), a file saved by a run with sudo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "labelled_case.h"
#include "process_support.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::asNobody;
using testing_support::describeWaitStatus;
using testing_support::openToEveryone;
using testing_support::PrintTo;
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

// ---- Who owns a saved file ----

struct OwnerCase {
  const char* label;
  bool linked;        // the settings file is a link into a dotfiles folder
  uid_t owner;        // of the file before the run
  gid_t group;
  mode_t mode;
  bool unprivileged;  // the run is nobody's, not root's
};

// The ids of nobody and nogroup, the user whose settings these are.
constexpr uid_t user = 65534;
constexpr gid_t userGroup = 65534;

class SavedFileOwnerE2E : public SettingsFileE2E, public testing::WithParamInterface<OwnerCase> {
 protected:
  // Runs the program until its first title and quits it with SIGTERM; everything it said on
  // standard error.
  std::string runAndQuit(const std::vector<std::string>& command) const {
    SpawnedProgram program(command, environment());
    EXPECT_EQ(program.nextOutputLine(), discreteTitle) << program.errorSoFar();
    EXPECT_TRUE(program.sendSignal(SIGTERM));
    auto status = program.waitForExit();
    EXPECT_TRUE(status.has_value()) << "still running after SIGTERM";
    if (status) {
      EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
    }
    return program.errorSoFar();
  }
};

// A run with sudo -E saves the user's file and leaves it theirs, so their next run reads it; a run
// that may not give a file away saves it as its own, as it always did.
TEST_P(SavedFileOwnerE2E, KeepsTheOwnerWhereTheRunMaySetItAndTheUserReadsItNextRun) {
  const OwnerCase& c = GetParam();
  const fs::path dotfiles = home() / "dotfiles";
  const fs::path file = c.linked ? dotfiles / "kelvarin.pref" : settingsFile();
  fs::create_directory(dotfiles);
  if (c.linked) {
    fs::rename(settingsFile(), file);
    fs::create_symlink("../dotfiles/kelvarin.pref", settingsFile());
  }
  openForNobody();
  // The user's folders, the file as a run before left it.
  for (const fs::path& folder : {settingsFolder(), dotfiles})
    ASSERT_EQ(::chown(folder.c_str(), user, userGroup), 0) << "CI runs as root";
  ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
  ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const std::string binary = binaryForNobody();

  EXPECT_EQ(runAndQuit(c.unprivileged ? asNobody(binary) : std::vector<std::string>{binary}), "");

  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "not saved";
  EXPECT_EQ(std::make_pair(after.st_uid, after.st_gid), std::make_pair(user, userGroup));
  EXPECT_EQ(after.st_mode & 07777, c.mode);
  EXPECT_EQ(readWholeFile(file), "Settings=stored\n");
  EXPECT_EQ(fs::is_symlink(settingsFile()), c.linked);
  EXPECT_EQ(entriesOf(settingsFolder()), std::set<std::string>{settingsFile().filename()});

  // The user's own run reads it, with nothing to report.
  EXPECT_EQ(runAndQuit(asNobody(binary)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SavedFileOwnerE2E,
    testing::Values(
        OwnerCase{"sudo_run_leaves_the_users_private_file_theirs", false, user, userGroup, 0600,
                  false},
        OwnerCase{"sudo_run_leaves_the_users_shared_file_theirs", false, user, userGroup, 0644,
                  false},
        OwnerCase{"sudo_run_through_a_link_leaves_the_linked_file_theirs", true, user, userGroup,
                  0644, false},
        // Left by an older run with sudo, readable: the user's run may not give it back to root.
        OwnerCase{"users_run_over_roots_file_makes_it_the_users", false, 0, 0, 0644, true}),
    testing_support::labelName);

// ---- No settings folder ----

// Everything under a folder: each entry's kind and, for a file, its bytes, so a write shows.
std::map<fs::path, std::string> everythingUnder(const fs::path& folder) {
  std::map<fs::path, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    found[entry.path()] = entry.is_symlink()        ? "link"
                          : entry.is_directory()    ? "folder"
                          : entry.is_regular_file() ? "file: " + readWholeFile(entry.path())
                                                    : "other";
  }
  return found;
}

// The program's environment with HOME and XDG_CONFIG_HOME as a case has them; nothing: unset.
std::vector<std::string> withSettingsVariables(const std::vector<std::string>& environment,
                                               const std::optional<std::string>& home,
                                               const std::optional<std::string>& configHome) {
  std::vector<std::string> result;
  for (const std::string& variable : environment) {
    if (!variable.starts_with("HOME=") && !variable.starts_with("XDG_CONFIG_HOME="))
      result.push_back(variable);
  }
  if (home) result.push_back("HOME=" + *home);
  if (configHome) result.push_back("XDG_CONFIG_HOME=" + *configHome);
  return result;
}

struct NoFolderCase {
  const char* label;
  // Scratch-relative when they start with '@'; nothing: unset.
  std::optional<std::string> home;
  std::optional<std::string> configHome;
  std::string folder;  // the folder the report names, scratch-relative; empty: none
  std::string why;
  bool unprivileged;  // run as nobody, whom a folder of root's stops
};

class NoSettingsFolderE2E : public SettingsFileE2E,
                            public testing::WithParamInterface<NoFolderCase> {
 protected:
  std::string inScratch(const std::string& value) const {
    return value.starts_with('@') ? (scratch.path() / value.substr(1)).string() : value;
  }
  std::optional<std::string> inScratch(const std::optional<std::string>& value) const {
    return value ? std::optional(inScratch(*value)) : std::nullopt;
  }
};

// The GPU is shown and refreshed all the same; the folder is reported once, nothing is written,
// and a quit signal ends the run with status 0.
TEST_P(NoSettingsFolderE2E, ShowsTheGpuReportsTheFolderOnceAndWritesNothing) {
  const NoFolderCase& c = GetParam();
  testing_support::writeWholeFile(scratch.path() / "a-file", "not a folder");
  // A home the service account may not write in: root's, open to everyone for reading.
  fs::create_directory(scratch.path() / "root-home");
  openToEveryone(scratch.path() / "root-home");
  if (c.unprivileged) openForNobody();
  const std::vector<std::string> command =
      c.unprivileged ? asNobody(binaryForNobody()) : std::vector<std::string>{KELVARIN_BINARY};
  const auto before = everythingUnder(scratch.path());

  SpawnedProgram program(command,
                         withSettingsVariables(environment(), inScratch(c.home),
                                               inScratch(c.configHome)));
  EXPECT_EQ(program.nextOutputLine(), discreteTitle) << program.errorSoFar();
  EXPECT_EQ(program.nextOutputLine(), discreteTitle) << "no refresh; " << program.errorSoFar();
  ASSERT_TRUE(program.sendSignal(SIGTERM));
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";

  EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
  const std::string folder = c.folder.empty() ? "" : " " + inScratch(c.folder);
  EXPECT_EQ(program.errorSoFar(), "cannot use the settings folder" + folder + ": " + c.why +
                                      "; the settings file is left as it is\n");
  EXPECT_EQ(everythingUnder(scratch.path()), before);
}

const std::string noAbsolutePath = "neither XDG_CONFIG_HOME nor HOME is an absolute path";

INSTANTIATE_TEST_SUITE_P(
    Environments, NoSettingsFolderE2E,
    testing::Values(
        NoFolderCase{"home_unset", std::nullopt, std::nullopt, "", noAbsolutePath, false},
        NoFolderCase{"home_empty", "", std::nullopt, "", noAbsolutePath, false},
        NoFolderCase{"home_missing", "@nonexistent", std::nullopt, "@nonexistent/.config",
                     "No such file or directory", false},
        // A relative XDG_CONFIG_HOME is no folder to use: the home's is tried.
        NoFolderCase{"config_home_relative_and_home_missing", "@nonexistent", "config",
                     "@nonexistent/.config", "No such file or directory", false},
        NoFolderCase{"config_home_is_a_file", "@home", "@a-file", "@a-file", "Not a directory",
                     false},
        NoFolderCase{"config_home_parent_missing", "@home", "@missing/config", "@missing/config",
                     "No such file or directory", false},
        NoFolderCase{"service_account_home_not_writable", "@root-home", std::nullopt,
                     "@root-home/.config", "Permission denied", true}),
    testing_support::labelName);

struct MadeFolderCase {
  const char* label;
  std::optional<std::string> configHome;  // relative to the working folder; nothing: unset
};

class SettingsFolderMadeE2E : public SettingsFileE2E,
                              public testing::WithParamInterface<MadeFolderCase> {};

// A home without its .config folder, as on a fresh account: the folder is made private to its
// owner and the settings file is saved in it on the way out.
TEST_P(SettingsFolderMadeE2E, MakesTheMissingFolderUnderTheHomeAndSavesThere) {
  fs::remove_all(settingsFolder());
  const std::optional<std::string>& configHome = GetParam().configHome;
  SpawnedProgram program(KELVARIN_BINARY,
                         withSettingsVariables(environment(), home().string(), configHome));
  EXPECT_EQ(program.nextOutputLine(), discreteTitle) << program.errorSoFar();
  ASSERT_TRUE(program.sendSignal(SIGTERM));
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";

  EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
  EXPECT_EQ(program.errorSoFar(), "");
  struct stat folder {};
  ASSERT_EQ(::stat(settingsFolder().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(readWholeFile(settingsFile()), "Settings=\n");
  EXPECT_EQ(entriesOf(settingsFolder()), std::set<std::string>{settingsFile().filename()});
  if (configHome) {
    EXPECT_FALSE(fs::exists(*configHome)) << "a relative folder was made";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsFolderMadeE2E,
    testing::Values(MadeFolderCase{"config_home_unset", std::nullopt},
                    MadeFolderCase{"config_home_relative", "kelvarin-relative-config"}),
    testing_support::labelName);

}  // namespace

#include "app/pref.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/text_input_stream.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::ThrowsMessage;
using testing_support::FailingFileCalls;
using testing_support::PrintTo;

class PrefTest : public testing_support::ProgramTest {
 protected:
  // The names in the Preferences folder, so a stray temporary file shows.
  std::set<std::string> preferencesEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(preferencesFolder())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// ---- Loading: which value a settings file gives ----

struct LoadCase {
  const char* label;
  std::optional<std::string> file;  // nothing: no settings file
  std::string found;                 // Settings after load; "before" when it is left unchanged
};

class PrefLoad : public PrefTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(PrefLoad, FindsTheValueAndSavesItBack) {
  const LoadCase& c = GetParam();
  if (c.file) writeSettingsFile(*c.file);
  Pref::Settings = "before";

  Pref::load();

  EXPECT_EQ(Pref::Settings, c.found);
  // A load that ends normally counts, so the Close handler may save afterwards.
  EXPECT_TRUE(Pref::Loaded);
  // The value goes back out byte for byte, on one line.
  Pref::save();
  EXPECT_EQ(settingsFileContents(), "Settings=" + c.found + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, PrefLoad,
    testing::Values(
        LoadCase{"no_file_first_start", std::nullopt, "before"},
        LoadCase{"settings_alone_empties_the_value", "Settings=\n", ""},
        LoadCase{"plain_value", "Settings=abc\n", "abc"},
        LoadCase{"value_holding_equals_splits_at_the_first", "Settings=a=b==c=\n", "a=b==c="},
        LoadCase{"two_settings_lines_the_last_wins", "Settings=first\nSettings=second\n", "second"},
        LoadCase{"space_before_equals_is_another_key", "Settings =spaced\n", "before"},
        LoadCase{"spaces_inside_and_around_the_value_stay", "Settings=  a b  \n", "  a b  "},
        LoadCase{"line_starting_with_equals_has_an_empty_key", "=Settings\n=x\n", "before"},
        LoadCase{"lines_without_equals_are_skipped_and_reading_goes_on",
                 "junk\n\nSettings=kept\nmore junk\n\n", "kept"},
        LoadCase{"other_keys_are_skipped", "Other=1\nSettings=v\nSettingsX=2\nsettings=lower\n",
                 "v"},
        LoadCase{"key_comparison_tells_case", "settings=lower\nSETTINGS=upper\n", "before"},
        LoadCase{"empty_file", "", "before"},
        LoadCase{"only_a_line_end", "\n", "before"},
        LoadCase{"no_line_end_after_the_last_line", "Other=1\nSettings=last", "last"},
        LoadCase{"non_ascii_value", "Settings=Grüße – 温度 🌡 é\n", "Grüße – 温度 🌡 é"},
        LoadCase{"crlf_line_ends", "Other=1\r\nSettings=crlf\r\n\r\njunk\r\n", "crlf"},
        LoadCase{"cr_line_ends", "Settings=old\rjunk\rSettings=cr\r", "cr"},
        LoadCase{"mixed_line_ends", "Settings=a\r\nSettings=b\rSettings=c\n", "c"},
        LoadCase{"invalid_utf8_bytes_round_trip",
                 "Settings=\xff\xfe \xc3( \xe2\x82 \x80 \xed\xa0\x80 end\n",
                 "\xff\xfe \xc3( \xe2\x82 \x80 \xed\xa0\x80 end"}),
    testing_support::labelName);

// ---- Loading a file that cannot be read ----

struct UnreadableCase {
  const char* label;
  std::function<void(const fs::path& file)> place;  // puts something unreadable at the path
  std::optional<FailingFileCalls::Call> failing;     // or a call that fails, as a seam stands in
  int error;
  std::string why;  // what the report says of it
};

class PrefUnreadable : public PrefTest, public testing::WithParamInterface<UnreadableCase> {};

// A file that exists but cannot be read holds a value nobody can see: load goes on without it,
// says so once, and no save of the run writes the empty value over it.
TEST_P(PrefUnreadable, IsReportedOnceAndNoSaveReplacesIt) {
  const UnreadableCase& c = GetParam();
  writeSettingsFile("Settings=stored\n");
  if (c.place) {
    fs::remove(settingsFile());
    c.place(settingsFile());
  }
  const auto statusBefore = fs::symlink_status(settingsFile()).type();
  const std::string bytesBefore = fs::is_regular_file(settingsFile()) ? settingsFileContents() : "";
  Pref::Settings = "before";
  std::optional<FailingFileCalls> calls;
  if (c.failing) calls.emplace(*c.failing, c.error);
  if (calls) fw::setFileCalls(&*calls);

  EXPECT_NO_THROW(Pref::load());
  fw::setFileCalls(nullptr);

  EXPECT_EQ(Pref::Settings, "before");
  EXPECT_FALSE(Pref::Loaded);
  ASSERT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_EQ(frontEnd.errors.front(), "cannot read the settings file " + settingsFile().string() +
                                         ": " + c.why + "; it is left as it is");

  for (int save = 0; save < 3; ++save) EXPECT_NO_THROW(Pref::save());
  EXPECT_EQ(fs::symlink_status(settingsFile()).type(), statusBefore);
  if (fs::is_regular_file(settingsFile())) {
    EXPECT_EQ(settingsFileContents(), bytesBefore);
  }
  EXPECT_EQ(preferencesEntries(), std::set<std::string>{Pref::FileName});
  EXPECT_EQ(frontEnd.errors.size(), 1u);
}

using enum FailingFileCalls::Call;

INSTANTIATE_TEST_SUITE_P(
    Files, PrefUnreadable,
    testing::Values(
        // As one run with sudo leaves it; CI runs as root, so the seam plays the refusal.
        UnreadableCase{"no_read_permission", nullptr, Open, EACCES, "Permission denied"},
        UnreadableCase{"read_error", nullptr, Read, EIO, "Input/output error"},
        UnreadableCase{"folder",
                       [](const fs::path& file) { fs::create_directory(file); }, std::nullopt, 0,
                       "Is a directory"},
        UnreadableCase{"fifo",
                       [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }, std::nullopt,
                       0, "not a regular file"},
        UnreadableCase{"past_the_bound",
                       [](const fs::path& file) {
                         std::ofstream(file) << "Settings=big\n"
                                             << std::string(fw::TextInputStream::maxBytes, '#');
                       },
                       std::nullopt, 0, "larger than 1048576 bytes"}),
    testing_support::labelName);

// A save before load has run (Open ended early) writes nothing: the stored value is unknown.
TEST_F(PrefTest, SaveBeforeLoadLeavesTheFileAlone) {
  writeSettingsFile(testing_support::StoredSettings);
  Pref::save();
  EXPECT_EQ(settingsFileContents(), testing_support::StoredSettings);
}

// ---- Saving ----

TEST_F(PrefTest, FirstStartSaveCreatesTheSingleEmptyLine) {
  Pref::load();
  Pref::save();

  EXPECT_EQ(settingsFileContents(), "Settings=\n");
  EXPECT_EQ(preferencesEntries(), std::set<std::string>{Pref::FileName});
}

TEST_F(PrefTest, SaveReplacesTheWholeFileWithOneLineEachTime) {
  writeSettingsFile("Other=1\nSettings=kept\nSettings=kept\n");
  Pref::load();

  for (int save = 0; save < 3; ++save) {
    Pref::save();
    EXPECT_EQ(settingsFileContents(), "Settings=kept\n") << "save " << save;
  }
  EXPECT_EQ(preferencesEntries(), std::set<std::string>{Pref::FileName});
}

// Looks at the folder the moment the new file is renamed into place.
class RenameWatcher : public fw::FileCalls {
 public:
  int rename(const char* from, const char* to) override {
    ++renames;
    fromPath = from;
    toPath = to;
    fromBytes = bytesOf(from);
    toBytes = bytesOf(to);
    return fw::FileCalls::rename(from, to);
  }

  static std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int renames = 0;
  fs::path fromPath;
  fs::path toPath;
  std::string fromBytes;
  std::string toBytes;
};

TEST_F(PrefTest, SaveWritesAWholeNewFileBesideTheOldOneAndRenamesItOver) {
  writeSettingsFile("Settings=old\n");
  Pref::load();
  Pref::Settings = "new";
  RenameWatcher watcher;
  fw::setFileCalls(&watcher);

  Pref::save();

  ASSERT_EQ(watcher.renames, 1);
  EXPECT_EQ(watcher.toPath, settingsFile());
  EXPECT_EQ(watcher.fromPath.parent_path(), preferencesFolder());
  EXPECT_EQ(watcher.toBytes, "Settings=old\n");  // the old file stayed whole until then
  EXPECT_EQ(watcher.fromBytes, "Settings=new\n");
  EXPECT_EQ(settingsFileContents(), "Settings=new\n");
  EXPECT_EQ(preferencesEntries(), std::set<std::string>{Pref::FileName});
}

struct FailedSaveCase {
  const char* label;
  FailingFileCalls::Call call;
  int error;
  std::size_t bytesBeforeFailure;
};

class PrefFailedSave : public PrefTest, public testing::WithParamInterface<FailedSaveCase> {};

TEST_P(PrefFailedSave, RaisesAndLeavesTheOldFileWholeWithNoTemporaryFile) {
  const FailedSaveCase& c = GetParam();
  const std::string old = "Other=1\nSettings=stored value\n";
  writeSettingsFile(old);
  Pref::load();
  Pref::Settings = "a much longer value than the stored one, so a partial write would show";
  FailingFileCalls calls(c.call, c.error, c.bytesBeforeFailure);
  fw::setFileCalls(&calls);

  EXPECT_THAT([] { Pref::save(); },
              ThrowsMessage<fw::IOException>(HasSubstr(settingsFile().string())));
  fw::setFileCalls(nullptr);

  EXPECT_EQ(settingsFileContents(), old);
  EXPECT_EQ(preferencesEntries(), std::set<std::string>{Pref::FileName});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PrefFailedSave,
    testing::Values(
        FailedSaveCase{"read_only_folder_no_temporary_file", Mkstemp, EROFS, 0},
        FailedSaveCase{"disk_full_at_once", Write, ENOSPC, 0},
        FailedSaveCase{"disk_full_half_way", Write, ENOSPC, 12},
        FailedSaveCase{"sync_fails", Fsync, EIO, 0},
        FailedSaveCase{"close_reports_a_late_error", Close, EIO, 0},
        FailedSaveCase{"rename_fails", Rename, EACCES, 0}),
    testing_support::labelName);

// ---- No Preferences folder ----

struct NoFolderCase {
  const char* label;
  // Relative to a scratch folder when they start with "/"; nothing: unset.
  std::optional<std::string> configHome;
  std::optional<std::string> home;
  std::string folder;  // the folder the report names, scratch-relative; empty: none
  std::string why;
};

class PrefNoFolder : public PrefTest, public testing::WithParamInterface<NoFolderCase> {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    scratch_ = preferencesFolder().parent_path();
    std::ofstream(scratch_ / "a-file") << "not a folder";
    setOrUnset("XDG_CONFIG_HOME", GetParam().configHome);
    setOrUnset("HOME", GetParam().home);
  }

  std::string inScratch(const std::string& path) const {
    return path.starts_with("/") ? scratch_.string() + path : path;
  }

  void setOrUnset(const char* name, const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name, inScratch(*value).c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  // What says the folder cannot be used, naming it and why.
  std::string unusable() const {
    const std::string folder = GetParam().folder;
    return "cannot use the settings folder" + (folder.empty() ? "" : " " + inScratch(folder)) +
           ": " + GetParam().why;
  }

  fs::path scratch_;
};

// As with a settings file that cannot be read: load says so once and goes on, and no save of the
// run is tried.
TEST_P(PrefNoFolder, LoadReportsTheFolderOnceAndNoSaveIsTried) {
  Pref::Settings = "before";
  const auto entriesBefore = preferencesEntries();

  EXPECT_NO_THROW(Pref::load());

  EXPECT_FALSE(Pref::Loaded);
  EXPECT_EQ(frontEnd.errors,
            std::vector<std::string>{unusable() + "; the settings file is left as it is"});
  for (int save = 0; save < 3; ++save) EXPECT_NO_THROW(Pref::save());
  EXPECT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_EQ(Pref::Settings, "before");
  EXPECT_EQ(preferencesEntries(), entriesBefore);
}

// A folder that went away after the settings were read: the save raises, naming it.
TEST_P(PrefNoFolder, SaveAfterALoadRaisesANilObjectExceptionNamingTheFolder) {
  Pref::Loaded = true;
  EXPECT_THAT([] { Pref::save(); }, ThrowsMessage<fw::NilObjectException>(unusable()));
  EXPECT_TRUE(frontEnd.errors.empty());
}

const std::string noAbsolutePath = "neither XDG_CONFIG_HOME nor HOME is an absolute path";

INSTANTIATE_TEST_SUITE_P(
    Environments, PrefNoFolder,
    testing::Values(
        NoFolderCase{"neither_variable_set", std::nullopt, std::nullopt, "", noAbsolutePath},
        NoFolderCase{"home_empty", std::nullopt, "", "", noAbsolutePath},
        NoFolderCase{"both_relative", "config", "home", "", noAbsolutePath},
        NoFolderCase{"home_folder_missing", std::nullopt, "/missing/home", "/missing/home/.config",
                     "No such file or directory"},
        NoFolderCase{"relative_config_home_and_home_missing", "config", "/missing/home",
                     "/missing/home/.config", "No such file or directory"},
        NoFolderCase{"config_home_parent_missing", "/missing/config", "home", "/missing/config",
                     "No such file or directory"},
        NoFolderCase{"config_home_under_a_file", "/a-file/config", "home", "/a-file/config",
                     "Not a directory"},
        NoFolderCase{"config_home_is_a_file", "/a-file", std::nullopt, "/a-file",
                     "Not a directory"}),
    testing_support::labelName);

}  // namespace

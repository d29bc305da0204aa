/*
 * Tests for the file layer: TextOutputStream writing, TextInputStream reading, and FolderItem's
 * preferences folder and child names. A writer must not touch the target until close, when the
 * finished temporary file in the target's folder is renamed over it. The replaced file keeps the
 * old file's mode and owner, and a link is followed to the file it leads to. Temporary files that
 * no writer holds are swept, and if any step fails the old file is left whole with no temporary
 * file behind. fw::setFileCalls installs a FileCalls seam that interrupts, fails or intercepts
 * single system calls, and each test puts back nullptr before checking. Readers run in a child
 * process under a time limit, so an open that blocks fails its case instead of hanging the run.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"
#include "platform/framework/folder_item.h"
#include "platform/framework/text_input_stream.h"
#include "platform/framework/text_output_stream.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FailingFileCalls;
using testing_support::PrintTo;

class TextFileTest : public testing_support::ProgramTest {
 protected:
  // Every path in these tests lies under the preferencesFolder() that ProgramTest provides.
  fs::path folder() const { return preferencesFolder(); }
  fs::path target() const { return folder() / "state.pref"; }
  fw::FolderItem targetItem() const { return fw::FolderItem(target().string()); }
  // A reader of the target, which must be readable.
  std::shared_ptr<fw::TextInputStream> openTarget() const {
    // On success whyNot stays empty. A non-empty value fails the case, but the reader (possibly
    // null) is still returned so the caller can assert on it.
    std::string whyNot;
    auto reader = fw::TextInputStream::open(targetItem(), whyNot);
    EXPECT_EQ(whyNot, "");
    return reader;
  }

  static void write(const fs::path& path, const std::string& bytes) {
    // Binary mode with trunc writes exactly the given bytes: no newline translation, and nothing
    // left over from longer earlier contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // Copying the whole stream buffer keeps every byte, including NUL and carriage return.
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Every name in the folder: a leftover temporary file shows here.
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
      names.push_back(entry.path().filename());
    // Sorted, so comparisons with an expected list do not depend on the order of directory
    // entries.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// --- writing ---------------------------------------------------------------------------------

TEST_F(TextFileTest, WriterReplacesTheOldFileWithItsLines) {
  write(target(), "Settings=old\nmore old\n");
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->writeLine("Settings=new");
  writer->writeLine("");
  // Bytes above 0x7F, including one that begins no valid UTF-8 sequence, must be written
  // unchanged, each line followed by a single newline.
  writer->writeLine("caf\xC3\xA9 \xFF");
  writer->close();

  EXPECT_EQ(read(target()), "Settings=new\n\ncaf\xC3\xA9 \xFF\n");
  // Only the target remains: the temporary file was renamed onto it and did not stay beside it.
  EXPECT_EQ(folderNames(), std::vector<std::string>{"state.pref"});
}

TEST_F(TextFileTest, WriterMakesAFileWhereThereWasNone) {
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->writeLine("Settings=");
  writer->close();
  EXPECT_EQ(read(target()), "Settings=\n");
}

TEST_F(TextFileTest, OldFileStaysWholeUntilTheWriterCloses) {
  write(target(), "Settings=old\n");
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->writeLine("Settings=new");

  // Before close the target still holds its old bytes. The new lines go to a temporary file in the
  // target's own folder, which keeps the later rename on one filesystem.
  EXPECT_EQ(read(target()), "Settings=old\n");
  EXPECT_EQ(fs::path(writer->temporaryPath()).parent_path(), folder());
  writer->close();
  EXPECT_EQ(read(target()), "Settings=new\n");
}

// The writer is destroyed at the closing brace without close: its temporary file must go, and the
// target must keep its old content.
TEST_F(TextFileTest, WriterReleasedWithoutClosingDiscardsItsWork) {
  write(target(), "Settings=old\n");
  {
    auto writer = fw::TextOutputStream::create(targetItem());
    writer->writeLine("Settings=new");
  }
  EXPECT_EQ(read(target()), "Settings=old\n");
  EXPECT_EQ(folderNames(), std::vector<std::string>{"state.pref"});
}

TEST_F(TextFileTest, WritingAfterCloseRaises) {
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->close();
  // After close, both a further line and a second close raise IOException.
  EXPECT_THROW(writer->writeLine("late"), fw::IOException);
  EXPECT_THROW(writer->close(), fw::IOException);
  // The file made at the one close holds nothing, because no line was written before it.
  EXPECT_EQ(read(target()), "");
}

// Writes a byte at a time and is interrupted before every other call, as a slow or signalled
// device may be; every byte must still arrive.
class ChoppyFileCalls : public fw::FileCalls {
 public:
  // Calls alternate: one fails with EINTR, the next passes at most one byte. A writer must
  // therefore retry on EINTR and keep looping over short writes until every byte is out.
  ssize_t write(int fd, const void* buffer, size_t size) override {
    interrupt_ = !interrupt_;
    if (interrupt_) {
      errno = EINTR;
      return -1;
    }
    // A zero-size call is passed through as zero, so an empty request stays empty rather than
    // turning into a one-byte one.
    return fw::FileCalls::write(fd, buffer, size > 0 ? 1 : 0);
  }
  // The same alternation applies to reads, so the reader must also retry on EINTR and gather its
  // bytes one at a time.
  ssize_t read(int fd, void* buffer, size_t size) override {
    interrupt_ = !interrupt_;
    if (interrupt_) {
      errno = EINTR;
      return -1;
    }
    return fw::FileCalls::read(fd, buffer, size > 0 ? 1 : 0);
  }

 private:
  // One flag shared by reads and writes, so the alternation carries across both kinds of call.
  bool interrupt_ = false;
};

TEST_F(TextFileTest, ShortAndInterruptedCallsAreCarriedOn) {
  ChoppyFileCalls calls;
  fw::setFileCalls(&calls);
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->writeLine("Settings=abc");
  // The embedded CR-LF is written as given. Read back, it splits the line in two, so two writeLine
  // calls come back as three lines.
  writer->writeLine("x\r\ny");
  writer->close();
  auto reader = openTarget();
  ASSERT_NE(reader, nullptr);
  std::vector<std::string> lines;
  while (!reader->endOfFile()) lines.push_back(reader->readLine());
  // The seam is removed before the checks, so the plain read of the target goes through real
  // calls.
  fw::setFileCalls(nullptr);

  EXPECT_EQ(read(target()), "Settings=abc\nx\r\ny\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"Settings=abc", "x", "y"}));
}

// call names the seam call that fails with error. bytesBeforeFailure is passed to FailingFileCalls
// as its third argument.
struct WriteFailureCase {
  const char* label;
  FailingFileCalls::Call call;
  int error;
  // The first line written below is 48 characters plus a newline, 49 bytes. A value of 20
  // therefore lands inside the first line, and 50 lands on the second line.
  std::size_t bytesBeforeFailure;
};

class TextWriterFailure : public TextFileTest,
                          public testing::WithParamInterface<WriteFailureCase> {};

// Whatever step fails, the old file is whole, no temporary file is left, and the message names the
// file and the reason.
TEST_P(TextWriterFailure, LeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string old = "Settings=old value\n";
  write(target(), old);
  FailingFileCalls calls(GetParam().call, GetParam().error, GetParam().bytesBeforeFailure);
  fw::setFileCalls(&calls);
  // Stays empty unless an IOException leaves create, writeLine or close. Which of them throws
  // depends on the call that fails.
  std::optional<std::string> message;
  try {
    auto writer = fw::TextOutputStream::create(targetItem());
    writer->writeLine("Settings=a new value long enough to be cut short");
    writer->writeLine("second line");
    writer->close();
  } catch (const fw::IOException& error) {
    message = error.what();
  }
  fw::setFileCalls(nullptr);

  ASSERT_TRUE(message.has_value()) << "no IOException";
  // The message must name the target path and contain the strerror text of the injected errno.
  EXPECT_NE(message->find(target().string()), std::string::npos) << *message;
  EXPECT_NE(message->find(std::strerror(GetParam().error)), std::string::npos) << *message;
  // Whichever call failed, the target still holds the old bytes and no temporary name is left in
  // the folder.
  EXPECT_EQ(read(target()), old);
  EXPECT_EQ(folderNames(), std::vector<std::string>{"state.pref"});
}

// The cases cover the calls of one save: mkstemp, write (at its start, mid-line and on the second
// line), fsync, close, dup, rename and fchmod.
INSTANTIATE_TEST_SUITE_P(
    Calls, TextWriterFailure,
    testing::Values(WriteFailureCase{"temporary_file_cannot_be_made",
                                     FailingFileCalls::Call::Mkstemp, EACCES, 0},
                    WriteFailureCase{"first_write_fails", FailingFileCalls::Call::Write, ENOSPC, 0},
                    WriteFailureCase{"write_fails_halfway_through_a_line",
                                     FailingFileCalls::Call::Write, ENOSPC, 20},
                    WriteFailureCase{"write_fails_on_the_second_line",
                                     FailingFileCalls::Call::Write, EIO, 50},
                    WriteFailureCase{"sync_fails", FailingFileCalls::Call::Fsync, EIO, 0},
                    WriteFailureCase{"close_fails", FailingFileCalls::Call::Close, EDQUOT, 0},
                    WriteFailureCase{"lock_cannot_be_kept_past_the_close",
                                     FailingFileCalls::Call::Dup, EMFILE, 0},
                    WriteFailureCase{"rename_fails", FailingFileCalls::Call::Rename, EACCES, 0},
                    WriteFailureCase{"old_files_permission_bits_cannot_be_kept",
                                     FailingFileCalls::Call::Fchmod, EPERM, 0}),
    testing_support::labelName);

// --- what a replaced file keeps ---------------------------------------------------------------

mode_t modeOf(const fs::path& path) {
  // Keeps the permission bits together with setuid, setgid and sticky. Gives 0 when stat fails, a
  // value no case expects.
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// One full save: create, one line, close. Any IOException reaches the caller.
void replaceThrough(const fw::FolderItem& item, const std::string& line) {
  auto writer = fw::TextOutputStream::create(item);
  writer->writeLine(line);
  writer->close();
}

struct ModeCase {
  const char* label;
  std::optional<mode_t> before;  // nothing: no file yet
  mode_t after;
};

class ReplacedFileMode : public TextFileTest, public testing::WithParamInterface<ModeCase> {};

// With a mode set, the old file is made first and chmodded. Without one there is no target and the
// writer makes a new file.
TEST_P(ReplacedFileMode, IsTheOldFilesOrPrivateForANewOne) {
  if (GetParam().before) {
    write(target(), "Settings=old\n");
    ASSERT_EQ(::chmod(target().c_str(), *GetParam().before), 0);
  }
  replaceThrough(targetItem(), "Settings=new");
  EXPECT_EQ(read(target()), "Settings=new\n");
  // A new file gets 0600, and an existing file's bits carry over. Even 0444 survives, since
  // replacing a directory entry needs no write permission on the old file.
  EXPECT_EQ(modeOf(target()), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedFileMode,
                         testing::Values(ModeCase{"new_file_is_private", std::nullopt, 0600},
                                         ModeCase{"private_stays_private", 0600, 0600},
                                         ModeCase{"readable_by_all_stays_so", 0644, 0644},
                                         ModeCase{"group_readable_stays_so", 0640, 0640},
                                         ModeCase{"read_only_stays_read_only", 0444, 0444}),
                         testing_support::labelName);

// Owner and group ids.
using Ids = std::pair<uid_t, gid_t>;

// Owner and group of the path, or a default-constructed pair when stat fails.
Ids idsOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? Ids{status.st_uid, status.st_gid} : Ids{};
}

// The effective ids of the test process: the owner a file gets when the writer makes it for
// itself.
const Ids processIds{::geteuid(), ::getegid()};
// The ids of nobody and nogroup: another user's and another group's, for a test that runs as root.
constexpr uid_t otherUser = 65534;
constexpr gid_t otherGroup = 65534;

struct OwnerCase {
  const char* label;
  std::optional<Ids> before;  // nothing: no file yet
  int refusal;                // the errno fchown fails with; 0: it works
  bool throughALink;          // the file is reached through a link from the target
  Ids after;
};

class ReplacedFileOwner : public TextFileTest, public testing::WithParamInterface<OwnerCase> {};

// A file a run with sudo replaces stays its owner's, who could read it no more otherwise.
TEST_P(ReplacedFileOwner, IsTheOldFilesWhereTheProcessMaySetIt) {
  // refusal 0 runs the real fchown. Any other value makes fchown fail with that errno through the
  // seam.
  const OwnerCase& c = GetParam();
  // Through a link, the lines land in the file inside dotfiles. Without one, they land in the
  // target itself.
  const fs::path file = c.throughALink ? folder() / "dotfiles" / "state.pref" : target();
  // dotfiles is made in every case, so folderNames can always expect it, link or not.
  fs::create_directory(folder() / "dotfiles");
  if (c.throughALink) fs::create_symlink("dotfiles/state.pref", target());
  if (c.before) {
    write(file, "Settings=old\n");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // Giving a file to another user takes root, which the assertion message notes.
    ASSERT_EQ(::chown(file.c_str(), c.before->first, c.before->second), 0) << "CI runs as root";
  }
  FailingFileCalls calls(FailingFileCalls::Call::Fchown, c.refusal);
  if (c.refusal != 0) fw::setFileCalls(&calls);

  replaceThrough(targetItem(), "Settings=new");
  fw::setFileCalls(nullptr);

  EXPECT_EQ(read(file), "Settings=new\n");
  EXPECT_EQ(idsOf(file), c.after);
  // The mode follows the old file (0644, set above) whoever ends up owning it. A file that did not
  // exist before is private.
  EXPECT_EQ(modeOf(file), c.before ? 0644u : 0600u);
  if (c.throughALink) {
    EXPECT_TRUE(fs::is_symlink(target()));
  }
  // No temporary file is left beside either.
  EXPECT_EQ(folderNames(), (std::vector<std::string>{"dotfiles", "state.pref"}));
  // With a link, dotfiles holds only the replaced file. Without one it stays empty, so no
  // temporary file is left beside the linked file either.
  const auto dotfiles = fs::directory_iterator(folder() / "dotfiles");
  EXPECT_EQ(std::distance(fs::begin(dotfiles), fs::end(dotfiles)), c.throughALink ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ReplacedFileOwner,
    testing::Values(
        OwnerCase{"new_file_is_the_processs", std::nullopt, 0, false, processIds},
        OwnerCase{"the_processs_own_stays_so", processIds, 0, false, processIds},
        OwnerCase{"another_users_keeps_its_owner_and_group", Ids{otherUser, otherGroup}, 0, false,
                  Ids{otherUser, otherGroup}},
        OwnerCase{"another_users_in_the_processs_group", Ids{otherUser, processIds.second}, 0,
                  false, Ids{otherUser, processIds.second}},
        OwnerCase{"another_groups_keeps_its_group", Ids{processIds.first, otherGroup}, 0, false,
                  Ids{processIds.first, otherGroup}},
        OwnerCase{"through_a_link_the_linked_file_keeps_its_owner", Ids{otherUser, otherGroup}, 0,
                  true, Ids{otherUser, otherGroup}},
        // Where the process may not give the file away, it is saved as the process's, as before.
        OwnerCase{"owner_may_not_be_set", Ids{otherUser, otherGroup}, EPERM, false, processIds},
        OwnerCase{"owner_unknown_here", Ids{otherUser, otherGroup}, EINVAL, false, processIds}),
    testing_support::labelName);

struct LinkCase {
  const char* label;
  // A link starting with '@' is turned into an absolute path under folder() before the link is
  // made.
  std::string link;                // what the settings path points to
  std::vector<std::string> links;  // further links on the way: "name -> target", made first
  std::string replaced;            // the file that holds the line afterwards, relative to folder()
};

class SaveThroughALink : public TextFileTest, public testing::WithParamInterface<LinkCase> {};

// A settings file linked into a dotfiles folder: the file the link leads to is replaced, in its
// own folder, and the link stays as it was.
TEST_P(SaveThroughALink, ReplacesTheLinkedFileAndLeavesTheLink) {
  const LinkCase& c = GetParam();
  fs::create_directory(folder() / "dotfiles");
  write(folder() / "dotfiles" / "state.pref", "Settings=old\n");
  ASSERT_EQ(::chmod((folder() / "dotfiles" / "state.pref").c_str(), 0644), 0);
  // Each entry "name -> target" becomes a link called name in folder() whose text is target. These
  // are made before the settings link, so the hops exist when it is followed.
  for (const std::string& link : c.links) {
    const std::size_t arrow = link.find(" -> ");
    fs::create_symlink(link.substr(arrow + 4), folder() / link.substr(0, arrow));
  }
  // With '@' the link text is an absolute path under folder(). Otherwise the text is used as
  // written, so a relative link stays relative.
  const std::string linkText =
      c.link.starts_with('@') ? (folder() / c.link.substr(1)).string() : c.link;
  fs::create_symlink(linkText, target());

  replaceThrough(targetItem(), "Settings=new");

  ASSERT_TRUE(fs::is_symlink(target()));
  // The link itself must be untouched, down to its exact text.
  EXPECT_EQ(fs::read_symlink(target()).string(), linkText);
  const fs::path replaced = folder() / c.replaced;
  EXPECT_FALSE(fs::is_symlink(replaced));
  EXPECT_EQ(read(replaced), "Settings=new\n");
  // dotfiles/state.pref was set to 0644 above and keeps it. The file a dangling link names is new,
  // so it is 0600.
  EXPECT_EQ(modeOf(replaced), replaced.filename() == "state.pref" ? 0644u : 0600u);
  // The temporary names seen in these tests start with a dot, so any dotted name in either folder
  // is a leftover.
  for (const fs::path& where : {folder(), folder() / "dotfiles"}) {
    for (const auto& entry : fs::directory_iterator(where)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("."))
          << "temporary file left: " << entry.path();
    }
  }
}

// In relative_from_a_linked_folder the link passes through the linked folder via. In
// to_a_link_to_the_file the target leads to hop, which leads to the file. Both must end at
// dotfiles/state.pref.
INSTANTIATE_TEST_SUITE_P(
    Links, SaveThroughALink,
    testing::Values(LinkCase{"relative", "dotfiles/state.pref", {}, "dotfiles/state.pref"},
                    LinkCase{"absolute", "@dotfiles/state.pref", {}, "dotfiles/state.pref"},
                    LinkCase{"relative_from_a_linked_folder",
                             "via/state.pref",
                             {"via -> dotfiles"},
                             "dotfiles/state.pref"},
                    LinkCase{"to_a_link_to_the_file",
                             "hop",
                             {"hop -> dotfiles/state.pref"},
                             "dotfiles/state.pref"},
                    // The file the link names is made there, as a dotfiles manager expects.
                    LinkCase{"dangling", "dotfiles/new.pref", {}, "dotfiles/new.pref"}),
    testing_support::labelName);

TEST_F(TextFileTest, ALinkThatLeadsToItselfRaisesNamingTheFile) {
  // The target is a link to its own name, so following it can only loop.
  fs::create_symlink("state.pref", target());
  // The save must raise an IOException naming the target and the ELOOP text, then leave the link
  // where it was.
  EXPECT_THAT([this] { replaceThrough(targetItem(), "Settings=new"); },
              testing::ThrowsMessage<fw::IOException>(testing::AllOf(
                  testing::HasSubstr(target().string()),
                  testing::HasSubstr(std::strerror(ELOOP)))));
  EXPECT_TRUE(fs::is_symlink(target()));
}

// --- leftovers of killed writers --------------------------------------------------------------

struct FolderEntryCase {
  const char* label;
  std::string name;
  // What stands at name: a regular file, a folder, or a link to the file called elsewhere.
  enum Kind { File, Folder, Link } kind;
  // Whether the next writer's sweep is expected to delete the entry.
  bool removed;
};

class LeftoverSweep : public TextFileTest, public testing::WithParamInterface<FolderEntryCase> {};

// A writer killed before its rename leaves its temporary file, which nobody holds; the next writer
// of the same target removes it and nothing else.
TEST_P(LeftoverSweep, NextWriterRemovesOnlyUnheldTemporaryFilesOfItsTarget) {
  const FolderEntryCase& c = GetParam();
  const fs::path entry = folder() / c.name;
  // A real file for links to point at. It is checked afterwards to show the sweep neither followed
  // a link nor changed what it led to.
  write(folder() / "elsewhere", "a link's target\n");
  switch (c.kind) {
    case FolderEntryCase::File:
      write(entry, "Settings=half writ");
      break;
    case FolderEntryCase::Folder:
      fs::create_directory(entry);
      break;
    case FolderEntryCase::Link:
      fs::create_symlink(folder() / "elsewhere", entry);
      break;
  }

  // The sweep must already have run when create returns, before any line is written.
  auto writer = fw::TextOutputStream::create(targetItem());
  // symlink_status looks at the entry itself, so a link is counted even though elsewhere exists.
  EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.removed);
  writer->writeLine("Settings=new");
  writer->close();

  EXPECT_EQ(read(target()), "Settings=new\n");
  // The linked-to file keeps its bytes, whether or not a link to it was removed.
  EXPECT_EQ(read(folder() / "elsewhere"), "a link's target\n");
  std::vector<std::string> expected = {"elsewhere", "state.pref"};
  if (!c.removed) expected.push_back(c.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderNames(), expected);
}

// Only a regular file named as dot, target name, dot, then six characters of the mkstemp alphabet
// is swept. Here that means .state.pref.Ab12Cd and .state.pref.012345. Five or seven characters, a
// '-', no leading dot, another target's name, a folder or a link all stay.
INSTANTIATE_TEST_SUITE_P(
    Names, LeftoverSweep,
    testing::Values(
        FolderEntryCase{"killed_writers_file", ".state.pref.Ab12Cd", FolderEntryCase::File, true},
        FolderEntryCase{"killed_writers_file_all_digits", ".state.pref.012345",
                        FolderEntryCase::File, true},
        FolderEntryCase{"another_targets_temporary_file", ".other.pref.Ab12Cd",
                        FolderEntryCase::File, false},
        FolderEntryCase{"target_name_with_a_longer_ending", ".state.preference.Ab12Cd",
                        FolderEntryCase::File, false},
        FolderEntryCase{"five_characters_after_the_name", ".state.pref.Ab12C",
                        FolderEntryCase::File, false},
        FolderEntryCase{"seven_characters_after_the_name", ".state.pref.Ab12Cde",
                        FolderEntryCase::File, false},
        FolderEntryCase{"a_character_mkstemp_never_uses", ".state.pref.Ab-2Cd",
                        FolderEntryCase::File, false},
        FolderEntryCase{"no_leading_dot", "state.pref.Ab12Cd", FolderEntryCase::File, false},
        FolderEntryCase{"unrelated_file", "notes.txt", FolderEntryCase::File, false},
        FolderEntryCase{"folder_by_a_temporary_name", ".state.pref.Dir123",
                        FolderEntryCase::Folder, false},
        FolderEntryCase{"link_by_a_temporary_name", ".state.pref.Lnk123", FolderEntryCase::Link,
                        false}),
    testing_support::labelName);

TEST_F(TextFileTest, EveryLeftoverGoesAtOnce) {
  // Three leftovers of the target's own form, each nobody holds.
  for (const char* name : {".state.pref.aaaaaa", ".state.pref.bbbbbb", ".state.pref.cccccc"})
    write(folder() / name, "Settings=");
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->writeLine("Settings=new");
  writer->close();
  // One writer's create removes all three, and only the target is left after the save.
  EXPECT_EQ(folderNames(), std::vector<std::string>{"state.pref"});
}

// Two writers of one file at once, as two running copies of the program are: neither takes the
// other's temporary file, and both finish.
TEST_F(TextFileTest, ALivingWritersTemporaryFileIsLeftAlone) {
  write(target(), "Settings=old\n");
  // first stays open, holding its temporary file while second starts and sweeps.
  auto first = fw::TextOutputStream::create(targetItem());
  first->writeLine("Settings=first");

  auto second = fw::TextOutputStream::create(targetItem());
  // second's sweep must pass over first's file, because a living writer holds it.
  EXPECT_TRUE(fs::exists(first->temporaryPath()));
  second->writeLine("Settings=second");
  second->close();
  // second's rename wins for now. first's later close must still succeed and then replace it
  // again.
  EXPECT_EQ(read(target()), "Settings=second\n");

  ASSERT_NO_THROW(first->close());
  // The last rename decides the content, and neither temporary file remains.
  EXPECT_EQ(read(target()), "Settings=first\n");
  EXPECT_EQ(folderNames(), std::vector<std::string>{"state.pref"});
}

// Another writer that starts between this one's close and its rename must not take the finished
// temporary file.
class WriterStartingAtTheRename : public fw::FileCalls {
 public:
  explicit WriterStartingAtTheRename(fw::FolderItem target) : target_(std::move(target)) {}
  // Just before the real rename, a whole second writer is created and destroyed by the inner
  // braces. Its sweep thus runs while the finished temporary file waits to be renamed.
  int rename(const char* from, const char* to) override {
    { auto other = fw::TextOutputStream::create(target_); }
    return fw::FileCalls::rename(from, to);
  }

 private:
  // The target the interfering writer is created for, the same one the test saves.
  fw::FolderItem target_;
};

TEST_F(TextFileTest, AWriterStartingDuringTheRenameLeavesTheFinishedFileAlone) {
  write(target(), "Settings=old\n");
  WriterStartingAtTheRename calls(targetItem());
  fw::setFileCalls(&calls);
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->writeLine("Settings=new");
  EXPECT_NO_THROW(writer->close());
  fw::setFileCalls(nullptr);

  EXPECT_EQ(read(target()), "Settings=new\n");
  EXPECT_EQ(folderNames(), std::vector<std::string>{"state.pref"});
}

// Another writer's sweep that gets to a fresh temporary file before its maker has locked it.
class SweptBeforeLocking : public fw::FileCalls {
 public:
  // Records the path mkstemp filled in for each new descriptor, so flock can tell a freshly made
  // temporary file from any other descriptor.
  int mkstemp(char* pathTemplate) override {
    int fd = fw::FileCalls::mkstemp(pathTemplate);
    if (fd >= 0) made_[fd] = pathTemplate;
    return fd;
  }
  // Before a newly made file is locked, it is unlinked by path, as another writer's sweep could do
  // in that gap. This happens only while sweepsLeft lasts. The real flock then runs on a file no
  // longer in the folder.
  int flock(int fd, int operation) override {
    auto made = made_.find(fd);
    if (made != made_.end() && sweepsLeft > 0) {
      --sweepsLeft;
      fw::FileCalls::unlink(made->second.c_str());
    }
    return fw::FileCalls::flock(fd, operation);
  }
  // Each sweep uses one. Reaching 0 shows that two made files were lost before their lock.
  int sweepsLeft = 2;

 private:
  std::map<int, std::string> made_;
};

TEST_F(TextFileTest, ATemporaryFileSweptBeforeItIsLockedIsMadeAgain) {
  write(target(), "Settings=old\n");
  SweptBeforeLocking calls;
  fw::setFileCalls(&calls);
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->writeLine("Settings=new");
  EXPECT_NO_THROW(writer->close());
  fw::setFileCalls(nullptr);

  // Both sweeps happened, yet the save ended with the new content and nothing left beside the
  // target.
  EXPECT_EQ(calls.sweepsLeft, 0);
  EXPECT_EQ(read(target()), "Settings=new\n");
  EXPECT_EQ(folderNames(), std::vector<std::string>{"state.pref"});
}

// Without locks a leftover cannot be told from a living writer's file: it stays, and saving works.
TEST_F(TextFileTest, WithoutLocksLeftoversStayAndTheWriterStillWorks) {
  write(target(), "Settings=old\n");
  write(folder() / ".state.pref.Ab12Cd", "Settings=half");
  // flock fails with ENOLCK, as where locks are not supported. Neither the sweep nor the writer's
  // own lock can rely on it then.
  FailingFileCalls calls(FailingFileCalls::Call::Flock, ENOLCK);
  fw::setFileCalls(&calls);
  auto writer = fw::TextOutputStream::create(targetItem());
  writer->writeLine("Settings=new");
  EXPECT_NO_THROW(writer->close());
  fw::setFileCalls(nullptr);

  EXPECT_EQ(read(target()), "Settings=new\n");
  // The leftover stays, because without a lock it cannot be shown unheld.
  EXPECT_EQ(folderNames(), (std::vector<std::string>{".state.pref.Ab12Cd", "state.pref"}));
}

// --- reading ---------------------------------------------------------------------------------

struct LineEndCase {
  const char* label;
  std::string contents;
  std::vector<std::string> lines;
};

class TextReaderLines : public TextFileTest, public testing::WithParamInterface<LineEndCase> {};

TEST_P(TextReaderLines, SplitsAtEveryKindOfLineEnd) {
  write(target(), GetParam().contents);
  auto reader = openTarget();
  ASSERT_NE(reader, nullptr);
  reader->setEncoding(fw::TextEncoding::UTF8);
  std::vector<std::string> lines;
  // Stops one past the expected count, so a reader that never reaches endOfFile shows as an extra
  // line instead of looping forever.
  while (!reader->endOfFile() && lines.size() <= GetParam().lines.size())
    lines.push_back(reader->readLine());
  EXPECT_EQ(lines, GetParam().lines);
  // After the last line the reader must report the end; it must not wait for one more read.
  EXPECT_TRUE(reader->endOfFile());
}

// CR, LF and CR-LF each end one line. A last line without an end is still given, and an end at the
// very end adds no empty line, so "a\nb\n" gives two lines, not three.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReaderLines,
    testing::Values(
        LineEndCase{"newline", "a\nb\n", {"a", "b"}},
        LineEndCase{"carriage_return_newline", "a\r\nb\r\n", {"a", "b"}},
        LineEndCase{"carriage_return", "a\rb\r", {"a", "b"}},
        LineEndCase{"no_end_on_the_last_line", "a\nSettings=x", {"a", "Settings=x"}},
        LineEndCase{"mixed", "a\rb\r\nc\nd", {"a", "b", "c", "d"}},
        LineEndCase{"empty_lines_kept", "a\n\nb\r\n\r\nc\r\rd", {"a", "", "b", "", "c", "", "d"}},
        // A newline before a carriage return is two line ends, not one.
        LineEndCase{"newline_then_carriage_return", "a\n\rb", {"a", "", "b"}},
        LineEndCase{"lone_newline", "\n", {""}},
        LineEndCase{"lone_carriage_return_newline", "\r\n", {""}},
        LineEndCase{"empty_file", "", {}},
        LineEndCase{
            "bytes_kept_as_they_are", "Settings=\xFF\xC3\x28\x80\n", {"Settings=\xFF\xC3\x28\x80"}},
        LineEndCase{"nul_byte_kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}}),
    testing_support::labelName);

// Reading past the end gives empty strings instead of raising, and endOfFile is already true after
// the last real line.
TEST_F(TextFileTest, ReadingPastTheEndGivesEmptyLines) {
  write(target(), "only\n");
  auto reader = openTarget();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->readLine(), "only");
  EXPECT_TRUE(reader->endOfFile());
  EXPECT_EQ(reader->readLine(), "");
}

// Runs work in a child process and gives what it returned, or nothing when it has not finished
// within the limit: a reader that blocks fails its case instead of hanging the test run.
std::optional<std::string> runWithin(std::chrono::milliseconds limit,
                                     const std::function<std::string()>& work) {
  // O_CLOEXEC keeps both ends of the pipe out of any program a process later executes.
  int fds[2];
  // A setup failure comes back as text. It then fails the caller's comparison of outcomes rather
  // than counting as a hang.
  if (::pipe2(fds, O_CLOEXEC) != 0) return "cannot make a pipe";
  const pid_t child = ::fork();
  if (child < 0) return "cannot fork";
  // The child runs work and writes the result to the pipe, looping over short writes. _exit skips
  // the exit handlers of the forked copy of the test program.
  if (child == 0) {
    ::close(fds[0]);
    const std::string result = work();
    std::size_t written = 0;
    while (written < result.size()) {
      const ssize_t count = ::write(fds[1], result.data() + written, result.size() - written);
      // A failed write just stops, and the parent gets a cut-short result that fails the
      // comparison.
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  bool ended = false;
  // The time left is measured again each round, so all the poll timeouts together never run past
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fds[0], POLLIN, 0};
    // A timeout or a failed poll goes round again. The check of the time left ends the loop at the
    // deadline.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    // 0 means the child has closed its end. An EINTR read is retried, and any other error also
    // ends the reading.
    const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
    if (count > 0) {
      result.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      ended = true;
    }
  }
  ::close(fds[0]);
  // Only a child still running at the deadline is killed. waitpid then reaps the child either way.
  if (!ended) ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!ended) return std::nullopt;
  return result;
}

// What opening the file gives, in words: "no file", "unreadable: " and why, or "read" and each
// line in brackets (a long one by its length).
std::string describeReading(const fw::FolderItem& item) {
  // A null reader with an empty whyNot means there is no file. A non-empty whyNot says why the
  // file could not be read.
  std::string whyNot;
  auto reader = fw::TextInputStream::open(item, whyNot);
  if (reader == nullptr) return whyNot.empty() ? "no file" : "unreadable: " + whyNot;
  std::string text = "read";
  while (!reader->endOfFile()) {
    const std::string line = reader->readLine();
    // Lines over 64 bytes are shown by length, so a case with a huge line has a short expected
    // text.
    text += line.size() > 64 ? " <" + std::to_string(line.size()) + " bytes>" : " [" + line + "]";
  }
  return text;
}

// Traced through the cases: "exactly_the_bound" is bound - 11 '#' bytes plus the 11 bytes
// "\nSettings=x". Its expected <1048565 bytes> makes bound 1048576, the figure in the "larger
// than" messages.
constexpr std::size_t bound = fw::TextInputStream::maxBytes;

// Far longer than any case takes, even under the sanitizers; only a hang reaches it.
constexpr std::chrono::milliseconds hangLimit{5000};

// A file that states no size, as the files under /proc do: only the bounded read can stop it.
class SizeHidingCalls : public fw::FileCalls {
 public:
  // The real fstat runs, then the size is set to 0 whatever it returned. A size check alone then
  // lets any file in, and only the bounded read can refuse it.
  int fstat(int fd, struct stat* status) override {
    const int result = fw::FileCalls::fstat(fd, status);
    status->st_size = 0;
    return result;
  }
};

struct ReaderCase {
  const char* label;
  std::function<void(const fs::path& target)> place;  // what is at the path
  std::function<std::unique_ptr<fw::FileCalls>()> calls;  // nothing: the real ones
  std::string outcome;                                    // as describeReading puts it
};

// A seam in which one call fails with an errno.
std::function<std::unique_ptr<fw::FileCalls>()> failing(FailingFileCalls::Call call, int error) {
  // A factory rather than a seam, so each run of a case builds its own FailingFileCalls, owned by
  // the test body.
  return [call, error] { return std::make_unique<FailingFileCalls>(call, error); };
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  // A temporary stream, flushed and closed at the end of the statement, before the path is used.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::function<void(const fs::path&)> fileHolding(std::string bytes) {
  // The bytes are captured by value, so the lambda outlives the argument it was built from.
  return [bytes](const fs::path& target) { writeBytes(target, bytes); };
}

class TextReaderOpen : public TextFileTest, public testing::WithParamInterface<ReaderCase> {};

// Whatever is at the path, opening it ends at once: with a reader, or with none and why.
TEST_P(TextReaderOpen, EndsInTimeWithAReaderOrWithWhyNot) {
  const ReaderCase& c = GetParam();
  // The path is prepared before the seam is installed, so setting up uses only real calls.
  c.place(target());
  // The unique_ptr keeps the seam alive across runWithin, since setFileCalls takes only the raw
  // pointer.
  std::unique_ptr<fw::FileCalls> calls = c.calls ? c.calls() : nullptr;
  // Installed before the fork, so the child gets its own copy of the seam along with the rest of
  // memory.
  fw::setFileCalls(calls.get());
  const fw::FolderItem item = targetItem();
  // The reader is opened only in the child. An open that blocks, or a read without end, is killed
  // at hangLimit while the parent goes on.
  const auto outcome = runWithin(hangLimit, [&item] { return describeReading(item); });
  fw::setFileCalls(nullptr);

  ASSERT_TRUE(outcome.has_value()) << "still opening or reading after " << hangLimit.count()
                                   << " ms";
  EXPECT_EQ(*outcome, c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TextReaderOpen,
    testing::Values(
        ReaderCase{"missing_file", [](const fs::path&) {}, nullptr, "no file"},
        ReaderCase{"plain_file", fileHolding("Settings=x\n"), nullptr, "read [Settings=x]"},
        // Opening a FIFO to read blocks until a writer opens it (fifo(7)), which never happens.
        ReaderCase{"fifo",
                   [](const fs::path& target) { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); },
                   nullptr, "unreadable: not a regular file"},
        // Reads without end.
        ReaderCase{"link_to_dev_zero",
                   [](const fs::path& target) { fs::create_symlink("/dev/zero", target); },
                   nullptr, "unreadable: not a regular file"},
        ReaderCase{"folder", [](const fs::path& target) { fs::create_directory(target); },
                   nullptr, "unreadable: Is a directory"},
        // 50 GB that take no disk space and would exhaust memory if read whole.
        ReaderCase{"sparse_file_of_50_gb",
                   [](const fs::path& target) {
                     // An empty file grown by resize_file to 50 << 30 bytes without writing them.
                     // Its size is refused before any read is tried.
                     writeBytes(target, "");
                     fs::resize_file(target, std::uintmax_t{50} << 30);
                   },
                   nullptr, "unreadable: larger than 1048576 bytes"},
        ReaderCase{"one_byte_past_the_bound", fileHolding(std::string(bound + 1, 'x')),
                   nullptr, "unreadable: larger than 1048576 bytes"},
        ReaderCase{"past_the_bound_stating_no_size", fileHolding(std::string(bound + 1, 'x')),
                   [] { return std::make_unique<SizeHidingCalls>(); },
                   "unreadable: larger than 1048576 bytes"},
        ReaderCase{"exactly_the_bound", fileHolding(std::string(bound - 11, '#') + "\nSettings=x"),
                   nullptr, "read <1048565 bytes> [Settings=x]"},
        // CI runs as root, which reads any file: the seam plays the file the user cannot read.
        ReaderCase{"no_read_permission", fileHolding("Settings=x\n"),
                   failing(FailingFileCalls::Call::Open, EACCES), "unreadable: Permission denied"},
        ReaderCase{"read_error", fileHolding("Settings=x\n"),
                   failing(FailingFileCalls::Call::Read, EIO), "unreadable: Input/output error"},
        ReaderCase{"link_to_a_file",
                   [](const fs::path& target) {
                     // The link text is relative, so it resolves in the target's own folder, where
                     // dotfile is written.
                     writeBytes(target.parent_path() / "dotfile", "Settings=linked\n");
                     fs::create_symlink("dotfile", target);
                   },
                   nullptr, "read [Settings=linked]"},
        ReaderCase{"dangling_link",
                   [](const fs::path& target) { fs::create_symlink("nowhere", target); },
                   nullptr, "no file"},
        // As some editors save UTF-8: the mark is no part of the first key.
        ReaderCase{"byte_order_mark", fileHolding("\xEF\xBB\xBFSettings=x\r\nb\r\n"), nullptr,
                   "read [Settings=x] [b]"},
        ReaderCase{"byte_order_mark_alone", fileHolding("\xEF\xBB\xBF"), nullptr, "read"},
        ReaderCase{"byte_order_mark_past_the_start_is_kept",
                   fileHolding("a\n\xEF\xBB\xBF" "b\n"), nullptr, "read [a] [\xEF\xBB\xBF" "b]"},
        ReaderCase{"part_of_a_byte_order_mark_is_kept", fileHolding("\xEF\xBBx\n"), nullptr,
                   "read [\xEF\xBBx]"}),
    testing_support::labelName);

// --- the Preferences folder ------------------------------------------------------------------

struct PreferencesCase {
  const char* label;
  std::optional<std::string> configHome;  // relative to the scratch folder when it starts with '@'
  std::optional<std::string> home;
  std::optional<std::string> expected;  // nothing: no Preferences folder
  std::string whyNot;                   // then why, as the caller is told
};

class PreferencesFolder : public TextFileTest, public testing::WithParamInterface<PreferencesCase> {
 protected:
  // '@' marks a path under the scratch folder and is made absolute. Anything else is used as
  // given, which lets cases set relative or empty values.
  std::string resolve(const std::string& value) const {
    return value.starts_with('@') ? (folder() / value.substr(1)).string() : value;
  }
  // The variable is set with overwrite, or unset, so nothing from the surrounding environment
  // reaches a case.
  void setOrUnset(const char* name, const std::optional<std::string>& value) const {
    if (value.has_value()) {
      ::setenv(name, resolve(*value).c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
};

TEST_P(PreferencesFolder, FollowsTheEnvironment) {
  // home exists and plain-file is a regular file, so cases can point the variables at a folder, at
  // a file, or at a path that is missing.
  fs::create_directory(folder() / "home");
  write(folder() / "plain-file", "");
  setOrUnset("XDG_CONFIG_HOME", GetParam().configHome);
  setOrUnset("HOME", GetParam().home);

  // Starts non-empty, so a case that succeeds also shows whyNot was cleared.
  std::string whyNot = "left from before";
  auto found = fw::FolderItem::preferencesFolder(whyNot);

  EXPECT_EQ(whyNot, GetParam().whyNot);
  if (!GetParam().expected.has_value()) {
    // The path is streamed only when the expectation fails, and then found is not null.
    EXPECT_EQ(found, nullptr) << found->path();
    return;
  }
  ASSERT_NE(found, nullptr);
  std::string expected = resolve(*GetParam().expected);
  EXPECT_EQ(found->path(), expected);
  // preferencesFolderPath must give the same path as the folder just found.
  EXPECT_EQ(fw::FolderItem::preferencesFolderPath(), expected);
  struct stat status {};
  ASSERT_EQ(::stat(expected.c_str(), &status), 0);
  // The folder exists as a directory, even where the case made it on demand.
  EXPECT_TRUE(S_ISDIR(status.st_mode));
}

// The reason given when neither variable gives an absolute path.
const std::string noAbsolutePath = "neither XDG_CONFIG_HOME nor HOME is an absolute path";

// XDG_CONFIG_HOME is used only when it is absolute. Otherwise HOME with /.config is used, but only
// when HOME is absolute too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesFolder,
    testing::Values(
        PreferencesCase{"config_home_absolute", "@config", "@home", "@config", ""},
        PreferencesCase{"config_home_missing_is_made", "@made", "@home", "@made", ""},
        PreferencesCase{"config_home_relative_falls_back", "config", "@home", "@home/.config", ""},
        PreferencesCase{"config_home_empty_falls_back", "", "@home", "@home/.config", ""},
        PreferencesCase{"config_home_unset_falls_back", std::nullopt, "@home", "@home/.config", ""},
        PreferencesCase{"home_relative", std::nullopt, "home", std::nullopt, noAbsolutePath},
        PreferencesCase{"home_empty", std::nullopt, "", std::nullopt, noAbsolutePath},
        PreferencesCase{"neither_set", std::nullopt, std::nullopt, std::nullopt, noAbsolutePath},
        // Only the last level is made: a missing home folder is not ours to create.
        PreferencesCase{"parent_missing", "@absent/config", "@home", std::nullopt,
                        "No such file or directory"},
        PreferencesCase{"home_missing", std::nullopt, "@absent", std::nullopt,
                        "No such file or directory"},
        PreferencesCase{"file_in_the_way", "@plain-file", "@home", std::nullopt,
                        "Not a directory"},
        PreferencesCase{"under_a_file", "@plain-file/config", "@home", std::nullopt,
                        "Not a directory"}),
    testing_support::labelName);

TEST_F(TextFileTest, PreferencesFolderIsMadePrivate) {
  const fs::path made = folder() / "made";
  ::setenv("XDG_CONFIG_HOME", made.c_str(), 1);
  std::string whyNot;
  ASSERT_NE(fw::FolderItem::preferencesFolder(whyNot), nullptr) << whyNot;
  struct stat status {};
  ASSERT_EQ(::stat(made.c_str(), &status), 0);
  // A folder the call makes is owner-only, 0700, checked on the low nine bits.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

struct ChildCase {
  const char* label;
  std::string name;
  bool given;
};

class FolderChild : public testing::TestWithParam<ChildCase> {};

TEST_P(FolderChild, IsGivenOnlyForAPlainName) {
  // child gives a path only for one non-empty name. Empty, ".", "..", a name with a slash or one
  // with an embedded NUL give null.
  auto child = fw::FolderItem("/prefs").child(GetParam().name);
  if (GetParam().given) {
    ASSERT_NE(child, nullptr);
    // The path is the folder's path, a slash, and the name exactly as given.
    EXPECT_EQ(child->path(), "/prefs/" + GetParam().name);
    EXPECT_EQ(child->name(), GetParam().name);
  } else {
    EXPECT_EQ(child, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderChild,
    testing::Values(ChildCase{"plain", "Save State with Preferences File.pref", true},
                    ChildCase{"hidden", ".state", true}, ChildCase{"empty", "", false},
                    ChildCase{"dot", ".", false}, ChildCase{"dot_dot", "..", false},
                    ChildCase{"with_slash", "a/b", false},
                    ChildCase{"with_nul", std::string("a\0b", 3), false}),
    testing_support::labelName);

}  // namespace

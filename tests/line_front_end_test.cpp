// The line front-end on pipes of its own: a reader that falls behind never makes it wait, only the
// newest title waits for room, a reader that goes away quits the program, and an error repeated at
// every tick is written once; a failed refresh blanks the line; on a disk that fills up, every line
// stays whole.
#include "platform/linux/line_front_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/framework/event_loop.h"
#include "platform/kit/ns_status_item_kit.h"
#include "process_support.h"
#include "small_tmpfs.h"

namespace {

// A pipe the test reads; its write end is what the front-end is given.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    // The smallest a pipe can be, so it fills quickly.
    ::fcntl(fds_[1], F_SETPIPE_SZ, 4096);
  }
  ~Pipe() {
    closeReader();
    ::close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int writer() const { return fds_[1]; }
  void closeReader() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  // Fills the pipe until not one more byte fits, through a description of the test's own.
  void fillToTheBrim() {
    const std::string path = "/proc/self/fd/" + std::to_string(fds_[1]);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string filler(4096, 'f');
    for (std::size_t size = filler.size(); size > 0;) {
      if (::write(fd, filler.data(), size) < 0) size /= 2;
    }
    ::close(fd);
  }
  // Everything in the pipe now, without waiting.
  std::string drain() {
    std::string text;
    int flags = ::fcntl(fds_[0], F_GETFL);
    ::fcntl(fds_[0], F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::fcntl(fds_[0], F_SETFL, flags);
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

class LineFrontEndTest : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipeAction_);
  }
  void TearDown() override {
    fw::eventLoop().reset();
    sigaction(SIGPIPE, &previousPipeAction_, nullptr);
  }

  Pipe output;
  Pipe errors;
  LineFrontEnd frontEnd{output.writer(), errors.writer()};
  NSStatusItemKit item;

 private:
  struct sigaction previousPipeAction_ {};
};

// A title longer than the pipe goes in parts: what is left of it goes first, whole, and then only
// the newest of the titles set meanwhile.
TEST_F(LineFrontEndTest, AFullPipeNeverWaitsAndOnlyTheNewestTitleWaitsForRoom) {
  const std::string longTitle(10000, 'l');
  frontEnd.statusTitleSet(item, longTitle);
  ASSERT_TRUE(frontEnd.wantsToWrite()) << "the pipe never filled";
  frontEnd.statusTitleSet(item, "older");
  frontEnd.statusTitleSet(item, "newest");

  std::string read = output.drain();
  EXPECT_FALSE(fw::eventLoop().quitRequested());
  for (int round = 0; round < 10 && frontEnd.wantsToWrite(); ++round) {
    frontEnd.handleOutput();
    read += output.drain();
  }

  EXPECT_FALSE(frontEnd.wantsToWrite());
  EXPECT_EQ(read, longTitle + "\nnewest\n");
  EXPECT_EQ(::fcntl(output.writer(), F_GETFL) & O_NONBLOCK, 0)
      << "the shared description was made non-blocking";
}

// A title that found the pipe full to the last byte was never started: a newer one replaces it.
TEST_F(LineFrontEndTest, ATitleThatFoundNoRoomAtAllIsReplacedByTheNewerOne) {
  output.fillToTheBrim();
  frontEnd.statusTitleSet(item, "older");
  ASSERT_TRUE(frontEnd.wantsToWrite());
  frontEnd.statusTitleSet(item, "newest");

  std::string read = output.drain();
  frontEnd.handleOutput();
  read += output.drain();

  EXPECT_FALSE(frontEnd.wantsToWrite());
  EXPECT_TRUE(read.ends_with("fnewest\n")) << read.substr(read.size() - 20);
  EXPECT_EQ(read.find("older"), std::string::npos) << "a title the reader never started on";
}

TEST_F(LineFrontEndTest, AReaderThatGoesAwayQuitsWithStatusZero) {
  frontEnd.statusTitleSet(item, "first");
  EXPECT_FALSE(fw::eventLoop().quitRequested());
  output.closeReader();
  frontEnd.statusTitleSet(item, "second");
  EXPECT_TRUE(fw::eventLoop().quitRequested());
  EXPECT_FALSE(frontEnd.wantsToWrite());
}

TEST_F(LineFrontEndTest, AnErrorRepeatedIsWrittenOnceAndAgainWhenItChangesOrHasPassed) {
  for (int tick = 0; tick < 3; ++tick) frontEnd.reportError("timer: no GPU");
  frontEnd.reportError("timer: the card went away");
  frontEnd.reportError("timer: no GPU");
  frontEnd.reportError("timer: no GPU");
  frontEnd.errorPassed();
  frontEnd.reportError("timer: no GPU");

  EXPECT_EQ(errors.drain(),
            "timer: no GPU\ntimer: the card went away\ntimer: no GPU\ntimer: no GPU\n");
}

// A status bar must not go on showing figures after the card went away: each failed refresh
// leaves an empty line, and the next good one the title again.
TEST_F(LineFrontEndTest, EachRefreshThatFailsWritesAnEmptyLineInPlaceOfTheTitle) {
  frontEnd.statusTitleSet(item, "45C");
  frontEnd.timerActionFailed();
  frontEnd.timerActionFailed();
  frontEnd.statusTitleSet(item, "46C");
  EXPECT_EQ(output.drain(), "45C\n\n\n46C\n");
}

int countLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Titles as long as the real one (63 characters and the line end), told apart by their number.
std::string numberedTitle(int number) {
  std::string title = "title " + std::to_string(number) + " ";
  title.resize(63, '=');
  return title;
}

// Once a title was cut by a full disk and the next one glued to its first half. Now the rest of a
// line begun goes first when room returns, an output that always looks ready is not tried again
// until the next title, and the failure is reported once for each spell of it.
TEST_F(LineFrontEndTest, OnADiskThatFillsUpEveryLineStaysWholeAndEachSpellIsReportedOnce) {
  testing_support::SmallTmpfs disk(2 * 4096);
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  const std::filesystem::path titles = disk.path() / "titles";
  // An earlier run's 4000 bytes: their page has room for one title and half of the next.
  const std::string earlier = std::string(3999, 'e') + "\n";
  testing_support::writeWholeFile(titles, earlier);
  disk.fillUp("other");
  const int fd = ::open(titles.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    LineFrontEnd onDisk{fd, errors.writer()};
    onDisk.statusTitleSet(item, numberedTitle(1));
    onDisk.statusTitleSet(item, numberedTitle(2));
    EXPECT_FALSE(onDisk.wantsToWrite()) << "a file always looks ready: waiting for room would spin";
    onDisk.statusTitleSet(item, numberedTitle(3));
    onDisk.timerActionFailed();
    const std::string firstSpell = errors.drain();
    EXPECT_EQ(countLines(firstSpell), 1) << firstSpell;
    EXPECT_NE(firstSpell.find(titles.string() + ": No space left on device"), std::string::npos)
        << firstSpell;

    std::filesystem::remove(disk.path() / "other");
    onDisk.statusTitleSet(item, numberedTitle(4));
    EXPECT_EQ(testing_support::readWholeFile(titles),
              earlier + numberedTitle(1) + "\n" + numberedTitle(2) + "\n" + numberedTitle(4) +
                  "\n");
    EXPECT_EQ(errors.drain(), "") << "writing recovered without a new failure";

    disk.fillUp("titles");
    onDisk.statusTitleSet(item, numberedTitle(5));
    onDisk.statusTitleSet(item, numberedTitle(6));
    EXPECT_EQ(countLines(errors.drain()), 1) << "a new spell after recovery is reported again";
  }
  ::close(fd);
}

}  // namespace

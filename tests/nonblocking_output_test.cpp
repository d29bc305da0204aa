// Writing without waiting, on each kind of descriptor a program's output can be: a reader that
// stops reading never makes a write wait, and the description the program was given (shared with
// the shell) is left as it was.
#include "platform/framework/nonblocking_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "labelled_case.h"
#include "process_support.h"

namespace {

using testing_support::PrintTo;

// A connected pair of descriptors: what the program writes to, and what its reader reads from.
struct Channel {
  int writer = -1;
  int reader = -1;
};

struct ChannelCase {
  const char* label;
  std::function<Channel()> open;
};

class NonBlockingOutputOn : public testing::TestWithParam<ChannelCase> {
 protected:
  void SetUp() override { channel = GetParam().open(); }
  void TearDown() override {
    ::close(channel.writer);
    ::close(channel.reader);
  }
  Channel channel;
};

TEST_P(NonBlockingOutputOn, AReaderThatStopsReadingNeverMakesAWriteWait) {
  const int flagsBefore = ::fcntl(channel.writer, F_GETFL);
  fw::NonBlockingOutput output(channel.writer);
  const std::string line(1000, 'x');
  ssize_t written = 0;
  std::size_t total = 0;
  // Bounded: a reader that never reads fills any buffer long before this.
  for (int i = 0; i < 100'000 && (written = output.write({line, "\n"})) > 0; ++i) total += written;
  EXPECT_EQ(written, -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  EXPECT_GT(total, 0u);
  EXPECT_EQ(::fcntl(channel.writer, F_GETFL), flagsBefore) << "the shared description changed";
  // What was written went to this reader, not to some other end opened on the way.
  ::fcntl(channel.reader, F_SETFL, ::fcntl(channel.reader, F_GETFL) | O_NONBLOCK);
  char first = 0;
  EXPECT_EQ(::read(channel.reader, &first, 1), 1);
  EXPECT_EQ(first, 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NonBlockingOutputOn,
    testing::Values(ChannelCase{"pipe",
                                [] {
                                  int fds[2];
                                  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
                                  return Channel{fds[1], fds[0]};
                                }},
                    ChannelCase{"stream_socket",
                                [] {
                                  int fds[2];
                                  EXPECT_EQ(
                                      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
                                  return Channel{fds[0], fds[1]};
                                }},
                    // Opened again it would be another terminal, so it is written to as it is,
                    // only when poll says there is room.
                    ChannelCase{"terminal_master_nobody_reads",
                                [] {
                                  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                                  EXPECT_GE(master, 0);
                                  EXPECT_EQ(::grantpt(master), 0);
                                  EXPECT_EQ(::unlockpt(master), 0);
                                  int reader =
                                      ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
                                  return Channel{master, reader};
                                }}),
    testing_support::labelName);

// A file never waits for a reader; the write goes where the shell's description says, after what
// is there when it appends.
TEST(NonBlockingOutput, AFileIsWrittenThroughTheDescriptionAsGiven) {
  testing_support::TemporaryFolder folder("kelvarin-output");
  const auto path = folder.path() / "log";
  testing_support::writeWholeFile(path, "before\n");
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    fw::NonBlockingOutput output(fd);
    EXPECT_TRUE(output.writeLine({"Load:", "7%"}));
  }
  ::close(fd);
  EXPECT_EQ(testing_support::readWholeFile(path), "before\nLoad:7%\n");
}

TEST(NonBlockingOutput, AClosedDescriptorFailsWithBadDescriptor) {
  fw::NonBlockingOutput output(901);
  EXPECT_EQ(output.write({"title\n"}), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

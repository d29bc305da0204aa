// The way from ncurses to the terminal, on a pseudo-terminal: what ncurses writes arrives whole and
// in order, a held terminal makes it wait rather than block, and between writes ncurses' descriptor
// is the terminal itself.
#include "platform/linux/terminal/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace {

using platform_linux::terminal::TerminalOutput;

class TerminalOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    ::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK);
    // Bytes as written: no newline turned into two bytes on the way.
    termios modes{};
    ::tcgetattr(terminal, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(terminal, TCSANOW, &modes);
  }
  void TearDown() override {
    ::close(controller);
    ::close(terminal);
  }

  // What ncurses does: a plain write to the descriptor of the stream it was given.
  static void ncursesWrites(const TerminalOutput& output, std::string_view bytes) {
    ASSERT_EQ(::write(fileno(output.file()), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // Everything the terminal shows so far.
  std::string shown() {
    std::string all;
    char buffer[4096];
    pollfd readable{controller, POLLIN, 0};
    while (::poll(&readable, 1, 100) == 1) {
      ssize_t count = ::read(controller, buffer, sizeof buffer);
      if (count <= 0) break;
      all.append(buffer, static_cast<std::size_t>(count));
    }
    return all;
  }

  int controller = -1;
  int terminal = -1;
};

TEST_F(TerminalOutputTest, WhatNcursesWritesAndTheProgramsOwnBytesArriveInOrder) {
  TerminalOutput output(terminal);
  output.capture([&] { ncursesWrites(output, "first "); });
  output.append("own ");
  output.capture([&] {
    ncursesWrites(output, "second ");
    ncursesWrites(output, "third");
  });
  EXPECT_FALSE(output.waiting());
  EXPECT_EQ(shown(), "first own second third");
}

TEST_F(TerminalOutputTest, BetweenWritesNcursesDescriptorIsTheTerminal) {
  TerminalOutput output(terminal);
  output.capture([&] { ncursesWrites(output, "drawn"); });
  termios modes{};
  EXPECT_EQ(::tcgetattr(fileno(output.file()), &modes), 0) << "not a terminal";
  ncursesWrites(output, " directly");
  EXPECT_EQ(shown(), "drawn directly");
}

TEST_F(TerminalOutputTest, AHeldTerminalMakesTheBytesWaitAndTheyGoOnceLetGo) {
  TerminalOutput output(terminal);
  ASSERT_EQ(::tcflow(terminal, TCOOFF), 0);
  // A screenful and more: far past anything a blocking write could leave half done.
  const std::string screen(20'000, 'x');
  output.capture([&] { ncursesWrites(output, screen); });
  output.append("!");
  EXPECT_TRUE(output.waiting());
  EXPECT_EQ(shown(), "");

  ASSERT_EQ(::tcflow(terminal, TCOON), 0);
  // Room comes as the terminal is read, a buffer's worth at a time.
  std::string all;
  for (int round = 0; round < 100 && all.size() < screen.size() + 1; ++round) {
    output.send();
    all += shown();
  }
  EXPECT_FALSE(output.waiting());
  EXPECT_EQ(all, screen + "!");
}

}  // namespace

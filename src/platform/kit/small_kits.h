#pragma once

#include <functional>

class NSPopoverKit {
 public:
  // Whether the system has what the program needs; always so on Linux, switchable for tests.
  static bool available();
  static void setAvailable(bool available);
};

class DelayKit {
 public:
  // Returns after that many seconds; no events run meanwhile.
  static void delay(double seconds);
  // Replaces the sleep (for tests); nullptr restores it.
  static void setSleeper(std::function<void(double)> sleeper);
};

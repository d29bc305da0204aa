#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/framework/control.h"

namespace fw {

// A timer control: while enabled it raises Action once (mode 1) or once per period (mode 2).
class Timer : public Control, public std::enable_shared_from_this<Timer> {
 public:
  enum Mode : std::int64_t { Off = 0, Single = 1, Multiple = 2 };
  using Clock = std::chrono::steady_clock;
  using ActionHandler = std::function<void(Timer&)>;

  using Control::Control;
  ~Timer() override;

  std::int64_t mode() const { return mode_; }
  void setMode(std::int64_t mode);

  // Milliseconds. A new period restarts the current interval.
  std::int64_t period() const { return period_; }
  void setPeriod(std::int64_t milliseconds);

  // A new timer is off; enabling starts its interval.
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);

  // Binds the Action event, the timer's only event.
  void setActionHandler(ActionHandler handler) { action_ = std::move(handler); }

  // Raises Action now, as an expiry does. Exceptions from the handler pass to the caller.
  void fire();

  bool running() const { return enabled_ && mode_ != Off; }
  Clock::time_point deadline() const { return deadline_; }

  // How reports name its Action ("timer \"Timer1\" Action"); made again only when the name changes.
  const std::string& actionName();

 protected:
  void setProperty(const std::string& name, const Variant& value) override;

 private:
  friend class TimerScheduler;
  void restart();

  std::int64_t mode_ = Multiple;
  std::int64_t period_ = 1000;
  bool enabled_ = false;
  ActionHandler action_;
  Clock::time_point deadline_{};
  std::string actionName_;
  std::string actionNameFor_;
};

// Keeps the running timers and fires those that are due. The event loop sleeps until nextDeadline().
class TimerScheduler {
 public:
  using Clock = Timer::Clock;

  // The clock timers read; tests install a manual one.
  void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }
  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }

  void add(const std::shared_ptr<Timer>& timer);
  void remove(const Timer* timer);

  // The earliest deadline of a running timer, or nothing when none runs.
  bool nextDeadline(Clock::time_point& deadline) const;

  // Fires every timer due at now; an exception from one is reported and the others still fire.
  void fireDue(Clock::time_point now);

  void clear() { timers_.clear(); }

 private:
  std::vector<std::weak_ptr<Timer>> timers_;
  std::vector<std::shared_ptr<Timer>> due_;  // reused by every fireDue, so a tick allocates nothing
  std::function<Clock::time_point()> clock_;
};

TimerScheduler& timerScheduler();

}  // namespace fw

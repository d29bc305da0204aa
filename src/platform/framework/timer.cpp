/*
 * Keeps timer controls and fires them from a scheduler shared by the whole process, which holds
 * them only weakly. Each setter checks and stores its value, then calls restart, which either sets
 * a new deadline and adds the timer to the scheduler or removes it. The event loop asks
 * nextDeadline for when to wake and calls fireDue. fireDue gathers the due timers, moves each
 * one's deadline on or switches it off, and then runs its Action handler. Entries whose timer has
 * died are pruned in remove and at the end of each fireDue.
 */
#include "platform/framework/timer.h"

#include "platform/framework/exceptions.h"
#include "platform/framework/front_end.h"
#include "platform/framework/unhandled_exception.h"

namespace fw {

// The timer's own weak entry has already expired at this point, so remove drops it through the
// expired test rather than by its address.
Timer::~Timer() { timerScheduler().remove(this); }

void Timer::restart() {
  TimerScheduler& scheduler = timerScheduler();
  if (running()) {
    // The deadline counts from now, not from the old deadline, so each call starts a fresh
    // interval. For example, period 1000 set at t=5000 gives a deadline of 6000.
    deadline_ = scheduler.now() + std::chrono::milliseconds(period_);
    // shared_from_this requires that the timer is owned by a shared_ptr. Adding a timer that is
    // already present changes nothing.
    scheduler.add(shared_from_this());
  } else {
    scheduler.remove(this);
  }
}

void Timer::setMode(std::int64_t mode) {
  if (mode < Off || mode > Multiple) {
    throw RuntimeException("timer \"" + name() + "\": mode " + std::to_string(mode) +
                           " is not 0, 1 or 2");
  }
  mode_ = mode;
  restart();
}

void Timer::setPeriod(std::int64_t milliseconds) {
  if (milliseconds < 1) {
    throw RuntimeException("timer \"" + name() + "\": period " + std::to_string(milliseconds) +
                           " ms is not positive");
  }
  period_ = milliseconds;
  restart();
}

void Timer::setEnabled(bool on) {
  // Enabling a timer that is already enabled returns here, so its interval does not restart.
  // setMode and setPeriod restart it even when the value is unchanged.
  if (on == enabled_) return;
  enabled_ = on;
  restart();
}

void Timer::fire() {
  if (action_) action_(*this);
}

const std::string& Timer::actionName() {
  // The cached text is built again whenever the control's name differs from the name it was made
  // for.
  if (actionName_.empty() || actionNameFor_ != name()) {
    actionNameFor_ = name();
    actionName_ = "timer \"" + name() + "\" Action";
  }
  return actionName_;
}

void Timer::setProperty(const std::string& name, const Variant& value) {
  if (name == "Mode") {
    setMode(value.toInt64());
  } else if (name == "Period") {
    setPeriod(value.toInt64());
  } else if (name == "Enabled") {
    // Any non-zero integer enables the timer. A text that is not a number raises from toInt64.
    setEnabled(value.toInt64() != 0);
  } else {
    Control::setProperty(name, value);
  }
}

void TimerScheduler::add(const std::shared_ptr<Timer>& timer) {
  for (const auto& known : timers_) {
    if (known.lock() == timer) return;
  }
  timers_.push_back(timer);
}

void TimerScheduler::remove(const Timer* timer) {
  std::erase_if(timers_, [timer](const std::weak_ptr<Timer>& known) {
    auto held = known.lock();
    // Entries whose timer has expired are also dropped here, whatever timer was passed in.
    return held == nullptr || held.get() == timer;
  });
}

bool TimerScheduler::nextDeadline(Clock::time_point& deadline) const {
  bool found = false;
  for (const auto& known : timers_) {
    auto timer = known.lock();
    if (timer == nullptr || !timer->running()) continue;
    // The first running timer seeds deadline, and each later one replaces it only when earlier.
    if (!found || timer->deadline_ < deadline) deadline = timer->deadline_;
    found = true;
  }
  return found;
}

void TimerScheduler::fireDue(Clock::time_point now) {
  // due_ holds strong references, so a timer whose last owner lets go during a handler stays alive
  // until the round ends.
  due_.clear();
  for (const auto& known : timers_) {
    auto timer = known.lock();
    if (timer != nullptr && timer->running() && timer->deadline_ <= now) due_.push_back(timer);
  }
  for (auto& timer : due_) {
    // A handler may have stopped or re-timed a later timer of this round.
    if (!timer->running() || timer->deadline_ > now) continue;
    if (timer->mode_ == Timer::Single) {
      // A Single timer is switched off before its handler runs, so the handler may turn it on
      // again.
      timer->mode_ = Timer::Off;
    } else {
      // Late ticks are not caught up: after a stall the next one is a full period away.
      auto period = std::chrono::milliseconds(timer->period_);
      timer->deadline_ += period;
      // For example, period 100, deadline 1000 and now 1350 give 1100, which is still not after
      // now, so the deadline becomes 1450.
      if (timer->deadline_ <= now) timer->deadline_ = now + period;
    }
    // runHandler reports the exception, and the loop goes on with the remaining due timers.
    if (!runHandler(timer->actionName(), [&timer] { timer->fire(); })) {
      frontEnd().timerActionFailed();
    }
  }
  // Releases the round's strong references so that timers nobody else holds can be destroyed.
  due_.clear();
  std::erase_if(timers_, [](const std::weak_ptr<Timer>& known) { return known.expired(); });
}

TimerScheduler& timerScheduler() {
  // Never destroyed: timers may outlive static destruction order.
  static TimerScheduler* scheduler = new TimerScheduler;
  return *scheduler;
}

}  // namespace fw

// Clock: today's date, the time of day and every pause, replaceable so that no test sleeps.
#pragma once

#include <cstdint>

#include "platform/base/date.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Today's date: the system's, or the one set for this run with SetToday.
  virtual Date Today() const = 0;
  // Seconds since midnight, with fractions.
  virtual double SecondsOfDay() const = 0;
  // Monotonic seconds since an arbitrary start, for measuring waits.
  virtual double Monotonic() const = 0;
  // Pauses for the given number of seconds (no-op for zero or less).
  virtual void Sleep(double seconds) = 0;
  // Makes `date` today for the rest of the run (the DATE command); the system clock is untouched.
  virtual void SetToday(const Date& date) = 0;
};

// The machine's clock.
class SystemClock : public Clock {
 public:
  Date Today() const override;
  double SecondsOfDay() const override;
  double Monotonic() const override;
  void Sleep(double seconds) override;
  void SetToday(const Date& date) override;

 private:
  int64_t day_offset_ = 0;  // days added to the system date by SetToday
};

// A clock that only moves when told: Sleep advances it at once.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Date today = Date::FromDtos("20261221"), double seconds_of_day = 9 * 3600.0)
      : today_(today), seconds_(seconds_of_day) {}
  Date Today() const override;
  double SecondsOfDay() const override { return seconds_; }
  double Monotonic() const override { return elapsed_; }
  void Sleep(double seconds) override { Advance(seconds); }
  void SetToday(const Date& date) override { today_ = date; }
  // Moves time on, rolling the date over at midnight.
  void Advance(double seconds);
  double slept() const { return elapsed_; }

 private:
  Date today_;
  double seconds_;
  double elapsed_ = 0;
};

}  // namespace platform

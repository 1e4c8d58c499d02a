// Clock: the system clock with a run-local date offset, and the manual clock of the tests.
#include "platform/dos/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

// The result is a blank Date when FromYmd yields nothing for the local calendar day.
Date SystemClock::Today() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  auto d = Date::FromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return d ? d->AddDays(day_offset_) : Date();
}

double SystemClock::SecondsOfDay() const {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  double frac = std::chrono::duration<double>(now.time_since_epoch()).count();
  // Only the fraction is kept, because tm_sec already counts the whole seconds: 1000.25 leaves
  // 0.25.
  frac -= static_cast<double>(static_cast<int64_t>(frac));
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac;
}

double SystemClock::Monotonic() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SystemClock::Sleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void SystemClock::SetToday(const Date& date) {
  // Clearing the offset first makes Today() answer the unshifted system date, so a second call
  // does not measure from the first one's choice. A blank date leaves the offset at 0.
  day_offset_ = 0;
  Date system = Today();
  if (!date.blank() && !system.blank()) day_offset_ = date.julian() - system.julian();
}

Date ManualClock::Today() const { return today_; }

void ManualClock::Advance(double seconds) {
  if (seconds <= 0) return;
  elapsed_ += seconds;
  seconds_ += seconds;
  // One pass per midnight crossed: 32400 plus 172800 is 205200, which takes two passes, back to
  // 32400 two days on.
  while (seconds_ >= 86400.0) {
    seconds_ -= 86400.0;
    today_ = today_.AddDays(1);
  }
}

}  // namespace platform

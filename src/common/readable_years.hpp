#pragma once
// The years every reader of dates and times accepts: 1900 to 2199, plenty for
// books. Every instant of them, and a few hundred days either side (a session's
// expiry, a year's comparison, a sync's span), fits the system clock's signed
// count of nanoseconds, which reaches only about 292 years either side of
// 1970. A year outside them is refused exactly like a malformed date, before
// anything is converted.
namespace tarvelo {

inline constexpr int kFirstReadableYear = 1900;
inline constexpr int kLastReadableYear = 2199;

}  // namespace tarvelo

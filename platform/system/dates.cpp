/*
 * Supplies the local time, which a stored function can replace, and formats times by filling a C
 * tm for strftime_l.
 */
#include "platform/system/dates.h"

#include <time.h>

namespace plat {

namespace {
std::function<QDateTime()>& Override() {
  static std::function<QDateTime()> f;
  return f;
}
}  // namespace

QDateTime LocalNow() { return Override() ? Override()() : QDateTime::currentDateTime(); }

void SetNowOverride(std::function<QDateTime()> now) { Override() = std::move(now); }

QString FormatTime(const QDateTime& localTime, const QString& format) {
  const QDate d = localTime.date();
  const QTime t = localTime.time();
  tm parts{};
  parts.tm_year = d.year() - 1900;
  parts.tm_mon = d.month() - 1;
  parts.tm_mday = d.day();
  parts.tm_hour = t.hour();
  parts.tm_min = t.minute();
  parts.tm_sec = t.second();
  // Qt counts Monday 1 to Sunday 7, tm Sunday 0 to Saturday 6, so 7 % 7 gives 0.
  parts.tm_wday = d.dayOfWeek() % 7;
  parts.tm_yday = d.dayOfYear() - 1;
  parts.tm_isdst = -1;
  // The C locale keeps month names English whatever the user's locale is.
  locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  char buf[256];
  // The result is 0 when the text does not fit, and the returned string is then empty.
  const size_t n = c ? strftime_l(buf, sizeof buf, format.toLatin1().constData(), &parts, c) : 0;
  if (c) freelocale(c);
  return QString::fromLatin1(buf, int(n));
}

}  // namespace plat

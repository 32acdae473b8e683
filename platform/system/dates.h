#pragma once
#include <QDateTime>
#include <QString>
#include <functional>

namespace plat {

// The local date and time now; tests may fix it.
QDateTime LocalNow();
void SetNowOverride(std::function<QDateTime()> now);

// strftime in the C locale (English month names), at most 255 characters.
QString FormatTime(const QDateTime& localTime, const QString& format);

}  // namespace plat

#pragma once
#include <QString>

// Appends one line to the log area and makes it the whole status-bar text.
void LogLine(const QString& text);

#pragma once
#include <QString>

// Strips colour codes and name decorations from a map title or briefing.
QString CleanText(const QString& text);

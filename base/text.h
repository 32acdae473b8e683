#pragma once
// Text and number helpers shared by every part of the launcher.
#include <QString>
#include <QStringList>
#include <vector>

// Leading white space skipped, optional sign, then decimal digits, binary after '%' or
// hexadecimal after '$', up to the first non-digit; no digit gives 0. Wraps at 32 bits.
int TextToInt(const QString& text);

// "1234567" -> "1.234.567"; groups by character count only.
QString FormatThousands(const QString& text);
// 1 when the archive open in ArchiveReader has an entry stored exactly under name.
int ZipHasFile(const QString& name);
// Each character's digit value weighted by 2 to the power of its place from the right.
int BinToInt(const QString& text);

double Distance(float x1, float y1, float x2, float y2);
int ArrayMinMax(const std::vector<int>& values, int mode);
QString PadLeft(const QString& text, int width, const QString& pad);
QString PadRight(const QString& text, int width, const QString& pad);
int TruncToInt(float value);
QString JoinStrings(const QStringList& parts);
double RemapValue(float v, float a1, float a2, float b1, float b2);

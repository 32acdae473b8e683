#pragma once
// The settings file Brakmoor.ini.
#include <QHash>
#include <QString>

namespace plat {
class Stream;
}

// Lower-case key to value text, as read from the settings file.
extern QHash<QString, QString> ConfigValues;

class TConfig {
 public:
  TConfig() = default;
  virtual ~TConfig() = default;
  void Load(plat::Stream& stream);
  static QString Get(const QString& key);
};

extern TConfig* SettingsReader;

// The settings half of SetupSettingsAndGUI: creates the file when needed, reads it, applies it.
void ReadSettings();

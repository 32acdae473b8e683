/*
 * Writes each message to the log area and the status bar, with the line break put before all but
 * the first.
 */
#include "base/log.h"

#include "base/state.h"
#include "platform/gui/window.h"

namespace {
int LogFirstLine = 1;
}

void LogLine(const QString& text) {
  QString prefix = QStringLiteral("\n");
  if (LogFirstLine != 0) {
    LogFirstLine = 0;
    prefix.clear();
  }
  const plat::OutputBatch together;
  if (Controls.LogArea) Controls.LogArea->AppendText(prefix + text);
  if (Controls.MainWindow) Controls.MainWindow->SetStatusText(text);
}

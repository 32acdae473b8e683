// The log line: the log area keeps every line, the status bar the latest.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/state.h"
#include "base/window.h"
#include "platform/gui/window.h"

namespace {

TEST(LogLine, LinesAreSeparatedByOneBreakAndTheStatusBarShowsTheLast) {
  plat::StartGui();
  Settings.ViewWidth = 1024;
  Settings.ViewHeight = 810;
  BuildMainWindow();
  LogLine("A");
  EXPECT_EQ(Controls.LogArea->Text(), "A");
  EXPECT_EQ(Controls.MainWindow->StatusText(), "A");
  LogLine("B");
  EXPECT_EQ(Controls.LogArea->Text(), "A\nB");
  EXPECT_EQ(Controls.MainWindow->StatusText(), "B");
  LogLine("  Error: <b>kept</b> as it is  ");
  LogLine("");
  EXPECT_EQ(Controls.LogArea->Text(), "A\nB\n  Error: <b>kept</b> as it is  \n");
  EXPECT_EQ(Controls.MainWindow->StatusText(), "");
  DestroyMainWindow();
  // Without a window the line goes nowhere, and nothing breaks.
  LogLine("after");
}

}  // namespace

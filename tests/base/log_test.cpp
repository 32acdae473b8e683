// The log line: the log area keeps every line, the status bar the latest.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/state.h"
#include "base/window.h"
#include "platform/gui/window.h"

namespace {

TEST(LogLine, LinesAreSeparatedByOneBreakAndTheStatusBarShowsTheLast) {
  plat::StartGui();
  ViewWidth = 1024;
  ViewHeight = 810;
  BuildMainWindow();
  LogLine("A");
  EXPECT_EQ(LogArea->Text(), "A");
  EXPECT_EQ(MainWindow->StatusText(), "A");
  LogLine("B");
  EXPECT_EQ(LogArea->Text(), "A\nB");
  EXPECT_EQ(MainWindow->StatusText(), "B");
  LogLine("  Error: <b>kept</b> as it is  ");
  LogLine("");
  EXPECT_EQ(LogArea->Text(), "A\nB\n  Error: <b>kept</b> as it is  \n");
  EXPECT_EQ(MainWindow->StatusText(), "");
  DestroyMainWindow();
  // Without a window the line goes nowhere, and nothing breaks.
  LogLine("after");
}

}  // namespace

// The whole start-up in one process: entry, module state, settings, window, every layer's
// start-up operations, the loop, and the end through the exit confirmation (run under Xvfb).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "app/startup.h"
#include "base/state.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(ProgramEntry, RunsOnceAndEndsThroughTheExitConfirmation) {
  testing_support::TempFolder game(true);
  plat::ResetScriptedInput();  // no real key counts
  plat::ScriptKeyDown(plat::VK_Escape, false);
  int exitQuestions = 0;
  plat::SetDialogResponder([&](const plat::DialogRequest& r) {
    if (r.text == "Are you sure you want to exit?") return ++exitQuestions == 1 ? 0 : 1;
    return 0;  // any other question of the start-up is declined
  });
  plat::SetExitCatching(true);
  // Two close requests wait before the loop starts: the first is declined, the second ends it.
  plat::PostEvent({plat::EventKind::WindowClose, nullptr, 0});
  plat::PostEvent({plat::EventKind::WindowClose, nullptr, 0});
  int code = -1;
  try {
    ProgramEntry();
  } catch (const plat::ProcessExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(exitQuestions, 2);
  EXPECT_EQ(Settings.ApplicationTitle, "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 [powered by Quillex]");
  EXPECT_EQ(plat::ApplicationTitleText(), Settings.ApplicationTitle);
  ASSERT_NE(Controls.MainWindow, nullptr);
  EXPECT_EQ(Controls.MainWindow->Text(), Settings.ApplicationTitle);
  EXPECT_EQ(game.Read("Brakmoor.ini").size(), 123);
  EXPECT_EQ(Settings.MapFolder, "maps");
  EXPECT_EQ(Launch.BotIndex, 3);

  // A second entry does nothing.
  EXPECT_EQ(ProgramEntry(), 0);
  Main();
  plat::SetExitCatching(false);
  plat::SetDialogResponder({});
}

}  // namespace

// The program itself never returns from its loop: it ends the process at once. Ending the
// test the same way keeps the layers' static state from being torn down behind the
// toolkit's back.
int main(int argc, char** argv) {
  // The start-up's reading threads run while the toolkit comes up.
  testing_support::AvoidSessionBusFork();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  _exit(result);
}

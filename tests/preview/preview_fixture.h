#pragma once
// The preview tests' fixture: the view on a real canvas (preview_scene.h), and each test
// starting from a clean frame state in its own temporary game folder.
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <ostream>

#include "tests/preview/preview_scene.h"
#include "tests/support/temp_folder.h"

// Texts in assertion messages and value printouts.
inline std::ostream& operator<<(std::ostream& os, const QString& text) { return os << text.toStdString(); }
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace preview_testing {

// The sounds started since the last call, by kind (a channel variable that changed).
struct StartedSounds {
  int filter = 0, pickup = 0, change = 0;
};

class PreviewTest : public testing::Test {
 public:
  static void SetUpTestSuite();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Renders n frames as the event loop's paint handling does (without presenting).
  void Frames(int n = 1);
  // Moves the pointer onto a virtual position.
  void PointAt(double virtualX, double virtualY);
  // Which sounds were started since the last call (or since SetUp).
  StartedSounds Sounds();
  // Dialogs shown since SetUp (answered OK).
  int DialogCount() const;
  QString LogText() const;

  std::unique_ptr<testing_support::TempFolder> folder_;

 private:
  ChannelPtr lastFilter_, lastPickup_, lastChange_;
};

}  // namespace preview_testing

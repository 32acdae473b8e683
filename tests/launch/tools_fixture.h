#pragma once
// A real main window and log area for the tools' tests, and dialogs answered from a script.
#include <gtest/gtest.h>

#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

#include "base/state.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"

namespace tools_testing {

class ToolsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool started = false;
    if (!started) {
      plat::StartGui();
      started = true;
    }
    ResetBaseState();
    window_ = plat::CreateMainWindow(QStringLiteral("tools test"), 0, 0, 640, 480);
    log_ = plat::CreateTextArea(*window_, {0, 0, 600, 400}, plat::Layout::Default);
    Controls.MainWindow = window_.get();
    Controls.LogArea = log_.get();
    plat::SetDialogResponder([this](const plat::DialogRequest& r) {
      dialogs.push_back(r);
      if (r.kind == plat::DialogKind::Notify || answers.empty()) return r.kind == plat::DialogKind::Notify ? 1 : -1;
      const int a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  void TearDown() override {
    plat::SetDialogResponder({});
    Controls.MainWindow = nullptr;
    Controls.LogArea = nullptr;
    log_.reset();
    window_.reset();
  }
  // The log area's lines written during this test.
  QStringList LogLines() const {
    QStringList lines = log_->Text().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.first().isEmpty()) lines.removeFirst();
    return lines;
  }
  QStringList DialogTexts(plat::DialogKind kind) const {
    QStringList out;
    for (const auto& d : dialogs)
      if (d.kind == kind) out << d.text;
    return out;
  }
  plat::Window& Window() { return *window_; }

  std::vector<plat::DialogRequest> dialogs;
  std::deque<int> answers;  // for confirm and proceed dialogs, in order; Cancel when empty

 private:
  std::unique_ptr<plat::Window> window_;
  std::unique_ptr<plat::TextArea> log_;
};

}  // namespace tools_testing

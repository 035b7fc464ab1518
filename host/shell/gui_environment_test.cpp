// One QApplication for every test of the shell, on the offscreen platform with two known
// screens (1280 x 800 primary, 800 x 600 beside it), whatever platform the caller set.
#include <QApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "testing/temp_dir.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto config = dir_.path() / "screens.json";
    std::ofstream(config) << R"({"screens": [
      {"name": "primary", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96},
      {"name": "small", "x": 1280, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96}
    ]})";
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString(config.string()));
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  kn::testing::TempDir dir_;
  int argc_ = 1;
  char name_[16] = "kn_shell_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

// Every run of the foundation tests keeps its files in a temporary home. The error
// hooks, once installed by a test, stay for the whole run and log every later Qt
// warning; without this they would write into the real data root.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

namespace {

class IsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    const QByteArray root = dir_->path().toUtf8();
    qputenv("HOME", root + "/home");
    qputenv("XDG_DATA_HOME", root + "/home/.local/share");
    qputenv("XDG_CONFIG_HOME", root + "/home/.config");
    qputenv("VRLNT_DATA_DIR", root + "/data");
    qunsetenv("LOCALAPPDATA");
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kIsolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace

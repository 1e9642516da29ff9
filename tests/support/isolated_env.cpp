// Linked into a test program as a source: every run keeps its files in a temporary
// home, so the debug log, the data root, the preferences and the per-user key never
// touch the real ones (error hooks installed by one test log every later Qt warning).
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
    qputenv("XDG_CACHE_HOME", root + "/home/.cache");
    qputenv("VRLNT_DATA_DIR", root + "/data");
    qunsetenv("LOCALAPPDATA");
    qunsetenv("VRLNT_API_BASE_URL");
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kIsolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace

// Linked into a test program as a source: the run's system temporary folder (TMPDIR) is
// a private one. For programs whose code sweeps its own leftovers from the temporary
// folder (the update package check): runs side by side never take each other's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

class PrivateTemp : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    before_ = qgetenv("TMPDIR");
    const QString tmp = dir_->filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
  }
  void TearDown() override {
    if (before_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", before_);
    dir_.reset();
  }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QByteArray before_;
};

[[maybe_unused]] ::testing::Environment* const kPrivateTemp = ::testing::AddGlobalTestEnvironment(new PrivateTemp);

}  // namespace

#pragma once
// Another program holding the X clipboard: xclip serves `bytes` as `target` for as long
// as the object lives (tests of the real program that paste what another program copied).
#include <QProcess>
#include <QString>

#include "support/program_run.h"
#include "support/qt_test_util.h"

namespace testprogram {

class ClipboardOwner {
 public:
  ClipboardOwner(const QString& target, const QByteArray& bytes) {
    xclip_.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", target, "-i", "-quiet"});
    if (!xclip_.waitForStarted(5000)) return;
    xclip_.write(bytes);
    xclip_.closeWriteChannel();
    offered_ = testutil::waitUntil([&] {
      QProcess targets;
      targets.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "TARGETS", "-o"});
      return targets.waitForFinished(5000) && targets.readAllStandardOutput().contains(target.toUtf8());
    }, 20000);
  }
  ~ClipboardOwner() { stop(xclip_); }
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;
  // True once the clipboard offers the target (false when xclip is missing).
  bool offered() const { return offered_; }

 private:
  QProcess xclip_;
  bool offered_ = false;
};

}  // namespace testprogram

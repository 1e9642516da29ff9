#pragma once
// A sound output that records what it was asked ("play <source> <repeat>", "stop")
// and answers isPlaying with `playing`, at once or when told.
#include <QString>
#include <QStringList>
#include <functional>

#include "app/modules/alarm/sound/sound_arbiter.h"

namespace popup_test {

class RecordingOutput : public app::alarm::SoundOutput {
 public:
  void play(const QString& source, int repeat) override { calls << QStringLiteral("play %1 %2").arg(source).arg(repeat); }
  void stop() override { calls << QStringLiteral("stop"); }
  void isPlaying(std::function<void(bool)> done) override {
    if (holdIsPlaying) pending.push_back(std::move(done));
    else done(playing);
  }
  void answerIsPlaying() {
    auto waiting = std::move(pending);
    pending.clear();
    for (auto& done : waiting) done(playing);
  }

  QStringList calls;
  bool playing = true;
  bool holdIsPlaying = false;
  std::vector<std::function<void(bool)>> pending;
};

}  // namespace popup_test

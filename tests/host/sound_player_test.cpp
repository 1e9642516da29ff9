// The players that decode on a worker thread, over an output stream that records what
// they write: passes and their drains, loops and stops, conversions, and bad files.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/audio/ffmpeg_api.h"
#include "host/audio/mci_player.h"
#include "host/audio/media_foundation_player.h"
#include "host/audio/pcm_player.h"
#include "support/qt_test_util.h"
#include "tests/host/sound_test_util.h"

using namespace host::audio;
using namespace soundtest;

namespace {

class SoundPlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    qputenv("LOCALAPPDATA", tmp_.path().toUtf8());
    record_ = std::make_shared<OutputRecord>();
  }
  std::string file(const QString& name, const std::vector<std::uint8_t>& bytes) {
    const QString path = tmp_.path() + "/" + name;
    EXPECT_TRUE(writeFile(path, bytes));
    return path.toStdString();
  }
  std::string path(const QString& name) const { return (tmp_.path() + "/" + name).toStdString(); }
  // The finished callback, counted with the sound number it reports.
  void countFinishes(SoundPlayer& p) {
    p.setFinishedCallback([this](std::uint64_t sound) {
      finishes_.fetch_add(1);
      lastSound_.store(sound);
    });
  }

  QTemporaryDir tmp_;
  std::shared_ptr<OutputRecord> record_;
  std::atomic<int> finishes_{0};
  std::atomic<std::uint64_t> lastSound_{0};
};

std::vector<std::uint8_t> builtinBytes(const char* name) {
  QFile f(testSourceDir() + QStringLiteral("/resources/") + QString::fromUtf8(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return {b.begin(), b.end()};
}

TEST_F(SoundPlayers, CountedPassesAreEachDrainedAndReportedOnce) {
  const std::string wav = file("tone.wav", toneWav(8000, 1, 0.25));  // 2000 frames
  for (int repeat : {1, 3}) {
    SCOPED_TRACE(repeat);
    record_ = std::make_shared<OutputRecord>();
    finishes_ = 0;
    PcmPlayer player(recordingFactory(record_));
    countFinishes(player);
    ASSERT_TRUE(player.play(wav, repeat, 40 + repeat));
    ASSERT_TRUE(waitFor([&] { return finishes_.load() > 0 && !player.isPlaying(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // no late second report
    EXPECT_EQ(finishes_.load(), 1);
    EXPECT_EQ(lastSound_.load(), 40u + repeat);
    std::lock_guard lock(record_->mutex);
    EXPECT_EQ(record_->opens, repeat);
    EXPECT_EQ(record_->closes, repeat);
    EXPECT_EQ(record_->rate, 8000u);
    ASSERT_EQ(record_->framesAtDrain.size(), static_cast<std::size_t>(repeat));
    for (int pass = 0; pass < repeat; ++pass) EXPECT_EQ(record_->framesAtDrain[pass], 2000u * (pass + 1));
  }
}

TEST_F(SoundPlayers, ZeroOrNegativeCountLoopsUntilStopped) {
  const std::string wav = file("tone.wav", toneWav(8000, 2, 0.02));  // 160 frames a pass
  for (int repeat : {0, -3}) {
    SCOPED_TRACE(repeat);
    record_ = std::make_shared<OutputRecord>();
    record_->realTime = true;
    finishes_ = 0;
    PcmPlayer player(recordingFactory(record_));
    countFinishes(player);
    ASSERT_TRUE(player.play(wav, repeat, 1));
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard lock(record_->mutex);
      return record_->drains >= 4;
    }));
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    const std::size_t frames = record_->frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(record_->frames(), frames) << "nothing written after stop returned";
    EXPECT_EQ(finishes_.load(), 0);
  }
}

TEST_F(SoundPlayers, MonoReachesBothChannelsAndFloatIsClipped) {
  const std::vector<float> in = {0.5f, 1.5f, -2.0f, -0.25f};
  const std::string wav = file("float.wav", makeWav(22050, 1, in.size(), true, [&](std::size_t f, unsigned) { return in[f]; }));
  PcmPlayer player(recordingFactory(record_));
  countFinishes(player);
  ASSERT_TRUE(player.play(wav, 1, 1));
  ASSERT_TRUE(waitFor([&] { return finishes_.load() == 1; }));
  std::lock_guard lock(record_->mutex);
  EXPECT_EQ(record_->samples, (std::vector<std::int16_t>{16383, 16383, 32767, 32767, -32767, -32767, -8191, -8191}));
}

TEST_F(SoundPlayers, DataChunkLargerThanTheFilePlaysTheBytesThatAreThere) {
  std::vector<std::uint8_t> bytes = toneWav(8000, 2, 0.01);  // 80 frames
  bytes[40] = bytes[41] = bytes[42] = 0xFF;                  // the data size: far beyond the end
  PcmPlayer player(recordingFactory(record_));
  countFinishes(player);
  ASSERT_TRUE(player.play(file("long.wav", bytes), 1, 1));
  ASSERT_TRUE(waitFor([&] { return finishes_.load() == 1; }));
  EXPECT_EQ(record_->frames(), 80u);
}

struct BadInput {
  const char* name;
  QString fileName;
  std::vector<std::uint8_t> bytes;  // written unless `make` is set
  const char* logLine;
};

TEST_F(SoundPlayers, RefusedFilesAnswerAtOnceWithTheirReason) {
  QDir(tmp_.path()).mkdir("folder.wav");
  ASSERT_EQ(::mkfifo(path("fifo.wav").c_str(), 0600), 0);  // no writer ever comes
  std::vector<std::uint8_t> garbage(3000);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<std::uint8_t> wav24 = toneWav(8000, 2, 0.01);
  wav24[34] = 24;  // bits per sample
  std::vector<std::uint8_t> wav6 = toneWav(8000, 2, 0.01);
  wav6[22] = 6;  // channels
  const std::vector<BadInput> cases = {
      {"24-bit", "a.wav", wav24, "[PCM] ParseFile: wav fmt unsupported tag=1 ch=2 hz=8000 bits=24"},
      {"6 channels", "b.wav", wav6, "[PCM] OpenWasapi: bad meta hz=8000 ch=6"},
      {"not RIFF", "c.wav", garbage, "[PCM] ParseFile: not RIFF/WAVE"},
      {"garbage MP3", "d.mp3", garbage, "[PCM] ParseFile: not a decodable mp3"},
      {"empty", "e.mp3", {}, "[PCM] ParseFile: empty file"},
      {"missing", "missing.wav", {}, "[PCM] ParseFile: fopen failed"},
      {"a directory", "folder.wav", {}, "[PCM] ParseFile: fopen failed"},
      {"a FIFO", "fifo.wav", {}, "[PCM] ParseFile: fopen failed"},
      {"another kind", "f.ogg", garbage, "[PCM] play rejected: not mp3/wav"},
  };
  PcmPlayer player(recordingFactory(record_));
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fileName != "missing.wav" && c.fileName != "folder.wav" && c.fileName != "fifo.wav") file(c.fileName, c.bytes);
    LogTail log;
    // Refused without hanging: a FIFO with no writer would block its open for good (and
    // the test would end at its time limit).
    EXPECT_FALSE(player.play(path(c.fileName), 1, 1));
    EXPECT_TRUE(log.contains(c.logLine)) << log.text().toStdString();
    EXPECT_FALSE(player.isPlaying());
  }
  EXPECT_EQ(record_->opens, 0);
}

TEST_F(SoundPlayers, Mp3PlaysThroughGarbageAndATruncatedTail) {
  const std::vector<std::uint8_t> mp3 = builtinBytes("defult.mp3");
  ASSERT_GT(mp3.size(), 8000u);
  PcmPlayer player(recordingFactory(record_));
  countFinishes(player);
  ASSERT_TRUE(player.play(file("whole.mp3", mp3), 1, 1));
  ASSERT_TRUE(waitFor([&] { return finishes_.load() == 1; }));
  const std::size_t whole = record_->frames();
  EXPECT_GT(whole, 22050u);  // more than a second of the default sound

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    double minShare, maxShare;  // of the whole file's frames
  };
  std::vector<std::uint8_t> withGarbage(mp3.begin(), mp3.begin() + mp3.size() / 2);
  for (int i = 0; i < 5000; ++i) withGarbage.push_back(static_cast<std::uint8_t>(i * 13));
  withGarbage.insert(withGarbage.end(), mp3.begin() + mp3.size() / 2, mp3.end());
  const std::vector<Case> cases = {
      {"5 KB of garbage between frames", withGarbage, 0.9, 1.1},
      {"cut in the middle of a frame", {mp3.begin(), mp3.begin() + mp3.size() / 2 + 77}, 0.3, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_ = std::make_shared<OutputRecord>();
    finishes_ = 0;
    PcmPlayer p(recordingFactory(record_));
    countFinishes(p);
    ASSERT_TRUE(p.play(file("case.mp3", c.bytes), 1, 1));
    ASSERT_TRUE(waitFor([&] { return finishes_.load() == 1; }));
    EXPECT_GE(record_->frames(), whole * c.minShare);
    EXPECT_LE(record_->frames(), whole * c.maxShare);
  }
}

TEST_F(SoundPlayers, NoOutputDeviceEndsTheSoundSilently) {
  record_->failOpen = true;
  PcmPlayer player(recordingFactory(record_));
  countFinishes(player);
  LogTail log;
  ASSERT_TRUE(player.play(file("tone.wav", toneWav(8000, 1, 0.1)), 2, 1));  // taken: the file is fine
  ASSERT_TRUE(waitFor([&] { return !player.isPlaying(); }));
  EXPECT_TRUE(waitFor([&] { return log.contains("[PCM] OpenMedia(wasapi) FAILED"); }));
  EXPECT_EQ(finishes_.load(), 0);
}

TEST_F(SoundPlayers, ANewMp3OrWavReplacesTheSoundAnotherKindLeavesItPlaying) {
  record_->realTime = true;
  const std::string wav = file("loop.wav", toneWav(8000, 1, 0.05));
  PcmPlayer player(recordingFactory(record_));
  countFinishes(player);
  ASSERT_TRUE(player.play(wav, 0, 1));
  ASSERT_TRUE(waitFor([&] { return record_->frames() > 0; }));
  EXPECT_FALSE(player.play(path("x.ogg"), 1, 2));
  EXPECT_TRUE(player.isPlaying()) << "another kind leaves the sound running";
  ASSERT_TRUE(player.play(file("short.wav", toneWav(8000, 1, 0.01)), 1, 3));
  ASSERT_TRUE(waitFor([&] { return finishes_.load() == 1; }));
  EXPECT_EQ(lastSound_.load(), 3u);
}

// A 2 GB file: taken from its head, never read whole, stopped while it plays. What is
// read is the head and the blocks played (at the pace of the sound); the whole file
// would be a thousand times more.
TEST_F(SoundPlayers, HugeFileIsTakenFromItsHeadAndStops) {
  constexpr qint64 kFewBlocks = 2 * 1024 * 1024;
  std::vector<std::uint8_t> head = toneWav(8000, 2, 0.01);
  head[40] = head[41] = head[42] = head[43] = 0xFF;
  const std::string big = file("big.wav", head);
  {
    const int fd = ::open(big.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 2LL * 1024 * 1024 * 1024), 0);  // sparse
    ::close(fd);
  }
  record_->realTime = true;
  PcmPlayer player(recordingFactory(record_));
  const qint64 readBefore = testutil::bytesReadByProcess();
  ASSERT_GE(readBefore, 0) << "no /proc/self/io";
  ASSERT_TRUE(player.play(big, 1, 1));
  EXPECT_LT(testutil::bytesReadByProcess() - readBefore, kFewBlocks) << "play() read more than the head";
  ASSERT_TRUE(waitFor([&] { return record_->frames() > 0; }));
  player.stop();
  EXPECT_FALSE(player.isPlaying());
  EXPECT_LT(testutil::bytesReadByProcess() - readBefore, kFewBlocks) << "the file was read beyond what was played";
}

// The decoding player takes what the PCM player refuses, reopens the file for every
// pass and reports once after the last.
TEST_F(SoundPlayers, DecodingPlayerPlaysWhatThePcmPlayerRefuses) {
  // 24-bit PCM, 0.1 s at 8 kHz mono.
  std::vector<std::uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  putU32(b, 16);
  putU16(b, 1);
  putU16(b, 1);
  putU32(b, 8000);
  putU32(b, 24000);
  putU16(b, 3);
  putU16(b, 24);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  putU32(b, 800 * 3);
  for (int i = 0; i < 800; ++i) b.insert(b.end(), {0, static_cast<std::uint8_t>(i), 0x10});
  const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = (riff >> (8 * i)) & 0xFF;
  const std::string wav24 = file("deep.wav", b);

  PcmPlayer pcm(recordingFactory(record_));
  EXPECT_FALSE(pcm.play(wav24, 2, 1));
  MediaFoundationPlayer decoding(recordingFactory(record_));
  countFinishes(decoding);
  LogTail log;
  ASSERT_TRUE(decoding.play(wav24, 2, 7));
  ASSERT_TRUE(waitFor([&] { return finishes_.load() == 1 && !decoding.isPlaying(); }));
  // Each pass reports the output it opened: the stream's rate, channels, sample bits
  // and buffer frames.
  const QStringList opened{"[MF] OpenMedia: wasapi ok (rate=8000 ch=2 bps=16 frames=960)",
                           "[MF] OpenMedia ok (rate=8000 ch=2 bps=16)"};
  EXPECT_EQ(log.messages({"[MF] OpenMedia"}), opened + opened);
  std::lock_guard lock(record_->mutex);
  EXPECT_EQ(record_->opens, 2);
  EXPECT_EQ(record_->framesAtDrain, (std::vector<std::size_t>{800, 1600}));
  EXPECT_EQ(lastSound_.load(), 7u);
}

// An MP3 whose frames change from mono to stereo or back plays whole: the conversion
// follows the frames' channel count.
TEST_F(SoundPlayers, DecodingPlayerFollowsAChangeOfChannelsWithinAFile) {
  // Silent MPEG-1 Layer III frames, 44.1 kHz, 128 kbit/s: 417 bytes, 1152 samples each.
  const auto frames = [](bool mono, int n) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < n; ++i) {
      b.insert(b.end(), {0xFF, 0xFB, 0x90, static_cast<std::uint8_t>(mono ? 0xC0 : 0x00)});
      b.resize(b.size() + 417 - 4, 0);
    }
    return b;
  };
  for (bool monoFirst : {true, false}) {
    SCOPED_TRACE(monoFirst ? "mono, then stereo" : "stereo, then mono");
    std::vector<std::uint8_t> mp3 = frames(monoFirst, 30);
    const std::vector<std::uint8_t> rest = frames(!monoFirst, 30);
    mp3.insert(mp3.end(), rest.begin(), rest.end());
    record_ = std::make_shared<OutputRecord>();
    finishes_.store(0);
    MediaFoundationPlayer decoding(recordingFactory(record_));
    countFinishes(decoding);
    LogTail log;
    ASSERT_TRUE(decoding.play(file("turn.mp3", mp3), 1, 1));
    // The end is reported after the player has turned to not playing: waited for.
    ASSERT_TRUE(waitFor([&] { return finishes_.load() == 1 || log.contains("[MF] stream ended ok=0"); }));
    EXPECT_FALSE(decoding.isPlaying());
    EXPECT_EQ(finishes_.load(), 1);
    EXPECT_TRUE(log.contains("[MF] stream ended ok=1 stop=0"));
    EXPECT_GE(record_->frames(), 50u * 1152) << "both halves were played";
  }
}

// A decoder function that answers `Code` whatever it is given.
template <int Code, class... Args>
int failWith(Args...) {
  return Code;
}

// Replaces one function of the loaded decoder for the scope (the table is the
// process's own; only this test's player runs meanwhile).
template <class Fn>
class DecoderFunctionSwap {
 public:
  DecoderFunctionSwap(Fn FfmpegApi::*slot, Fn replacement)
      : api_(const_cast<FfmpegApi*>(ffmpegApi())), slot_(slot), saved_(api_->*slot) {
    api_->*slot_ = replacement;
  }
  ~DecoderFunctionSwap() { api_->*slot_ = saved_; }

 private:
  FfmpegApi* api_;
  Fn FfmpegApi::*slot_;
  Fn saved_;
};

template <class Fn>
std::shared_ptr<void> swapDecoderFunction(Fn FfmpegApi::*slot, std::type_identity_t<Fn> replacement) {
  return std::make_shared<DecoderFunctionSwap<Fn>>(slot, replacement);
}

// A packet the decoder cannot decode, or decoded frames the conversion cannot take, end
// the pass with the error's code, without a finished callback.
TEST_F(SoundPlayers, DecodingPlayerEndsAPassWhoseDecodingFails) {
  ASSERT_NE(ffmpegApi(), nullptr);
  const std::string wav =
      file("float.wav", makeWav(8000, 1, 800, true, [](std::size_t f, unsigned) { return (f % 16) / 16.0; }));
  struct Case {
    const char* what;
    std::function<std::shared_ptr<void>()> breakIt;
    const char* code;
  };
  const Case cases[] = {
      {"decoder refuses a packet",
       [] { return swapDecoderFunction(&FfmpegApi::avcodec_send_packet, &failWith<AVERROR(EPERM)>); }, "0xFFFFFFFF"},
      {"decoder fails on a frame",
       [] { return swapDecoderFunction(&FfmpegApi::avcodec_receive_frame, &failWith<AVERROR(EIO)>); }, "0xFFFFFFFB"},
      {"conversion fails", [] { return swapDecoderFunction(&FfmpegApi::swr_convert, &failWith<AVERROR(ENOMEM)>); },
       "0xFFFFFFF4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaFoundationPlayer decoding(recordingFactory(record_));
    countFinishes(decoding);
    LogTail log;
    {
      const auto broken = c.breakIt();
      ASSERT_TRUE(decoding.play(wav, 1, 1));
      ASSERT_TRUE(waitFor([&] { return !decoding.isPlaying(); }));
    }
    EXPECT_EQ(log.messages({"[MF] ConvertToContiguousBuffer", "[MF] stream ended"}),
              (QStringList{QStringLiteral("[MF] ConvertToContiguousBuffer failed hr=%1").arg(c.code),
                           "[MF] stream ended ok=0 stop=0"}));
    EXPECT_EQ(finishes_.load(), 0);
  }
}

// The last player: its own count (three passes, one report), a loop for 0, and files
// it cannot open refused without a sound.
TEST_F(SoundPlayers, LastPlayerCountsItsOwnPasses) {
  const std::string mp3 = file("ring.mp3", builtinBytes("两声报时.mp3"));
  MciPlayer last(recordingFactory(record_));
  countFinishes(last);
  LogTail log;
  ASSERT_TRUE(last.play(mp3, 3, 9));
  EXPECT_TRUE(log.contains("[AUDIO] MCI playing ok (repeat=3)"));
  ASSERT_TRUE(waitFor([&] { return finishes_.load() == 1 && !last.isPlaying(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(finishes_.load(), 1);
  EXPECT_EQ(lastSound_.load(), 9u);
  {
    std::lock_guard lock(record_->mutex);
    ASSERT_EQ(record_->framesAtDrain.size(), 3u);
    EXPECT_EQ(record_->framesAtDrain[2], 3 * record_->framesAtDrain[0]);
  }
  record_->realTime = true;
  ASSERT_TRUE(last.play(mp3, 0, 10));
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(record_->mutex);
    return record_->drains >= 4;
  }));
  last.stop();
  EXPECT_FALSE(last.isPlaying());
  EXPECT_FALSE(last.play(path("missing.mp3"), 1, 11));
  EXPECT_EQ(finishes_.load(), 1);
}

TEST_F(SoundPlayers, DecodingPlayerRefusesWhatItCannotOpen) {
  std::vector<std::uint8_t> garbage(4000, 0x5A);
  ASSERT_EQ(::mkfifo(path("pipe.mp3").c_str(), 0600), 0);  // no writer ever comes
  MediaFoundationPlayer decoding(recordingFactory(record_));
  for (const std::string& p :
       {file("noise.ogg", garbage), path("missing.flac"), tmp_.path().toStdString(), path("pipe.mp3")}) {
    SCOPED_TRACE(p);
    LogTail log;
    // Refused without hanging: the FIFO's open would block for good (and the test would
    // end at its time limit).
    EXPECT_FALSE(decoding.play(p, 1, 1));
    EXPECT_TRUE(log.contains("[MF] precheck SourceReader FAILED hr=0x"));
  }
}

}  // namespace

// The screenshot channel over a fake screen, the save-image channel over a fake dialog,
// and the save-as of annotated screenshots: names, proposals, the remembered folder
// and writes that either land whole or not at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "common/channels/save_image.h"
#include "common/channels/screenshot.h"
#include "host/capture/capture_save_as.h"
#include "host/channels/save_image_channel.h"
#include "host/channels/screenshot_channel.h"
#include "support/file_modes.h"
#include "support/recording_result.h"

using namespace host;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

using testutil::Answer;
using testutil::RecordingResult;

// Runs one call to its end: the recording result writes into the local Answer through a raw
// pointer, so the service has to answer before HandleMethodCall returns. A handler that answered
// later would write to a variable that is gone.
template <typename Service>
Answer call(Service& s, const std::string& method, EncodableValue args = {}) {
  Answer a;
  s.HandleMethodCall(engine::MethodCall{method, std::move(args)}, std::make_unique<RecordingResult>(&a));
  return a;
}

EncodableMap map(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
  EncodableMap m;
  for (const auto& [k, v] : items) m.emplace(EncodableValue(k), v);
  return m;
}

// The key must be present and hold a string. Neither is checked here, so a test asserts that the
// call succeeded before it reads the answer's map.
std::string str(const EncodableMap& m, const char* key) { return *m.at(EncodableValue(key)).getIf<std::string>(); }

// A 64x40 screen: pixel (x, y) = B x*4, G y*6, R 90.
class PatternGrabber : public platform::ScreenGrabber {
 public:
  // Right and bottom are exclusive, so {100, 0, 164, 40} gives 64x40. The pattern counts from the
  // rectangle's own corner, not from the screen's origin: the pixel at screen x 100 has x 0.
  platform::GrabbedBlock grab(platform::PixelRect r) override {
    // An empty block stands for a failed grab, which the service reports as "BitBlt failed".
    if (fail) return {};
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The fourth byte of each pixel stays 0. The opaque pixel expected in the saved image
    // therefore has to come from the service, not from the grabbed data.
    data.assign(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &data[(size_t(y) * w + x) * 4];
        // At 64x40 the largest values are 63 * 4 = 252 and 39 * 6 = 234, so neither colour wraps
        // in its byte. A larger screen would make the pattern repeat.
        p[0] = uint8_t(x * 4);
        p[1] = uint8_t(y * 6);
        p[2] = 90;
      }
    // The block only points into data, with a row step of w * 4 bytes (256 for 64 pixels). It is
    // valid until the next grab refills the vector.
    return {data.data(), w * 4};
  }
  // A member and not a local, because the returned block points into it after grab() has ended.
  std::vector<uint8_t> data;
  bool fail = false;
};

// The service's callbacks capture this, so a fixture must stay where it was built and not be
// copied or moved. The service is declared last: the members its callbacks use are made before it
// and destroyed after it.
struct ScreenshotFixture {
  PatternGrabber grabber;
  // Filled before clipboardOk is looked at, so refused copies are counted here too.
  std::vector<std::vector<uint8_t>> copied;
  struct Pin {
    size_t bytes;
    int w, h;
  };
  std::vector<Pin> pins;
  bool clipboardOk = true;
  // The clock stands still at 5000, which puts every capture of a fixture in the same millisecond.
  // The screen starts at x 100, so its width is 164 - 100 = 64.
  ScreenshotService service{ScreenshotService::Deps{
      [this] { return &grabber; }, [] { return platform::PixelRect{100, 0, 164, 40}; }, [] { return int64_t(5000); },
      [this](const std::vector<uint8_t>& png) {
        copied.push_back(png);
        return clipboardOk;
      },
      [this](const std::vector<uint8_t>& png, int w, int h) { pins.push_back({png.size(), w, h}); }}};
};

}  // namespace

// With the clock fixed, the time in the names is the same for both captures, so something else in
// the name has to tell them apart, for the full image and the thumbnail alike.
TEST(ScreenshotChannel, CapturesInTheSameMillisecondGetDistinctNamesAndAHalfSizeThumbnail) {
  QTemporaryDir tmp;
  ScreenshotFixture f;
  const QString dir = tmp.path() + "/shots";  // made one level deep
  const Answer a = call(f.service, "captureScreen", EncodableValue(map({{"dir", EncodableValue(dir.toStdString())}})));
  const Answer b = call(f.service, "captureScreen", EncodableValue(map({{"dir", EncodableValue(dir.toStdString())}})));
  // These have to be fatal: the lines below dereference the answers' maps, which an error answer
  // need not carry.
  ASSERT_EQ(a.kind, Answer::Success) << a.code << " " << a.message;
  ASSERT_EQ(b.kind, Answer::Success);
  const EncodableMap& ma = *a.value.getIf<EncodableMap>();
  const EncodableMap& mb = *b.value.getIf<EncodableMap>();
  EXPECT_NE(str(ma, "fullPath"), str(mb, "fullPath"));
  EXPECT_NE(str(ma, "thumbPath"), str(mb, "thumbPath"));
  // "full-5000-" is exactly ten characters: the prefix and the clock's time. What follows it makes
  // the name unique and is left open here.
  EXPECT_EQ(QFileInfo(QString::fromStdString(str(ma, "fullPath"))).fileName().left(10), "full-5000-");
  EXPECT_EQ(ma.at(EncodableValue("width")), EncodableValue(int32_t(64)));
  EXPECT_EQ(ma.at(EncodableValue("height")), EncodableValue(int32_t(40)));

  // Both images are loaded back from disk, so the answered paths must name finished files that
  // decode, not just plausible strings.
  const QImage full(QString::fromStdString(str(ma, "fullPath")));
  const QImage thumb(QString::fromStdString(str(ma, "thumbPath")));
  ASSERT_EQ(full.size(), QSize(64, 40));
  EXPECT_EQ(thumb.size(), QSize(32, 20));
  // For x 10 and y 7 the grabber gives B 10 * 4 = 40, G 7 * 6 = 42 and R 90. qRgb takes red first
  // and sets alpha to 255, so swapped channels or the grabber's zero alpha would both fail here.
  EXPECT_EQ(full.pixel(10, 7), qRgb(90, 42, 40));  // the screen's B,G,R bytes, opaque
}

TEST(ScreenshotChannel, FailedCapturesAnswerTheirErrorAndLeaveNothingOnDisk) {
  QTemporaryDir tmp;
  // A plain file where a folder is needed makes "/file/sub" impossible to create even for root,
  // which a folder without write permission would not.
  QFile blocker(tmp.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  struct Case {
    const char* name;
    EncodableValue args;
    bool grabFails;
    const char* message;
  } cases[] = {
      {"no dir", EncodableValue(), false, "write failed"},
      {"relative dir", EncodableValue(map({{"dir", EncodableValue("shots")}})), false, "write failed"},
      {"folder under a file", EncodableValue(map({{"dir", EncodableValue((tmp.path() + "/file/sub").toStdString())}})),
       false, "write failed"},
      {"grab fails", EncodableValue(map({{"dir", EncodableValue(tmp.path().toStdString())}})), true, "BitBlt failed"},
  };
  for (const Case& c : cases) {
    // A new fixture for each row keeps the fail flag of one case out of the next.
    ScreenshotFixture f;
    f.grabber.fail = c.grabFails;
    const Answer a = call(f.service, "captureScreen", c.args);
    EXPECT_EQ(a.kind, Answer::Error) << c.name;
    EXPECT_EQ(a.code, "capture_failed") << c.name;
    EXPECT_EQ(a.message, c.message) << c.name;
  }
  // The failing grab is aimed at tmp itself, so a file begun before the grab failed would show up
  // beside the blocker.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"file"});
  // A relative folder, had it been accepted, would have been made under the working directory.
  EXPECT_FALSE(QFileInfo::exists("shots"));
}

TEST(ScreenshotChannel, ClipboardAndPinMethodsCheckTheirArguments) {
  ScreenshotFixture f;
  const std::vector<uint8_t> png{1, 2, 3};
  EXPECT_EQ(call(f.service, "isAccessAllowed").value, EncodableValue(true));
  EXPECT_EQ(call(f.service, "requestAccess").value, EncodableValue(true));
  EXPECT_EQ(call(f.service, "copyPng", EncodableValue(png)).value, EncodableValue(true));
  // A clipboard that refuses is a normal answer of false; only a badly formed argument is an
  // error.
  f.clipboardOk = false;
  EXPECT_EQ(call(f.service, "copyPng", EncodableValue(png)).value, EncodableValue(false));
  // copyPng takes the bytes themselves as its argument while pastePng takes a map with "bytes".
  // Each is given the other's form here and has to refuse it.
  const Answer bad = call(f.service, "copyPng", EncodableValue(map({{"bytes", EncodableValue(png)}})));
  EXPECT_EQ(bad.code, "bad_args");
  EXPECT_EQ(bad.message, "png bytes required");
  // Two, since both well-formed copies reached the clipboard callback, including the one it
  // refused, and the bad call did not.
  EXPECT_EQ(f.copied.size(), 2u);

  EXPECT_EQ(call(f.service, "pastePng", EncodableValue(png)).code, "bad_args");
  EXPECT_EQ(call(f.service, "pastePng", EncodableValue(map({{"bytes", EncodableValue(std::vector<uint8_t>{})}}))).code,
            "bad_args");
  // The width is sent as 0 and the height is left out. Both reach the pin callback as 0, so an
  // absent size is no error, unlike absent or empty bytes.
  const Answer paste = call(f.service, "pastePng",
                            EncodableValue(map({{"bytes", EncodableValue(png)}, {"w", EncodableValue(int64_t(0))}})));
  EXPECT_EQ(paste.value, EncodableValue(true));
  ASSERT_EQ(f.pins.size(), 1u);
  EXPECT_EQ(f.pins[0].w, 0);
  EXPECT_EQ(f.pins[0].h, 0);

  f.clipboardOk = true;
  EXPECT_EQ(call(f.service, "copyPngToClipboard", EncodableValue(map({{"pngBase64", EncodableValue("AQID")}}))).value,
            EncodableValue(true));
  EXPECT_EQ(f.copied.back(), png);
  // An absent "pngBase64" answers false, where copyPng would answer bad_args.
  EXPECT_EQ(call(f.service, "copyPngToClipboard", EncodableValue(map({}))).value, EncodableValue(false));
  EXPECT_EQ(f.copied.size(), 3u);  // nothing decoded, nothing copied
  EXPECT_EQ(call(f.service, "other").kind, Answer::NotImplemented);
}

TEST(ScreenshotChannel, Base64SkipsCharactersOutsideItsAlphabet) {
  const std::string plain = "iVBORw0KGgoAAAANSUhEUg==";
  const std::vector<uint8_t> expected = Base64Decode(plain);
  // 22 digits carry 22 * 6 = 132 bits: 16 whole bytes, with 4 bits left over that are dropped.
  ASSERT_EQ(expected.size(), 16u);
  EXPECT_EQ(expected[1], 'P');
  EXPECT_EQ(Base64Decode("iVBORw0K\r\nGgoAAAAN\nSUhEUg==\n"), expected);
  EXPECT_EQ(Base64Decode("QQ"), (std::vector<uint8_t>{'A'}));  // 12 bits: one byte, the rest dropped
  // An '=' does not end the decoding but is skipped like other foreign characters. A decoder that
  // stopped at the first one would have 6 bits, not enough for a byte.
  EXPECT_EQ(Base64Decode("Q=Q=Q=Q="), Base64Decode("QQQQ"));
  EXPECT_TRUE(Base64Decode("").empty());
}

namespace {

// n counts pieces, not bytes: a piece may be a character of several UTF-8 bytes, which the
// std::string fill constructor cannot repeat.
std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

TEST(SaveImageChannel, AsksTheDialogWithTheSuggestedNameAndAnswersTextAlways) {
  QString suggested;
  QString chosen = "/home/u/图片.png";
  // The fake dialog captures both strings by reference, so the test can read the last proposal and
  // change the next choice without making a new service.
  SaveImageService service(nullptr, [&](QWidget*, const QString& name) {
    suggested = name;
    return chosen;
  });
  // An absent name, or one that is not text, becomes "image.png". The cut ignores the extension:
  // 300 characters plus ".png" lose the ".png". The emoji takes two UTF-16 units, so after 258
  // letters it would end at 260 and is dropped, while after 257 it ends at exactly 259 and stays.
  struct Case {
    EncodableValue args;
    QString suggested;
  } cases[] = {
      {EncodableValue(), "image.png"},
      {EncodableValue(map({{"suggestedName", EncodableValue(int32_t(3))}})), "image.png"},
      {EncodableValue(map({{"suggestedName", EncodableValue("附件.pdf")}})), "附件.pdf"},
      // Cut to 259 UTF-16 units (characters, not UTF-8 bytes); a character that does
      // not fit whole is left out.
      {EncodableValue(map({{"suggestedName", EncodableValue(std::string(300, 'a'))}})), QString(259, 'a')},
      {EncodableValue(map({{"suggestedName", EncodableValue(std::string(259, 'a'))}})), QString(259, 'a')},
      {EncodableValue(map({{"suggestedName", EncodableValue(repeat("图", 300) + ".png")}})),
       QString::fromStdString(repeat("图", 259))},
      {EncodableValue(map({{"suggestedName", EncodableValue(std::string(258, 'a') + "😀.png")}})),
       QString(258, 'a')},
      {EncodableValue(map({{"suggestedName", EncodableValue(std::string(257, 'a') + "😀.png")}})),
       QString(257, 'a') + QString::fromUtf8("😀")},
  };
  for (const Case& c : cases) {
    const Answer a = call(service, "pickSavePath", c.args);
    EXPECT_EQ(suggested, c.suggested) << suggested.size();
    EXPECT_EQ(a.value, EncodableValue("/home/u/图片.png"));
  }
  // An empty path from the dialog means the user cancelled.
  chosen.clear();
  EXPECT_EQ(call(service, "pickSavePath").value, EncodableValue(std::string()));  // cancelled: text, not null
  EXPECT_EQ(call(service, "other").kind, Answer::NotImplemented);
}

TEST(CaptureSaveAs, ProposalsStartInPicturesAndThenInTheLastFolder) {
  QTemporaryDir tmp;
  // The "data" folder does not exist yet. The first proposals therefore run with nothing
  // remembered, and writeLastSaveDir has to make the folder itself.
  const QString lastFile = tmp.path() + "/data/annotate_last_dir.txt";
  const QString pictures = tmp.path() + "/Pictures";
  const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
  EXPECT_EQ(capture::proposedSaveName(t), "Vorlenta_2026-03-04_05-06-07.png");
  EXPECT_EQ(capture::proposeSavePath(lastFile, pictures, t), pictures + "/Vorlenta_2026-03-04_05-06-07.png");
  // Without a Pictures folder the proposal is the bare name; a leading slash would point it at the
  // root folder.
  EXPECT_EQ(capture::proposeSavePath(lastFile, "", t), "Vorlenta_2026-03-04_05-06-07.png");

  const QString chosen = tmp.path() + "/out";
  // The folder has to be real, because a remembered folder is proposed only while it exists.
  ASSERT_TRUE(QDir().mkpath(chosen));
  capture::writeLastSaveDir(lastFile, chosen);
  QFile f(lastFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), chosen.toUtf8());  // no line end
  EXPECT_EQ(capture::proposeSavePath(lastFile, pictures, t), chosen + "/Vorlenta_2026-03-04_05-06-07.png");
  // The root already ends in a slash, so simply joining with "/" would give two.
  capture::writeLastSaveDir(lastFile, "/");
  EXPECT_EQ(capture::proposeSavePath(lastFile, pictures, t), "/Vorlenta_2026-03-04_05-06-07.png");

  // A folder that went away, and a line end written by something else: Pictures.
  capture::writeLastSaveDir(lastFile, tmp.path() + "/gone");
  EXPECT_EQ(capture::proposeSavePath(lastFile, pictures, t), pictures + "/Vorlenta_2026-03-04_05-06-07.png");
  capture::writeLastSaveDir(lastFile, chosen + "\n");
  // The text is read back untrimmed. With its line end it names a folder that does not exist,
  // which is why the proposal falls back to Pictures.
  EXPECT_EQ(capture::readLastSaveDir(lastFile), chosen + "\n");
  EXPECT_EQ(capture::proposeSavePath(lastFile, pictures, t), pictures + "/Vorlenta_2026-03-04_05-06-07.png");
}

TEST(CaptureSaveAs, OnlyAWholeWrittenFileAnswersTrue) {
  QTemporaryDir tmp;
  const QString lastFile = tmp.path() + "/annotate_last_dir.txt";
  // Nine bytes: the escape is one, since 'P' is no hex digit and ends it, and "PNG fake" is eight.
  const QByteArray png("\x89PNG fake", 9);
  QString target;
  int dialogs = 0;
  // target and dialogs are captured by reference, so this one environment serves every save below,
  // each with the target set just before it.
  capture::SaveAsEnv env{lastFile, tmp.path(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)),
                         [&](QWidget*, const QString& initial) {
                           ++dialogs;
                           EXPECT_TRUE(initial.endsWith("Vorlenta_2026-01-02_03-04-05.png"));
                           return target;
                         }};
  // An empty picture is refused before the dialog opens, so the user is not asked for a name that
  // would go unused.
  EXPECT_FALSE(capture::saveCaptureAs(QByteArray(), nullptr, env));
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(capture::saveCaptureAs(png, nullptr, env));  // cancelled

  // Refused writes: a device, a folder that does not exist, a folder as the target.
  for (const QString& bad : {QString("/dev/full"), tmp.path() + "/missing/x.png", tmp.path()}) {
    target = bad;
    EXPECT_FALSE(capture::saveCaptureAs(png, nullptr, env)) << bad.toStdString();
  }
  // The device must still be a character device. A save that renamed a temporary file over its
  // target could, when run as root, have replaced it with a plain file.
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_FALSE(QFileInfo::exists(lastFile));  // nothing remembered
  // An empty folder also shows that the refused saves left no temporary file and did not create
  // the absent folder.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});

  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/saved"));
  target = tmp.path() + "/saved/shot.png";
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The old file is far longer than the nine new bytes, so a write without replacing or truncating
  // would leave a tail of 'x'.
  old.write(QByteArray(1000, 'x'));  // replaced whole, not overwritten in part
  old.close();
  EXPECT_TRUE(capture::saveCaptureAs(png, nullptr, env));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), png);
  EXPECT_EQ(capture::readLastSaveDir(lastFile), tmp.path() + "/saved");
  EXPECT_EQ(QDir(tmp.path() + "/saved").entryList(QDir::Files), QStringList{"shot.png"});
}

// What the host log says of each way a save ends.
TEST(CaptureSaveAs, EachOutcomeLogsItsLine) {
  QTemporaryDir tmp;
  QTemporaryDir logs;
  // The log's place follows this variable, so it is redirected before the first save. qgetenv
  // gives a null array for an unset variable and an empty one for a variable set to nothing, which
  // the restore at the end relies on.
  const QByteArray previousLocal = qgetenv("LOCALAPPDATA");
  qputenv("LOCALAPPDATA", logs.path().toUtf8());
  const QString logPath = logs.path() + "/vorlenta/native_debug.log";
  // Opens the log anew each time to see what the latest save added. With no log it returns an
  // empty string, which fails the comparison instead of stopping the test.
  auto lastLogLine = [&] {
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
  };
  const QByteArray png("\x89PNG fake", 9);
  QString target;
  capture::SaveAsEnv env{tmp.path() + "/annotate_last_dir.txt", tmp.path(), QDateTime::currentDateTime(),
                         [&](QWidget*, const QString&) { return target; }};
  // Lines are compared by their end, so whatever the log puts in front of the message does not
  // matter.
  const struct {
    const char* what;
    QString target;
    bool answer;
    const char* line;
  } cases[] = {
      {"cancelled", QString(), false, "[ANNOTATE] save-as cancelled by user"},
      {"a device", QStringLiteral("/dev/full"), false, "[ANNOTATE] save-as open failed"},
      {"a missing folder", tmp.path() + "/missing/x.png", false, "[ANNOTATE] save-as open failed"},
      {"a folder as the target", tmp.path(), false, "[ANNOTATE] save-as open failed"},
      {"written", tmp.path() + "/shot.png", true, "[ANNOTATE] saved(另存为) 9 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    target = c.target;
    EXPECT_EQ(capture::saveCaptureAs(png, nullptr, env), c.answer);
    EXPECT_TRUE(lastLogLine().endsWith(QString::fromUtf8(c.line))) << lastLogLine().toStdString();
  }
  // The checks above are all EXPECT: a failing ASSERT would return early and leave later tests
  // with the redirected variable.
  if (previousLocal.isNull())
    qunsetenv("LOCALAPPDATA");
  else
    qputenv("LOCALAPPDATA", previousLocal);
}

// In a sticky folder everyone may write to (as /tmp), a name that another user placed
// there as a link is refused and the user told so: nothing is written where it points,
// also not for a dangling link, and the folder is not remembered. The user's own link
// there is still written through and stays a link; a replaced file keeps its mode and a
// new one gets the usual mode.
TEST(CaptureSaveAs, AnotherUsersLinkInASharedFolderIsRefusedAndTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  QTemporaryDir tmp;
  const QString shared = tmp.path() + "/shared", home = tmp.path() + "/home";
  ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(home));
  // 01777 is the sticky bit plus full access for everyone. It is set by chmod because the mode
  // mkpath gives depends on the umask.
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  // An ASSERT in here leaves only the lambda, not the test. The mode is set explicitly so that it
  // does not depend on the umask.
  auto plant = [](const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  };
  plant(home + "/bashrc", "precious", 0644);
  // 0600 differs from the 0640 a new file gets below, so a replaced file that lost its mode can be
  // told from one that kept it.
  plant(home + "/mine.png", "old", 0600);
  const uid_t self = ::geteuid();
  ASSERT_TRUE(testutil::makeLinkOwnedBy(home + "/bashrc", shared + "/theirs.png", testutil::kOtherUser));
  // planted.png is not created, so this link dangles; a save that followed it would make the file
  // in home.
  ASSERT_TRUE(testutil::makeLinkOwnedBy(home + "/planted.png", shared + "/dangling.png", testutil::kOtherUser));
  ASSERT_TRUE(testutil::makeLinkOwnedBy(home + "/mine.png", shared + "/mine.png", self));
  const QByteArray png("\x89PNG fake", 9);
  const struct {
    const char* what;
    QString chosen;
    bool saved;
    QString file;      // where the picture lands, or the file that must stay as it was
    QByteArray after;  // that file's content afterwards; empty: no such file
    int mode;
  } cases[] = {
      {"another user's link", shared + "/theirs.png", false, home + "/bashrc", "precious", 0644},
      {"another user's dangling link", shared + "/dangling.png", false, home + "/planted.png", {}, -1},
      {"the user's own link", shared + "/mine.png", true, home + "/mine.png", png, 0600},
      {"a new name", shared + "/new.png", true, shared + "/new.png", png, 0640},
  };
  // Set after the files are planted. A new file then gets 0666 & ~027 = 0640, the mode the "new
  // name" row expects.
  testutil::ScopedUmask mask(027);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString lastFile = tmp.path() + "/annotate_last_dir.txt";
    // Each row starts with nothing remembered, otherwise a folder left by an earlier row could
    // pass for this row's result.
    QFile::remove(lastFile);
    QStringList notices;
    capture::SaveAsEnv env{lastFile, tmp.path(), QDateTime::currentDateTime(),
                           [&](QWidget*, const QString&) { return c.chosen; },
                           [&](QWidget*, const QString& text) { notices << text; }};
    EXPECT_EQ(capture::saveCaptureAs(png, nullptr, env), c.saved);
    if (c.saved) {
      EXPECT_EQ(notices, QStringList());
      // The folder remembered is the one the user chose, also when the link led the picture into
      // home.
      EXPECT_EQ(capture::readLastSaveDir(lastFile), shared);
    } else {
      // Fatal because notices[0] is read next. The user gets one notice, naming the chosen path
      // and saying that another user is involved.
      ASSERT_EQ(notices.size(), 1);
      EXPECT_TRUE(notices[0].contains(c.chosen)) << notices[0].toStdString();
      EXPECT_TRUE(notices[0].contains(QStringLiteral("其他用户"))) << notices[0].toStdString();
      EXPECT_FALSE(QFileInfo::exists(lastFile));
    }
    QFile f(c.file);
    // A file that cannot be opened counts as empty, which matches the row whose file must not
    // exist.
    EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), c.after);
    EXPECT_EQ(testutil::modeOf(c.file), c.mode);
  }
  for (const char* link : {"theirs.png", "dangling.png", "mine.png"})
    EXPECT_TRUE(QFileInfo(shared + "/" + link).isSymLink()) << link;
  // Hidden and System widen the listing to dot files and broken links, so a leftover temporary
  // file is found under such a name too.
  for (const QString& folder : {shared, home})
    EXPECT_EQ(QDir(folder).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// A save onto a link keeps the link and writes the file it points to (also one not
// made yet); the longest names the file system takes are saved; the folder remembered
// is the one chosen.
TEST(CaptureSaveAs, WritesThroughLinksAndTakesTheLongestNames) {
  QTemporaryDir tmp;
  const QString out = tmp.path() + "/out", elsewhere = tmp.path() + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(elsewhere));
  QFile old(elsewhere + "/real.png");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
  old.close();
  ASSERT_TRUE(QFile::link(elsewhere + "/real.png", out + "/link.png"));
  // A relative link is resolved from the folder that holds it, so this one means
  // out/../elsewhere/later.png whatever the working directory is.
  ASSERT_TRUE(QFile::link("../elsewhere/later.png", out + "/dangling.png"));
  const QByteArray png("\x89PNG fake", 9);
  // 235 + 4 = 239 and 251 + 4 = 255 bytes. 255 is the usual limit for one name on Linux file
  // systems, so a temporary name made by adding to the full name would not fit there.
  const struct {
    const char* what;
    QString chosen;
    QString lands;
  } cases[] = {
      {"a link to a file in another folder", out + "/link.png", elsewhere + "/real.png"},
      {"a link to a file not made yet", out + "/dangling.png", elsewhere + "/later.png"},
      {"239 bytes", out + "/" + QString(235, 'a') + ".png", out + "/" + QString(235, 'a') + ".png"},
      {"255 bytes", out + "/" + QString(251, 'b') + ".png", out + "/" + QString(251, 'b') + ".png"},
      {"255 bytes of CJK characters", out + "/" + QString(83, QChar(0x56fe)) + "png", out + "/" + QString(83, QChar(0x56fe)) + "png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed for each row, so the folder read back below was written by this save.
    QFile::remove(tmp.path() + "/annotate_last_dir.txt");
    capture::SaveAsEnv env{tmp.path() + "/annotate_last_dir.txt", tmp.path(), QDateTime::currentDateTime(),
                           [&](QWidget*, const QString&) { return c.chosen; }};
    ASSERT_TRUE(capture::saveCaptureAs(png, nullptr, env));
    QFile saved(c.lands);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), png);
    EXPECT_EQ(capture::readLastSaveDir(tmp.path() + "/annotate_last_dir.txt"), out);
  }
  // Renaming a finished file over the chosen path would have turned the link into a plain file;
  // the rename has to happen at the link's target.
  EXPECT_TRUE(QFileInfo(out + "/link.png").isSymLink());
  EXPECT_TRUE(QFileInfo(out + "/dangling.png").isSymLink());
  // Both folders are searched, because a save through a link may put its temporary file beside the
  // target and not beside the link.
  for (const QString& folder : {out, elsewhere})
    EXPECT_EQ(QDir(folder).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// The app's clipboard client: what `readImagePng` makes of each host answer (the PNG
// bytes only for base64 text that decodes; none for false, other types, bad base64, an
// error or a missing handler), and none once the engine's side is gone.

#include "app/core/clipboard/clipboard_client.h"

#include <gtest/gtest.h>

#include <QImage>

#include "app/alarm/alarm_test_support.h"
#include "fake_clipboard_host.h"
#include "support/png_bytes.h"

namespace {

using app::clipboard::ClipboardClient;
using Mode = FakeClipboardHost::Mode;

QByteArray redPng() {
  QImage red(6, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  return toPngBytes(red);
}

std::optional<QByteArray> read(ClipboardClient& client) { return alarm_test::await(client.readImagePng()); }

TEST(ClipboardClientTest, ReadImagePngDecodesOnlyBase64TextAndFailsSoft) {
  const QByteArray png = redPng();
  struct Case {
    const char* name;
    Mode mode;
    engine::EncodableValue answer;
    std::optional<QByteArray> expected;
  };
  const Case cases[] = {
      {"base64 PNG", Mode::answer, engine::EncodableValue(png.toBase64().toStdString()), png},
      {"false: no picture", Mode::answer, engine::EncodableValue(false), std::nullopt},
      {"empty text", Mode::answer, engine::EncodableValue(std::string()), std::nullopt},
      {"not base64", Mode::answer, engine::EncodableValue("iVBO*R&%"), std::nullopt},
      {"raw bytes instead of text", Mode::answer, engine::EncodableValue(std::vector<uint8_t>(png.begin(), png.end())),
       std::nullopt},
      {"null", Mode::answer, engine::EncodableValue(), std::nullopt},
      {"host error", Mode::error, engine::EncodableValue(), std::nullopt},
      {"no handler", Mode::notImplemented, engine::EncodableValue(), std::nullopt},
  };
  engine::MessengerLink link;
  FakeClipboardHost host(link.hostSide());
  ClipboardClient client(link.engineSide());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.mode = c.mode;
    host.answer = c.answer;
    host.calls.clear();
    EXPECT_EQ(read(client), c.expected);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("readImagePng")});
  }
}

TEST(ClipboardClientTest, AnEngineGoneGivesNone) {
  engine::MessengerLink link;
  FakeClipboardHost host(link.hostSide());
  host.answer = engine::EncodableValue(redPng().toBase64().toStdString());

  // The engine's side closes under the pending call: its answer can no longer arrive.
  ClipboardClient client(link.engineSide());
  QFuture<std::optional<QByteArray>> pending = client.readImagePng();
  link.closeEngineSide();
  ASSERT_TRUE(testutil::waitUntil([&] { return pending.isFinished(); }));
  EXPECT_EQ(pending.result(), std::nullopt);
}

}  // namespace

// Screenshot benchmarks, offscreen:
// - FrameIntake: a 7680x2160 BGRA frame (66 MB) wrapped as an image (target <= 5 ms).
// - MosaicBuild: a 3840x2160 region at cell 10 (256x216 cells) (target <= 2 ms).
// - PageRepaint: one frame of the 4K annotate page with 200 committed elements while a
//   pen stroke grows by one point per frame (target <= 8 ms).
// - OverlayHover: one hover move over 300 window rectangles at 3840x2160, handling and
//   painting the changed area (target <= 8 ms).
// - ExportRender / ExportEncode: the 4K selection with 50 elements rendered, then encoded
//   as PNG (targets <= 30 ms and <= 250 ms); ExportEncodeText encodes a screen of text.
#include <benchmark/benchmark.h>

#include "app/modules/screenshot/model/frame_image.h"
#include "app/modules/screenshot/model/mosaic_builder.h"
#include "app/modules/screenshot/model/page_render.h"
#include "app/modules/screenshot/ui/annotate_page.h"
#include "app/modules/screenshot/ui/capture_overlay.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <random>

using namespace app::screenshot;

namespace {

QImage screenImage(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i)
    p.fillRect(QRect(rng() % w, rng() % h, 50 + rng() % 600, 40 + rng() % 400), QColor::fromRgb(rng() | 0xFF000000));
  return img;
}

// A screen of text: lines of small text in a few colours over white, with a grey side
// panel and a colour gradient (photo-like) block. Harder to compress than flat boxes.
QImage textScreen(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(QRect(0, 0, 360, h), QColor(0xF2, 0xF3, 0xF5));
  QLinearGradient g(QPointF(w - 1200, 200), QPointF(w - 200, 1000));
  g.setColorAt(0, QColor(0x20, 0x60, 0xC0));
  g.setColorAt(1, QColor(0xF0, 0xA0, 0x30));
  p.fillRect(QRect(w - 1200, 200, 1000, 800), g);
  QFont f = p.font();
  f.setPixelSize(15);
  p.setFont(f);
  const QColor colors[] = {Qt::black, QColor(0x3B, 0x6E, 0xE8), QColor(0x55, 0x55, 0x55), QColor(0xC0, 0x30, 0x30)};
  const QString words = QStringLiteral("void paintEvent(QPaintEvent*) override { return 42; } 截图 快捷键 ");
  for (int y = 20, i = 0; y < h; y += 22, ++i) {
    p.setPen(colors[i % 4]);
    p.drawText(380, y, words.repeated(1 + i % 4));
  }
  return img;
}

AnnList mixedElements(int n, QSizeF area) {
  AnnList list;
  std::mt19937 rng(3);
  auto pt = [&] { return QPointF(rng() % int(area.width()), rng() % int(area.height())); };
  for (int i = 0; i < n; ++i) {
    switch (i % 5) {
      case 0: {
        auto s = std::make_shared<ShapeAnn>();
        s->rect = QRectF(pt(), QSizeF(200, 120));
        s->oval = i % 2;
        list.push_back(s);
        break;
      }
      case 1: {
        auto a = std::make_shared<ArrowAnn>();
        a->start = pt();
        a->end = pt();
        list.push_back(a);
        break;
      }
      case 2: {
        auto pen = std::make_shared<PenAnn>();
        QPointF q = pt();
        for (int k = 0; k < 60; ++k) pen->points.push_back(q + QPointF(k * 4, 20 * std::sin(k / 5.0)));
        pen->isMarker = i % 3 == 0;
        list.push_back(pen);
        break;
      }
      case 3: {
        auto t = std::make_shared<TextAnn>();
        t->text = QStringLiteral("Note 批注 %1").arg(i);
        t->position = pt();
        t->fontSize = 24;
        list.push_back(t);
        break;
      }
      case 4: {
        auto m = std::make_shared<MosaicAnn>();
        m->rect = QRectF(pt(), QSizeF(160, 100));
        m->image = QImage(16, 10, QImage::Format_ARGB32_Premultiplied);
        m->image.fill(Qt::gray);
        list.push_back(m);
        break;
      }
    }
  }
  return list;
}

void FrameIntake(benchmark::State& state) {
  const qint64 w = 7680, h = 2160;
  // What the channel decoded; each run moves it into the image and takes it back.
  std::vector<uint8_t> bytes(std::size_t(w * h * 4), 0xFF);
  const uint8_t* data = bytes.data();
  for (auto _ : state) {
    auto image = wrapFrame(std::move(bytes), w, h);
    if (!image || image->constBits() != data) state.SkipWithError("frame copied or refused");
    benchmark::DoNotOptimize(image->constBits());
    state.PauseTiming();
    image.reset();
    bytes.assign(std::size_t(w * h * 4), 0xFF);  // the keeper freed the frame
    data = bytes.data();
    state.ResumeTiming();
  }
}
BENCHMARK(FrameIntake)->Unit(benchmark::kMillisecond)->Iterations(20);

void MosaicBuild(benchmark::State& state) {
  const QImage src = screenImage(3840, 2160);
  for (auto _ : state) benchmark::DoNotOptimize(buildMosaicImage(src, QRectF(0, 0, 3840, 2160), 10));
}
BENCHMARK(MosaicBuild)->Unit(benchmark::kMillisecond)->Iterations(200);

void PageRepaint(benchmark::State& state) {
  const QImage src = screenImage(3840, 2160);
  AnnotatePage page({src, QRectF(0, 0, 3840, 2160), false, 1, 14, {}}, {});
  page.resize(3840, 2160);
  for (const AnnPtr& e : mixedElements(200, QSizeF(3700, 2000))) page.engine().addElement(e);
  page.pickTool(AnnotationTool::pen);
  QImage target(3840, 2160, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&target);
    page.paintCanvas(p);  // builds the cached layers once
  }
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(&page, &press);
  int x = 100;
  for (auto _ : state) {
    x = x >= 3700 ? 100 : x + 3;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 500 + (x % 200)), QPointF(x, 500), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&page, &move);
    QPainter p(&target);
    page.paintCanvas(p);
  }
}
BENCHMARK(PageRepaint)->Unit(benchmark::kMillisecond)->Iterations(300);

void OverlayHover(benchmark::State& state) {
  const QImage src = screenImage(3840, 2160);
  QVector<QRectF> windows;
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) windows.push_back(QRectF(rng() % 3500, rng() % 1900, 100 + rng() % 900, 80 + rng() % 600));
  CaptureOverlay overlay(src, windows, {});
  overlay.resize(3840, 2160);
  QImage target(3840, 2160, QImage::Format_ARGB32_Premultiplied);
  int i = 0;
  for (auto _ : state) {
    const QPointF p((i * 37) % 3840, (i * 23) % 2160);
    ++i;
    const auto before = overlay.hoverRect();
    QMouseEvent move(QEvent::MouseMove, p, p, Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&overlay, &move);
    // what the widget repaints: the old and the new highlight
    QRect dirty;
    for (const auto& r : {before, overlay.hoverRect()})
      if (r) dirty = dirty.united(r->toAlignedRect().adjusted(-4, -4, 140, 32));
    overlay.render(&target, dirty.topLeft(), QRegion(dirty));
  }
}
BENCHMARK(OverlayHover)->Unit(benchmark::kMillisecond)->Iterations(100);

void ExportRender(benchmark::State& state) {
  const QImage src = screenImage(3840, 2160);
  const AnnList list = mixedElements(50, QSizeF(3700, 2000));
  for (auto _ : state) benchmark::DoNotOptimize(renderAnnotated(src, QRectF(0, 0, 3840, 2160), list));
}
BENCHMARK(ExportRender)->Unit(benchmark::kMillisecond)->Iterations(10);

void ExportEncode(benchmark::State& state) {
  const QImage src = screenImage(3840, 2160);
  const QImage rendered = renderAnnotated(src, QRectF(0, 0, 3840, 2160), mixedElements(50, QSizeF(3700, 2000)));
  qint64 bytes = 0;
  for (auto _ : state) bytes = encodePng(rendered, int(state.range(0))).size();
  state.counters["png_MB"] = double(bytes) / 1e6;
}
BENCHMARK(ExportEncode)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same over a screen of text (anti-aliased glyphs: less redundancy than flat boxes).
void ExportEncodeText(benchmark::State& state) {
  const QImage rendered = renderAnnotated(textScreen(3840, 2160), QRectF(0, 0, 3840, 2160),
                                          mixedElements(50, QSizeF(3700, 2000)));
  qint64 bytes = 0;
  for (auto _ : state) bytes = encodePng(rendered, int(state.range(0))).size();
  state.counters["png_MB"] = double(bytes) / 1e6;
}
BENCHMARK(ExportEncodeText)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

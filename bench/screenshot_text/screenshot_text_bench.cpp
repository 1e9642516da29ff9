// Text editing and font menu benchmarks, offscreen:
// - TypeKeystroke: one keystroke at the end of a 200-character CJK line, bold with an
//   outline, on the 4K annotate page: the key handled and the whole frame painted
//   (target <= 2 ms per keystroke). TypeKeystrokeShown: the same on a shown page,
//   where only the editor's area is repainted.
// - TextLayoutOnly / TextPaintOnly: the layout of that line (a new one each time) and
//   the painting of that line (its glyph images made once).
// - FontMenuOpen: the font menu with 800 families built, laid out and painted once
//   (target <= 50 ms).
#include <benchmark/benchmark.h>

#include "app/modules/screenshot/options/option_panels.h"
#include "app/modules/screenshot/ui/annotate_page.h"
#include "app/widgets/popup/popup_panel_frame.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using namespace app::screenshot;

namespace {

void TypeKeystroke(benchmark::State& state) {
  QImage image(3840, 2160, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0xF0, 0xF0, 0xF0));
  AnnotatePage page({image, QRectF(100, 100, 3600, 1900), false, 1, 14, {}}, {});
  page.resize(3840, 2160);
  page.style().textBold = true;
  page.style().textStroke = true;
  page.pickTool(AnnotationTool::text);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 400), QPointF(200, 400), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(&page, &press);
  const QString line = QStringLiteral("截图标注文字排版测试");
  for (int i = 0; i < 20; ++i) page.textEdit().buffer.insert(line);
  QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&frame);
    page.paintCanvas(p);  // the page's cached layers
  }
  int n = 0;
  for (auto _ : state) {
    const QString ch = (n++ % 2) ? QStringLiteral("字") : QString();
    QKeyEvent key(QEvent::KeyPress, ch.isEmpty() ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier, ch);
    QApplication::sendEvent(&page, &key);
    QPainter p(&frame);
    page.paintCanvas(p);
  }
}
BENCHMARK(TypeKeystroke)->Unit(benchmark::kMillisecond);

// The same keystroke on a shown page: the key, then the repaint of what changed.
void TypeKeystrokeShown(benchmark::State& state) {
  QImage image(3840, 2160, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0xF0, 0xF0, 0xF0));
  AnnotatePage page({image, QRectF(100, 100, 3600, 1900), false, 1, 14, {}}, {});
  page.resize(3840, 2160);
  page.show();
  page.style().textBold = true;
  page.style().textStroke = true;
  page.pickTool(AnnotationTool::text);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 400), QPointF(200, 400), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(&page, &press);
  for (int i = 0; i < 20; ++i) page.textEdit().buffer.insert(QStringLiteral("截图标注文字排版测试"));
  page.repaint();
  QApplication::processEvents();
  int n = 0;
  for (auto _ : state) {
    const QString ch = (n++ % 2) ? QStringLiteral("字") : QString();
    QKeyEvent key(QEvent::KeyPress, ch.isEmpty() ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier, ch);
    QApplication::sendEvent(&page, &key);
    QApplication::processEvents();
  }
}
BENCHMARK(TypeKeystrokeShown)->Unit(benchmark::kMillisecond);

// Parts of a keystroke: the layout of the line and the painting of the element.
void TextLayoutOnly(benchmark::State& state) {
  QString text;
  for (int i = 0; i < 20; ++i) text += QStringLiteral("截图标注文字排版测试");
  const TextAnnStyle fill = textAnnTextStyle(true, std::nullopt, false, 18);
  int n = 0;
  for (auto _ : state) {
    // a new last character each time, as when typing: the kept layouts do not answer
    text.back() = QChar(char16_t(0x4E00 + n++ % 2000));
    benchmark::DoNotOptimize(layoutAnnotationText(text, fill));
  }
}
BENCHMARK(TextLayoutOnly)->Unit(benchmark::kMillisecond);

void TextPaintOnly(benchmark::State& state) {
  TextAnn t;
  for (int i = 0; i < 20; ++i) t.text += QStringLiteral("截图标注文字排版测试");
  t.bold = true;
  t.stroke = true;
  t.position = QPointF(100, 100);
  QImage frame(4000, 300, QImage::Format_ARGB32_Premultiplied);
  t.layout();
  for (auto _ : state) {
    QPainter p(&frame);
    paintElement(p, t);
  }
}
BENCHMARK(TextPaintOnly)->Unit(benchmark::kMillisecond);

void FontMenuOpen(benchmark::State& state) {
  QStringList families = QFontDatabase::families();
  QStringList many;
  while (many.size() < 800) many << families.value(many.size() % std::max<qsizetype>(1, families.size()), "Sans");
  for (auto _ : state) {
    auto* panel = new FontListPanel(false, many, std::nullopt, {});
    panel->setFixedHeight(300);
    QWidget* frame = optionFrame(panel, false);
    frame->adjustSize();
    QImage out(frame->size(), QImage::Format_ARGB32_Premultiplied);
    frame->render(&out);
    delete frame;
  }
}
BENCHMARK(FontMenuOpen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

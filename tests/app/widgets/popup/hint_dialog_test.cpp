/*
 * Checks the hint dialog through showHintDialog: the width of its card, what it shows, and the
 * ways in which the future it returns gets finished. The call hands back only that future, so the
 * tests fetch the dialog from the window's children with dialogIn. Events are drained between
 * dialogs, which lets a closed one be deleted before the next opens.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"
#include "app/widgets/toast/hint_dialog.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace app::widgets {
namespace {

// 420 - 80 = 340 stays under the limit, 480 - 80 = 400 just meets it, and 1366 - 80 = 1286 is cut
// to 400. Without a window width the limit itself is used.
TEST(HintDialogWidthFor, WindowWidthLessEightyAtMostFourHundred) {
  EXPECT_EQ(hintDialogWidthFor(420), 340);
  EXPECT_EQ(hintDialogWidthFor(1366), 400);
  EXPECT_EQ(hintDialogWidthFor(480), 400);
  EXPECT_EQ(hintDialogWidthFor(std::nullopt), 400);
}

// The dialog showing in the window (a closed one may still wait for its deletion).
HintDialog* dialogIn(QWidget& window) {
  for (HintDialog* d : window.findChildren<HintDialog*>()) {
    if (d->isVisible()) return d;
  }
  return nullptr;
}

TEST(HintDialog, WidthTitleTextAndButton) {
  const struct { int windowWidth; int cardWidth; Brightness brightness; } cases[] = {
      {420, 340, Brightness::light},
      {1366, 400, Brightness::dark},
  };
  for (const auto& c : cases) {
    QWidget window;
    window.resize(c.windowWidth, 600);
    setThemeBrightness(&window, c.brightness);
    window.show();
    // The message carries markup on purpose: it has to come out letter for letter, tags included,
    // which a label left to detect rich text would not do.
    showHintDialog(&window, QStringLiteral("<b>不是粗体</b>，只是文字。"));
    HintDialog* dialog = dialogIn(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->card()->width(), c.cardWidth);
    EXPECT_EQ(dialog->geometry(), window.rect());
    EXPECT_EQ(dialog->card()->geometry().center().x(), window.rect().center().x());
    ASSERT_EQ(dialog->findChildren<ElidedLabel*>().size(), 1);
    EXPECT_EQ(dialog->findChildren<ElidedLabel*>().first()->text(), QStringLiteral("提示"));
    QLabel* text = dialog->findChild<QLabel*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("<b>不是粗体</b>，只是文字。"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    ASSERT_TRUE(dialog->confirmButton());
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("确定"));
    testutil::drainEvents();
    EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("hint_dialog_%1").arg(c.windowWidth), window).isEmpty());
  }
}

TEST(HintDialog, ClosedByTheButtonOrATapOutsideOrEscape) {
  QWidget window;
  window.resize(800, 600);
  window.show();

  QFuture<void> byButton = showHintDialog(&window, QStringLiteral("a"));
  ASSERT_TRUE(dialogIn(window));
  QTest::mouseClick(dialogIn(window)->confirmButton(), Qt::LeftButton);
  // Checked before any events are drained: the click itself must finish the future and hide the
  // dialog.
  EXPECT_TRUE(byButton.isFinished());
  EXPECT_FALSE(dialogIn(window));
  testutil::drainEvents();

  QFuture<void> inside = showHintDialog(&window, QStringLiteral("b"));
  HintDialog* dialog = dialogIn(window);
  // Both clicks go to the dialog widget rather than to the card, so only the position decides. The
  // card's geometry is in the dialog's coordinates, and (5, 5) lies outside a 400 px card centred
  // in 800 px.
  QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().center());
  EXPECT_FALSE(inside.isFinished());
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(inside.isFinished());
  testutil::drainEvents();

  QFuture<void> byKey = showHintDialog(&window, QStringLiteral("c"));
  QTest::keyClick(dialogIn(window), Qt::Key_Escape);
  EXPECT_TRUE(byKey.isFinished());

  // With no window to show in, the future comes back already finished, so a caller waiting on it
  // is not left hanging.
  QFuture<void> noWindow = showHintDialog(nullptr, QStringLiteral("d"));
  EXPECT_TRUE(noWindow.isFinished());
}

TEST(HintDialog, ClosingTheWindowCompletesTheFuture) {
  auto* window = new QWidget;
  window->resize(800, 600);
  window->show();
  QFuture<void> f = showHintDialog(window, QStringLiteral("a"));
  // The dialog is a descendant of the window and goes with it. No event loop runs before the
  // check, so the future has to be finished during the deletion.
  delete window;
  EXPECT_TRUE(f.isFinished());
}

}  // namespace
}  // namespace app::widgets

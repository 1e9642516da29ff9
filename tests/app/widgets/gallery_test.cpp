// The kit's widgets and dialogs rendered in the light and the dark theme: saved as
// screenshots to look at, and compared with the committed reference images so that a
// change that breaks a layout is caught.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "app/widgets/controls/app_tab.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/rounded_checkbox.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "support/qt_test_util.h"
#include "support/reference_image.h"
#include "support/screenshot.h"

namespace app::widgets {
namespace {

class Gallery : public ::testing::TestWithParam<Brightness> {
 protected:
  // A steady text caret, so that a grab does not depend on the blink phase.
  void SetUp() override { QApplication::setCursorFlashTime(0); }

  // Keeps the two themes' images apart: it ends every screenshot and reference name, as in
  // "controls_dark".
  QString suffix() const { return GetParam() == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"); }
  const AppTheme& theme() const { return AppTheme::of(GetParam()); }

  // A window in the page background colour with the theme's brightness.
  std::unique_ptr<QWidget> window(QSize size) {
    // The caller owns the window and, through Qt's parent links, the widgets created in it. The
    // brightness is set before any child exists, so children are built under the right theme.
    // Filling the background keeps the page colour in the picture.
    auto w = std::make_unique<QWidget>();
    w->resize(size);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, theme().pageBackground);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    setThemeBrightness(w.get(), GetParam());
    return w;
  }

  void check(QWidget& widget, const QString& name) {
    const QString full = name + '_' + suffix();
    // Saved before the comparison, so there is a picture to look at even when the match fails. The
    // mismatch does not end the test, and later pictures are still taken.
    testutil::saveScreenshot(full, widget);
    EXPECT_TRUE(testutil::matchesReference(widget, QStringLiteral("widgets/") + full));
  }
};

TEST_P(Gallery, Controls) {
  auto w = window({360, 150});
  auto* column = new QVBoxLayout(w.get());
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* tab = new AppTab({{"solar", "公历"}, {"lunar", "农历"}, {"none", "不重复"}}, {"solar"}, false, w.get());
  column->addWidget(tab, 0, Qt::AlignLeft);

  auto* glyphs = new QHBoxLayout();
  glyphs->setSpacing(8);
  // These glyphs get no icon of their own, so what is drawn can depend only on the id. The list
  // mixes preset, system and virtual ids to put their looks side by side in one picture.
  for (const char* id : {"preset_work", "preset_family", "preset_study", "preset_sport", "sys_default",
                         "sys_birthday", "sys_shutdown", "sys_exec", "sys_chime", "virtual:recent",
                         "virtual:completed", "virtual:deleted", "virtual:search_results"}) {
    glyphs->addWidget(new CategoryGlyph({std::nullopt, QString::fromLatin1(id), 16, {}, {}, {}}, w.get()));
  }
  glyphs->addStretch(1);
  column->addLayout(glyphs);

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  // This glyph has both an emoji and a preset id that also appears in the row above, which shows
  // what an icon of its own changes. The next one repeats "sys_chime" at 20 instead of 16 and with
  // the accent colour.
  row->addWidget(new CategoryGlyph({QStringLiteral("🎯"), QStringLiteral("preset_work"), 16, {}, {}, {}}, w.get()));
  row->addWidget(new CategoryGlyph({std::nullopt, QStringLiteral("sys_chime"), 20, {}, {}, theme().palette.accent},
                                   w.get()));
  row->addWidget(new RoundedCheckbox(false, theme().palette.textSecondary, 16, w.get()));
  row->addWidget(new RoundedCheckbox(true, theme().palette.accent, 16, w.get()));
  row->addStretch(1);
  column->addLayout(row);
  // The stretches take up the spare room, so the controls keep their natural sizes at the top left
  // and are not spread over the window.
  column->addStretch(1);
  w->show();
  testutil::drainEvents();
  check(*w, QStringLiteral("controls"));
}

// The categories differ in shape: one with an icon and groups nested two deep, one with an icon
// but no groups, and one with neither. A change here alters the dialog's pictures and may shift
// the row numbers that the test clicks.
MoveToInput sampleTree() {
  MoveToInput in;
  in.showUngrouped = true;
  in.itemName = QStringLiteral("季度报告整理");
  in.itemIcon = QStringLiteral("📄");
  in.categories = {
      {QStringLiteral("preset_work"), QStringLiteral("工作"), QStringLiteral("💼"),
       {{QStringLiteral("g1"), QStringLiteral("项目甲"), {{QStringLiteral("g11"), QStringLiteral("周报"), {}}}},
        {QStringLiteral("g2"), QStringLiteral("会议纪要"), {}}}},
      {QStringLiteral("cat_2"), QStringLiteral("旅行"), QStringLiteral("✈️"), {}},
      {QStringLiteral("preset_study"), QStringLiteral("学习"), std::nullopt, {}},
  };
  return in;
}

TEST_P(Gallery, MoveToDialog) {
  auto w = window({520, 720});
  w->show();
  // The call returns a future at once instead of blocking until the dialog closes, which lets the
  // test find the dialog among the window's children and operate it.
  auto future = showMoveToDialog(w.get(), sampleTree());
  auto* dialog = w->findChild<MoveToDialog*>();
  ASSERT_NE(dialog, nullptr);
  // Open the first category and pick a group, as a user would.
  MoveTreeView* tree = dialog->tree();
  testutil::drainEvents();
  QTest::mouseClick(tree, Qt::LeftButton, {}, tree->rowRect(0).center());
  // The rectangle is read only after the first click, because opening a category adds rows and the
  // same index can then mean another row.
  QTest::mouseClick(tree, Qt::LeftButton, {}, tree->rowRect(2).center());
  // The arrow turns to its end before the picture is taken.
  ASSERT_TRUE(testutil::waitUntil([&] {
    // Looks at every animation below the tree and tries again until none is running. A picture
    // taken mid-turn would differ from the reference from run to run.
    for (auto* a : tree->findChildren<QAbstractAnimation*>())
      if (a->state() != QAbstractAnimation::Stopped) return false;
    return true;
  })) << "the arrow never stopped turning";
  check(*dialog, QStringLiteral("move_to_dialog"));
  // The dialog within its window is only saved for viewing; the comparison is made on the dialog
  // alone.
  testutil::saveScreenshot(QStringLiteral("move_to_dialog_window_") + suffix(), *w);

  // None of the sample names contains this text, so the picture shows the tree with no match.
  dialog->searchField()->edit()->setText(QStringLiteral("没有这个"));
  testutil::drainEvents();
  check(*dialog, QStringLiteral("move_to_dialog_empty"));
  // Cancelling must finish the future too. Waiting for it here ends the dialog before the window
  // is destroyed.
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(testutil::waitUntil([&] { return future.isFinished(); }));
}

TEST_P(Gallery, NameDialogs) {
  auto w = window({480, 400});
  w->show();
  auto input = showNameInputDialog(w.get(), QStringLiteral("分组名称"), QStringLiteral("新分组"),
                                   QStringLiteral("新建分组"));
  auto* nameDialog = w->findChild<NameInputDialog*>();
  ASSERT_NE(nameDialog, nullptr);
  testutil::drainEvents();
  check(*nameDialog, QStringLiteral("name_input_dialog"));
  QTest::mouseClick(nameDialog->cancelButton(), Qt::LeftButton);
  // The first dialog has to be finished before the second opens in the same window. The drain
  // after it handles events still left from the closing.
  ASSERT_TRUE(testutil::waitUntil([&] { return input.isFinished(); }));
  testutil::drainEvents();

  NameIconOptions options;
  options.initialName = QStringLiteral("读书");
  auto icon = showNameIconDialog(w.get(), {}, QStringLiteral("新建分类"), options);
  auto* iconDialog = w->findChild<NameIconDialog*>();
  ASSERT_NE(iconDialog, nullptr);
  testutil::drainEvents();
  check(*iconDialog, QStringLiteral("name_icon_dialog"));
  testutil::saveScreenshot(QStringLiteral("name_icon_dialog_window_") + suffix(), *w);
  // Hands over a pick directly, without opening an emoji picker. The result is only saved as a
  // screenshot, not compared with a reference.
  iconDialog->applyPick(EmojiPick{QStringLiteral("📚"), false});
  testutil::drainEvents();
  testutil::saveScreenshot(QStringLiteral("name_icon_dialog_emoji_") + suffix(), *iconDialog);
  QTest::mouseClick(iconDialog->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(testutil::waitUntil([&] { return icon.isFinished(); }));
}

// Every test runs once per theme, and the name function gives readable endings such as
// "Themes/Gallery.Controls/Dark" in place of an index. GoogleTest accepts only letters, digits and
// underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Themes, Gallery, ::testing::Values(Brightness::light, Brightness::dark),
                         [](const auto& info) { return info.param == Brightness::dark ? "Dark" : "Light"; });

}  // namespace
}  // namespace app::widgets

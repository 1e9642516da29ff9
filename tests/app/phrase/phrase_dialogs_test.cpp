// The phrase dialogs as widgets over a real (in-memory) database and a fake host's
// keyboard channel: the shortcut field's key capture and the suspension of the
// hotkeys (also when the dialog closes in the middle of a capture), the conflict
// dialog, the editor (no reload on rebuilds, picture paste, delete and undo), the edit
// dialog's save, the move dialog and the group dialog with its delete flows; and
// screenshots of each in both themes.
#include "phrase_test_support.h"
#include "support/quit_flush.h"

#include "app/modules/phrase/editing/phrase_edit_dialog.h"
#include "app/modules/phrase/editing/phrase_editor.h"
#include "app/modules/phrase/editing/phrase_group_dialog.h"
#include "app/modules/phrase/editing/phrase_menus.h"
#include "app/modules/phrase/editing/phrase_move_dialog.h"
#include "app/modules/phrase/editing/shortcut_field.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/phrase_view_state.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "app/core/clipboard/clipboard_client.h"
#include "app/editor_host_media/fake_clipboard_host.h"
#include "app/widgets/controls/app_palette.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/dialogs/group_target_menu.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/gate/snack_bar.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "support/png_bytes.h"
#include "support/screenshot.h"
#include "support/shown_widget.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTextBlock>
#include <QTextBlock>

namespace {

using namespace phrase_test;
using namespace app::phrase::editing;
using app::db::Phrase;
namespace hk = vorlenta::channels::hotkey;

// The host's keyboard channel: records suspend and resume.
class FakeKeyboard {
 public:
  // The handler answers each call with success, so that the engine side's future for it completes,
  // and records the method name in the order of arrival. It captures this, so the object must stay
  // at its address while the channel is alive.
  explicit FakeKeyboard(engine::BinaryMessenger& host) : channel_(host, hk::kKeyboardChannel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      calls << QString::fromStdString(call.method);
      r->success(engine::EncodableValue());
    });
  }
  QStringList calls;

 private:
  // Declared after calls and therefore destroyed before it: the handler held by the channel writes
  // to that list and must be gone first.
  engine::MethodChannel channel_;
};

// Encodes a plain w by h picture as PNG bytes. The tests pick the size for what they measure, such
// as 1000 by 200 where the scaling in the editor is checked; the default colour is opaque.
QByteArray pngOf(int w, int h, QColor color = Qt::red) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return toPngBytes(image);
}

// The fixture joins three things: the base's database and media store, a messenger link with the
// fake keyboard on its host side and the hotkey guard on its engine side, and a shown host widget
// in which the dialogs open. The dialogs get them through services, which holds plain pointers to
// the guard and the view, so TearDown has to end the dialogs before either of them.
class PhraseDialogsTest : public PhraseDbFixture {
 protected:
  // The base runs first because services takes its dao. The keyboard is created before the guard,
  // so a handler is registered before a suspend can be sent.
  void SetUp() override {
    PhraseDbFixture::SetUp();
    keyboard = std::make_unique<FakeKeyboard>(link.hostSide());
    guard = std::make_unique<app::phrase::GlobalHotkeyGuard>(link.engineSide());
    host = std::make_unique<QWidget>();
    host->resize(900, 640);
    host->show();
    view = std::make_unique<app::phrase::PhraseViewState>();
    services.dao = dao;
    services.view = view.get();
    // The combination is given in the canonical spelling the field reports, lower case and joined
    // with plus signs. It stands for a hotkey that belongs to another feature and that a phrase
    // may not take.
    services.refusedShortcuts = [] { return QStringList{QStringLiteral("ctrl+shift+x")}; };
    services.hotkeyGuard = guard.get();
    // Reads clipboardPng at the moment of the paste, so a test can change or reset the member
    // between two pastes without opening the dialog again. The future is already finished, which
    // leaves storing and reading back as the asynchronous part.
    services.editor.readClipboardPng = [this]() {
      return QtFuture::makeReadyFuture(clipboardPng);
    };
    services.editor.toast = [this](const QString& text) { toasts << text; };
  }
  // The order matters. Deleting the host deletes the dialogs and fields in it, which may still
  // resume the hotkeys through the guard; draining the events then delivers those calls while the
  // keyboard can answer them. The guard goes next, then the keyboard it speaks to, then the view,
  // and the database last, since dialogs read from it up to their end.
  void TearDown() override {
    host.reset();
    testutil::drainEvents();
    guard.reset();
    testutil::drainEvents();
    keyboard.reset();
    view.reset();
    PhraseDbFixture::TearDown();
  }
  // The condition is never true, so this waits for the whole time. It is for checks that something
  // does not happen, where there is no state to wait for.
  void settle(int ms = 120) { testutil::waitUntil([] { return false; }, ms); }
  // Waits until n calls have arrived and then 60 ms more, so that one call too many is in the
  // result as well. The whole list is returned: comparing it with the expected one finds missing,
  // repeated and misordered calls alike.
  QStringList keyboardCalls(int n) {
    testutil::waitUntil([&] { return keyboard->calls.size() >= n; });
    settle(60);
    return keyboard->calls;
  }
  // Opens the dialog and keeps its future in editDone, replacing that of the dialog before. The
  // dialog is searched among the host's children, so a closed one that still exists there could be
  // found instead of the new one; tests that open several in a row therefore replace the host or
  // wait for the deletion.
  PhraseEditDialog* openEdit(const std::optional<Phrase>& phrase = std::nullopt,
                             std::optional<QString> defaultGroup = std::nullopt) {
    editDone = showPhraseEditDialog(host.get(), services, phrase, defaultGroup);
    PhraseEditDialog* d = nullptr;
    // Two things load on their own: the lists of categories and groups, and the editor's content.
    // A test that typed or opened a menu before both were there would depend on timing.
    testutil::waitUntil([&] {
      d = host->findChild<PhraseEditDialog*>();
      return d && d->listsLoaded() && d->editor()->isReady();
    });
    return d;
  }
  // Returns the first visible widget of that type and object name, or null. Hidden ones are passed
  // over because a closed dialog can stay among the children until it is deleted. Tests call it
  // inside waitUntil, as a dialog may appear a turn later than the action that asks for it.
  template <class T>
  T* visibleChild(const QString& name) {
    for (T* w : host->findChildren<T*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // Sends the key directly and synchronously, so its effect on the receiver can be checked on the
  // next line. The event passes the application's event filters on its way, as a real one does,
  // and the repeat flag lets a test imitate a key that is held down.
  void press(QWidget* to, int key, Qt::KeyboardModifiers mods, bool repeat = false, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
    QApplication::sendEvent(to, &e);
  }
  // Waits 150 ms first, so that layouts and short animations come to rest, and then takes the host
  // with the dialogs that lie inside it.
  void shoot(const QString& name) {
    settle(150);
    testutil::saveScreenshot(name, *host);
  }

  // The first of these members and so the last to be destroyed: the keyboard and the guard are
  // attached to its two sides.
  engine::MessengerLink link;
  std::unique_ptr<FakeKeyboard> keyboard;
  std::unique_ptr<app::phrase::GlobalHotkeyGuard> guard;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<app::phrase::PhraseViewState> view;
  // A test changes this before it opens a dialog: without a guard, with a clipboard text that
  // answers late, or with an emoji picker of its own.
  PhraseEditingServices services;
  // What the fake clipboard holds; no value means there is no picture on it.
  std::optional<QByteArray> clipboardPng;
  QStringList toasts;
  // Belongs to the dialog opened last by openEdit and finishes when that dialog ends, by a cancel
  // or by a save that was written. A refused save leaves it unfinished.
  QFuture<void> editDone;
};

// ---- shortcut field ----------------------------------------------------------------

TEST(PhraseAddButton, DefaultGroupOfTheSelectedTab) {
  // The id of a real group is taken over as it is.
  EXPECT_EQ(defaultGroupForAdd(QStringLiteral("g1")), QStringLiteral("g1"));
  // The ids with the double underscore stand for tabs that show several phrases without being a
  // group: all, ungrouped, and ungrouped within one category, where the category's id follows the
  // colon. Neither they nor a missing selection may end up as the group id of a new phrase.
  for (const std::optional<QString>& tab : {std::optional<QString>(QStringLiteral("__phrase_all__")),
                                            std::optional<QString>(QStringLiteral("__phrase_ungrouped__")),
                                            std::optional<QString>(QStringLiteral("__phrase_cat_ungrouped__:x")),
                                            std::optional<QString>()}) {
    EXPECT_EQ(defaultGroupForAdd(tab), std::nullopt);
  }
}

TEST_F(PhraseDialogsTest, CaptureSuspendsOnceReportsEachCombinationAndResumesOnce) {
  // Stored with a capital C on purpose: the captured ctrl+2 must still find this holder, so the
  // comparison cannot be one of the raw strings.
  const Phrase holder = add(QStringLiteral("holder"), QStringLiteral("Ctrl+2"));
  auto* field = new ShortcutField(guard.get(), host.get());
  field->setGeometry(10, 10, 200, 30);
  field->show();
  std::vector<Phrase> live{holder};
  // The field gets a function and not a list, so it can look at the phrases as they are when a
  // combination is pressed.
  field->setLivePhrases([&] { return live; });
  field->setRefusedShortcuts([] { return QStringList{QStringLiteral("ctrl+shift+x")}; });
  std::vector<app::phrase::ShortcutCaptureResult> results;
  QStringList refused;
  QObject::connect(field, &ShortcutField::captured, [&](const auto& r) { results.push_back(r); });
  QObject::connect(field, &ShortcutField::refused, [&](const QString& c) { refused << c; });

  // The second click falls into a running capture. It must neither end it nor suspend again, which
  // the single recorded call below shows.
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_TRUE(field->isCapturing());
  EXPECT_EQ(keyboardCalls(1), QStringList{"suspendHotkeys"});

  // Keys reach the field whatever has the focus.
  QWidget* other = host.get();
  press(other, Qt::Key_A, Qt::NoModifier, false, "a");  // no modifier: nothing
  press(other, Qt::Key_Control, Qt::ControlModifier);   // a modifier alone: nothing
  press(other, Qt::Key_Left, Qt::ControlModifier);      // unsupported main key: nothing
  press(other, Qt::Key_1, Qt::ControlModifier, false, "1");
  press(other, Qt::Key_2, Qt::ControlModifier, false, "2");
  press(other, Qt::Key_2, Qt::ControlModifier, true, "2");  // a repeat reports nothing
  press(other, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, false, "X");  // the screenshot hotkey
  // Of the seven presses two are reported. The bare A, Control alone, the arrow key and the repeat
  // give nothing, and Ctrl+Shift+X goes out through the refused signal instead of captured,
  // leaving Ctrl+1 and Ctrl+2.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].canonical, QStringLiteral("ctrl+1"));
  EXPECT_TRUE(results[0].isNew);
  EXPECT_EQ(results[1].canonical, QStringLiteral("ctrl+2"));
  // A combination in use is still reported, together with the phrase that holds it; asking the
  // user whether to replace it is the dialog's part, not the field's.
  EXPECT_FALSE(results[1].isNew);
  EXPECT_EQ(results[1].holder->id, holder.id);
  EXPECT_EQ(refused, QStringList{"ctrl+shift+x"});
  // The last reported combination stays on show: the refused one that came after it did not
  // replace the text.
  EXPECT_EQ(field->text(), QStringLiteral("⌃ + 2"));

  // Key-ups are never consumed.
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_2, Qt::ControlModifier);
  // A new event starts out as accepted. It is ignored first, so that an accepted state afterwards
  // could only come from a receiver that took it.
  up.ignore();
  QApplication::sendEvent(other, &up);
  EXPECT_FALSE(up.isAccepted());

  press(other, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(field->isCapturing());
  EXPECT_EQ(field->text(), QString()) << "Escape shows the input shortcut again (none)";
  // The capture is already over, so this second Escape must not resume again. The guard's calls
  // stay in pairs: one suspend, one resume.
  press(other, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_EQ(keyboardCalls(2), (QStringList{"suspendHotkeys", "resumeHotkeys"}));

  // Clearing while idle sends nothing and still reports.
  field->setShortcut(QStringLiteral("ctrl+3"));
  int clears = 0;
  QObject::connect(field, &ShortcutField::cleared, [&] { ++clears; });
  // The click lands on the clear mark inside the field. It must clear without starting a capture,
  // which would show up as a third keyboard call.
  QTest::mouseClick(field, Qt::LeftButton, {}, field->clearRect().center());
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(keyboardCalls(2).size(), 2);
}

TEST_F(PhraseDialogsTest, AFieldDestroyedWhileCapturingResumesTheHotkeys) {
  auto* field = new ShortcutField(guard.get(), host.get());
  field->show();
  field->startCapture();
  // The suspend must have arrived before the field is deleted; otherwise the test could not tell a
  // resume that was sent from a capture that never began.
  EXPECT_EQ(keyboardCalls(1), QStringList{"suspendHotkeys"});
  // Deleted directly, without Escape or a loss of focus, so the resume can come from nothing but
  // the field's own end.
  delete field;
  EXPECT_EQ(keyboardCalls(2), (QStringList{"suspendHotkeys", "resumeHotkeys"}));
  EXPECT_FALSE(guard->isSuspended());
}

// A field or dialog given no guard records keys while the host's hotkeys stay on, even
// with a guard alive elsewhere in the process.
TEST_F(PhraseDialogsTest, WithoutAGuardACaptureLeavesTheHotkeysOn) {
  // The guard of the fixture is alive at this time. The field must use the pointer it was given
  // and not look for a guard elsewhere, so a null here means that no call is made.
  auto* field = new ShortcutField(nullptr, host.get());
  field->show();
  std::vector<app::phrase::ShortcutCaptureResult> results;
  QObject::connect(field, &ShortcutField::captured, [&](const auto& r) { results.push_back(r); });
  QTest::mouseClick(field, Qt::LeftButton);
  ASSERT_TRUE(field->isCapturing());
  press(host.get(), Qt::Key_4, Qt::ControlModifier, false, "4");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].canonical, QStringLiteral("ctrl+4"));
  press(host.get(), Qt::Key_Escape, Qt::NoModifier);
  // Removed before the second half, so that a key pressed in the dialog cannot be taken by this
  // field.
  delete field;

  // The same rule one level up: the dialog hands its own guard pointer, here null, to the field
  // inside it.
  services.hotkeyGuard = nullptr;
  PhraseEditDialog* d = openEdit();
  ASSERT_NE(d, nullptr);
  QTest::mouseClick(d->shortcutField(), Qt::LeftButton);
  ASSERT_TRUE(d->shortcutField()->isCapturing());
  QMetaObject::invokeMethod(d->cancelButton(), "click");
  ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  // There is no call to wait for, so the test gives a stray one 300 ms to arrive before it looks
  // at the list. The check covers the lone field and the dialog together.
  settle(300);
  EXPECT_TRUE(keyboard->calls.isEmpty()) << keyboard->calls.join(", ").toStdString();
  EXPECT_FALSE(guard->isSuspended());
}

// ---- edit dialog ----------------------------------------------------------------------

TEST_F(PhraseDialogsTest, ClosingTheDialogWhileCapturingLeavesTheHotkeysResumed) {
  PhraseEditDialog* d = openEdit();
  ASSERT_NE(d, nullptr);
  QTest::mouseClick(d->shortcutField(), Qt::LeftButton);
  ASSERT_TRUE(d->shortcutField()->isCapturing());
  // Ctrl+5 is held by no phrase, so no conflict dialog comes up and the capture goes on. That is
  // the state the dialog has to be closed in.
  press(d->shortcutField(), Qt::Key_5, Qt::ControlModifier, false, "5");
  shoot(QStringLiteral("phrase_edit_dialog_capturing"));
  // "取消" is clicked without the focus leaving the field first.
  QMetaObject::invokeMethod(d->cancelButton(), "click");
  ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  // The dialog goes once control is back in the event loop; the field resumes as it goes.
  ASSERT_TRUE(testutil::waitUntilDeleted([&] { return keyboard->calls.size() >= 2; })) << "the hotkeys never resumed";
  EXPECT_EQ(keyboardCalls(2), (QStringList{"suspendHotkeys", "resumeHotkeys"}));
  EXPECT_FALSE(guard->isSuspended());
  EXPECT_EQ(await(dao->getAllPhrases()).size(), 0u) << "cancel writes nothing";
}

TEST_F(PhraseDialogsTest, ConflictReplaceTakesTheShortcutAtSaveAndCancelPutsItBack) {
  // The text is long so that the screenshots show how the conflict dialog deals with a holder
  // whose content does not fit.
  const Phrase a = add(QStringLiteral("甲：会议纪要模板内容很长很长"), QStringLiteral("ctrl+1"));
  PhraseEditDialog* d = openEdit();
  ASSERT_NE(d, nullptr);
  d->editor()->editor()->insertPlainText(QStringLiteral("新的常用语"));
  // The editor reports its text to the dialog later than the insertion. The content has to be in
  // the state before the save further down, which refuses an empty phrase.
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().content == QStringLiteral("新的常用语"); }));
  // Cancel: the shortcut held before this capture comes back.
  QTest::mouseClick(d->shortcutField(), Qt::LeftButton);
  press(d->shortcutField(), Qt::Key_1, Qt::ControlModifier, false, "1");
  QWidget* cancel = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (cancel = visibleChild<QWidget>(QStringLiteral("confirmCancel"))); }));
  EXPECT_FALSE(d->shortcutField()->isCapturing()) << "the conflict dialog ends the capture";
  // The button's parent is the card, whose width is fixed and does not grow with the holder's long
  // text.
  EXPECT_EQ(cancel->parentWidget()->width(), 380);
  shoot(QStringLiteral("phrase_conflict_dialog"));
  QMetaObject::invokeMethod(cancel, "click");
  ASSERT_TRUE(testutil::waitUntil([&] { return !visibleChild<QWidget>(QStringLiteral("confirmCancel")); }));
  // Before this capture the dialog had no shortcut, so putting the old value back means an empty
  // state and an empty field, not the ctrl+1 that was pressed.
  EXPECT_SOON(!d->state().shortcut);
  EXPECT_SOON_EQ(d->shortcutField()->text(), QString());

  // Replace: queued, then taken in the save (the conflict dialog opened in the dark theme).
  setThemeBrightness(host.get(), app::widgets::Brightness::dark);
  // The same combination once more. The cancelled attempt must have left nothing behind that would
  // keep the conflict from being asked about again.
  QTest::mouseClick(d->shortcutField(), Qt::LeftButton);
  press(d->shortcutField(), Qt::Key_1, Qt::ControlModifier, false, "1");
  QWidget* ok = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (ok = visibleChild<QWidget>(QStringLiteral("confirmOk"))); }));
  shoot(QStringLiteral("phrase_conflict_dialog_dark"));
  QMetaObject::invokeMethod(ok, "click");
  // Accepting the replacement notes the holder's id in the dialog's state. The save later clears
  // that phrase's shortcut and sets its own in one go, so a dialog that is cancelled after this
  // point changes nothing.
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().shortcutsToClear == QStringList{a.id}; }));
  EXPECT_EQ(phrase(a.id).shortcut, QStringLiteral("ctrl+1")) << "nothing is written before the save";
  d->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  // After the save the holder has no shortcut and the new phrase has it, so the combination is at
  // no point stored for two phrases as a result.
  EXPECT_FALSE(phrase(a.id).shortcut.has_value());
  bool found = false;
  // The new phrase got its id inside the save, so it is looked up by its content.
  for (const Phrase& p : await(dao->getAllPhrases())) {
    if (p.content == QStringLiteral("新的常用语")) {
      found = true;
      EXPECT_EQ(p.shortcut, QStringLiteral("ctrl+1"));
    }
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(guard->isSuspended());
}

TEST_F(PhraseDialogsTest, SaveRefusesEmptyContentAndWritesChipsAndContent) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("工作事务"), std::nullopt));
  const auto group = await(dao->addPhraseGroup(cat.id, QStringLiteral("周报模板合集")));
  // The page's selected category becomes the category of a new phrase; the group is passed
  // separately as the default group. The two chips are checked for both sources.
  view->setSelectedCategory(cat.id);
  PhraseEditDialog* d = openEdit(std::nullopt, group.id);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->categoryChip()->look().text, QStringLiteral("工作事务"));
  EXPECT_TRUE(d->categoryChip()->look().selected);
  // The group's name has six characters and the chip shows the first four and an ellipsis. The
  // category's name has exactly four and is shown whole.
  EXPECT_EQ(d->groupChip()->look().text, QStringLiteral("周报模板…"));
  EXPECT_EQ(d->priorityChip()->look().text, QStringLiteral("优先级"));
  shoot(QStringLiteral("phrase_edit_dialog"));
  setThemeBrightness(host.get(), app::widgets::Brightness::dark);
  shoot(QStringLiteral("phrase_edit_dialog_dark"));
  setThemeBrightness(host.get(), app::widgets::Brightness::light);

  // Nothing has been typed, so the save only raises the flag: the dialog stays open and its future
  // unfinished.
  d->save();
  EXPECT_TRUE(d->state().contentRequired);
  EXPECT_FALSE(editDone.isFinished());
  shoot(QStringLiteral("phrase_edit_dialog_content_required"));
  // Typing goes through the editor's report into the state, and that report is what takes the flag
  // away.
  QTest::keyClicks(d->editor()->editor(), QStringLiteral("a"));
  ASSERT_TRUE(testutil::waitUntil([&] { return !d->state().contentRequired; }));
  EXPECT_EQ(d->editor()->loadCount(), 1) << "clearing the flag does not reload the editor";

  // The group menu: "未分组" and the category's group; "未分组" keeps the category.
  d->pickGroup();
  QList<QAbstractButton*> rows;
  // Waiting for the exact number of rows also waits until the menu is filled. Two are expected
  // because the category has a single group.
  ASSERT_TRUE(testutil::waitUntil([&] { return (rows = openPhraseMenuRows(d)).size() == 2; }));
  EXPECT_EQ(rows[0]->text(), QStringLiteral("未分组"));
  // The menu may take the room below the chip, less 8.
  auto* body = qobject_cast<app::widgets::MenuBody*>(rows[0]->parentWidget()->parentWidget()->parentWidget());
  ASSERT_NE(body, nullptr);
  const QWidget* chip = d->groupChip();
  // The expected height is worked out from the host's height and from the chip's top and height in
  // the popup's coordinates. If the menu took its anchor from another widget, or mixed up local
  // and global positions, the two numbers would differ.
  EXPECT_EQ(body->maximumHeight(),
            app::widgets::menuMaxHeightBelow(host->height(), int(app::widgets::popupGlobalPos(chip).y()), chip->height()));
  shoot(QStringLiteral("phrase_edit_group_menu"));
  rows[0]->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return !d->state().groupId; }));
  EXPECT_EQ(d->state().categoryId, cat.id);

  d->pickPriority();
  // The variable still holds rows of the group menu. Asking for five makes sure that the priority
  // menu's rows have replaced them before one is clicked.
  ASSERT_TRUE(testutil::waitUntil([&] { return (rows = openPhraseMenuRows(d)).size() == 5; }));
  EXPECT_EQ(rows[3]->text(), QStringLiteral("优先级：高"));
  rows[3]->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().priority == 3; }));

  d->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  // Read from the database and not from the dialog: the content comes from the editor, the
  // category from the page, the missing group and the priority from the two menus.
  const std::vector<Phrase> all = await(dao->getAllPhrases());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].content, QStringLiteral("a"));
  EXPECT_EQ(all[0].categoryId, cat.id);
  EXPECT_FALSE(all[0].groupId);
  EXPECT_EQ(all[0].priority, 3);
}

// "确定" while a paste still waits for the clipboard's text: the phrase is written once
// the text is in, with it; a quit that comes at once waits for that write too.
TEST_F(PhraseDialogsTest, ConfirmWhileAPasteWaitsWritesThePhraseWithThePaste) {
  QStringList written;  // the phrases of the cases before
  // Both passes hold back the clipboard's answer until after the save. In the first it comes while
  // the program runs on, in the second while the program is already waiting to quit.
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "the quit comes at once" : "the answer comes");
    // The promise is shared by the reader, which hands out its unfinished future, and by the
    // answer below, which resolves it. Both lambdas keep a copy of the pointer, so it lives as
    // long as either may run.
    auto clipboardText = vorlenta::futures::makePromise<std::optional<QString>>();
    services.editor.readClipboardText = [clipboardText] { return clipboardText->future(); };
    PhraseEditDialog* d = openEdit();
    ASSERT_NE(d, nullptr);
    auto* text = d->editor()->editor();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("ab"));
    ASSERT_TRUE(testutil::waitUntil([&] { return d->state().content == QStringLiteral("ab"); }));
    // The caret goes between a and b, so the expected aPASTEDb also shows that the text lands
    // where the paste was asked for and not at the end.
    QTextCursor caret = text->textCursor();
    caret.setPosition(1);
    text->setTextCursor(caret);
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    // Without a paste in progress at this point the save would have nothing to wait for, and the
    // test would pass without showing anything.
    ASSERT_TRUE(text->hasEditsUnderWay());
    d->save();
    const auto answer = [clipboardText] {
      vorlenta::futures::resolve(clipboardText, std::optional<QString>(QStringLiteral("PASTED")));
    };
    std::vector<Phrase> all;
    if (quit) {
      QTimer::singleShot(0, answer);  // the clipboard answers while the quit waits
      all = testutil::atQuitClose<std::vector<Phrase>>([this] { return dao->getAllPhrases(); });
    } else {
      answer();
      ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
      all = await(dao->getAllPhrases());
    }
    // The database is shared by both passes, so the phrase of the first is still there in the
    // second. Taking out the known ids leaves the one that this pass wrote.
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Phrase& p) { return written.contains(p.id); }),
              all.end());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].content, QStringLiteral("aPASTEDb"));
    written << all[0].id;
    // The write being in is not the end of the dialog. Its future is awaited as well before the
    // host is deleted under it.
    ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
    host.reset();  // the dialog goes with its host
    host = std::make_unique<QWidget>();
    host->resize(900, 640);
    host->show();
  }
}

// The content box is framed on all four sides, also where the dialog leaves it less
// height than the editor's own, in both schemes and at the scales 1 and 2: the middle of
// its bottom edge shows the frame's line as the middle of its left edge does.
TEST_F(PhraseDialogsTest, TheContentBoxIsFramedOnAllSidesAtEachScale) {
  // An edit and an addition are laid out separately, and the box may get a different height in
  // each, so both are measured.
  for (const bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "editing" : "adding");
    std::optional<Phrase> phrase;
    if (editing) {
      app::phrase::NewPhrase seed;
      seed.content = QStringLiteral("周报");
      phrase = await(dao->addPhrase(seed));
    }
    PhraseEditDialog* d = openEdit(phrase);
    ASSERT_NE(d, nullptr);
    for (auto brightness : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
      // The palette belongs to the whole application, the brightness below to the host's theme
      // scope. Both are set so that colours taken from either agree.
      app::widgets::applyThemePalette(brightness);  // as the program's window does
      setThemeBrightness(host.get(), brightness);
      settle(60);
      // The position within the box's parent. It is used below as a position in the picture of the
      // dialog, so the box has to lie directly in the dialog for the samples to hit its frame.
      const QRect box = d->contentBox()->geometry();
      for (const qreal scale : {1.0, 2.0}) {
        const bool dark = brightness == app::widgets::Brightness::dark;
        SCOPED_TRACE(QStringLiteral("%1, %2, scale %3")
                         .arg(editing ? "editing" : "adding", dark ? "dark" : "light")
                         .arg(scale)
                         .toStdString());
        // The picture is made in device pixels and told its ratio before the dialog is drawn, so
        // drawing stays in the widget's own units. A dialog 480 wide gives a picture 960 pixels
        // wide at scale 2.
        QImage image((QSizeF(d->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        d->render(&image);
        const QString name = QStringLiteral("phrase_%1_dialog%2_x%3")
                                 .arg(editing ? "edit" : "add", dark ? "_dark" : "")
                                 .arg(int(scale));
        testutil::saveScreenshot(name, QPixmap::fromImage(image));
        // From here on the positions are in device pixels, because pixelColor does not take the
        // picture's ratio into account.
        const int midX = int(box.center().x() * scale);
        const int midY = int(box.center().y() * scale);
        const QColor side = image.pixelColor(int(box.left() * scale), midY);
        // QRect's bottom is the last row inside the box, so the end of the box is one further.
        // With bottom 99 and scale 2 this gives 100 * 2 - 1 = 199, the last device row; 99 * 2 =
        // 198 would be the row above it.
        const QColor bottom = image.pixelColor(midX, int((box.bottom() + 1) * scale) - 1);
        // Four units further up, past the frame's line. With the numbers above that is row 199 - 8
        // = 191 at scale 2.
        const QColor inside = image.pixelColor(midX, int((box.bottom() + 1) * scale) - 1 - int(4 * scale));
        // The sum of the differences of the three channels, from 0 for equal colours to 765 for
        // black against white.
        auto distance = [](QColor a, QColor b) {
          return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        // This check gives the next one its meaning. If no frame were drawn, the side and the
        // bottom would both have the colour of the inside and would agree.
        EXPECT_GT(distance(side, inside), 20) << "the side line shows: " << side.name().toStdString();
        // A little room is left for rounding and blending of the line; a bottom edge that is cut
        // off would show the inside's colour and be further away than that.
        EXPECT_LE(distance(bottom, side), 6)
            << "bottom " << bottom.name().toStdString() << ", side " << side.name().toStdString();
      }
    }
    // The application's palette outlives the dialog and the host, so it is put back here; the next
    // pass and the tests after this one would otherwise start with the dark colours.
    setThemeBrightness(host.get(), app::widgets::Brightness::light);
    app::widgets::restoreDesktopPalette();
    QMetaObject::invokeMethod(d->cancelButton(), "click");
    ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
    host.reset();  // the dialog goes with its host
    host = std::make_unique<QWidget>();
    host->resize(900, 640);
    host->show();
  }
}

TEST_F(PhraseDialogsTest, QuittingRightAfterConfirmKeepsTheWrite) {
  // "确定" pressed, the quit comes at once: the write (read, then the transaction) ends
  // before the database closes. A dialog never confirmed writes nothing.
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmed" : "not confirmed");
    // The phrase is stored beforehand, so that both passes have a row to read at the close and the
    // question is merely which content it has.
    app::phrase::NewPhrase seed;
    seed.content = QStringLiteral("draft");
    const Phrase stored = await(dao->addPhrase(seed));
    PhraseEditDialog* d = openEdit(stored);
    ASSERT_NE(d, nullptr);
    d->editor()->editor()->setFocus();
    // Moves the caret behind the stored text. The typed part is then appended, and the word draft
    // must survive in both passes.
    QTest::keyClick(d->editor()->editor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(d->editor()->editor(), QStringLiteral(" QUICKQUIT"));
    // The typed text has to reach the dialog's state before the save, so that the write is the one
    // thing still open when the quit comes.
    ASSERT_TRUE(testutil::waitUntil([&] { return d->state().content.contains(QStringLiteral("QUICKQUIT")); }));
    if (confirm) d->save();
    // The id is copied into the lambda, which reads the row when the quit has done its waiting. A
    // read from the test itself could come too early or find the database closed.
    const std::optional<Phrase> atClose =
        testutil::atQuitClose<std::optional<Phrase>>([this, id = stored.id] { return dao->getPhrase(id); });
    ASSERT_TRUE(atClose.has_value());
    // One comparison serves both passes: the typed word must be in the row exactly when the save
    // was asked for.
    EXPECT_EQ(atClose->content.contains(QStringLiteral("QUICKQUIT")), confirm) << atClose->content.toStdString();
    EXPECT_TRUE(atClose->content.contains(QStringLiteral("draft")));
    if (confirm) EXPECT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
    // In the unconfirmed pass the dialog is still open at this point and is deleted along with the
    // host.
    host.reset();  // the dialog goes with its host
    host = std::make_unique<QWidget>();
    host->resize(900, 640);
    host->show();
  }
}

// A picture pasted into the dialog stays held while the dialog is open (its undo can bring
// it back) and, after "确定", until the write naming it is in; "取消" ends the hold at once,
// so that the picture no phrase names can go.
TEST_F(PhraseDialogsTest, APastedPictureIsHeldUntilTheDialogEndsAndItsWriteIsIn) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("工作事务"), std::nullopt));
  view->setSelectedCategory(cat.id);
  // The content differs between the passes, so the handler below finds the phrase of the current
  // pass and not the one that the first pass stored.
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "确定" : "取消");
    const QString content = confirm ? QStringLiteral("held confirmed") : QStringLiteral("held cancelled");
    QStringList released;
    std::optional<Phrase> storedAtRelease;
    // Reads the database at the very moment the hold ends. If the phrase is found, its write came
    // before the release; looking afterwards could not tell the order of the two.
    media->mediaHolds->setReleasedHandler([&](const QStringList& refs) {
      released << refs;
      const auto all = await(dao->getAllPhrases());
      for (const Phrase& p : all)
        if (p.content == content) storedAtRelease = p;
    });
    PhraseEditDialog* d = openEdit();
    ASSERT_NE(d, nullptr);
    d->editor()->editor()->setFocus();
    QTest::keyClicks(d->editor()->editor(), content);
    clipboardPng = pngOf(30, 30);
    EXPECT_TRUE(await(d->editor()->tryPasteClipboardImage()));
    ASSERT_TRUE(testutil::waitUntil([&] { return d->editor()->hasInlineImage(); }));
    // The fake media store names its pictures by a running number, so the counter gives the
    // reference of the one stored last.
    const QString pic = QStringLiteral("saved%1").arg(media->counter);
    EXPECT_TRUE(media->mediaHolds->isHeld(pic));
    // The text and the picture must both have arrived in the state, since the row is compared with
    // this reference later.
    ASSERT_TRUE(testutil::waitUntil([&] { return d->state().content == content && d->state().imageFile == pic; }));
    // Each way of ending the dialog must release the picture, but at a different time: after the
    // write, or with no write to wait for.
    if (confirm) d->save();
    else QMetaObject::invokeMethod(d->cancelButton(), "click");
    ASSERT_TRUE(testutil::waitUntilDeleted([&] { return released.contains(pic); })) << "the hold never ended";
    EXPECT_FALSE(media->mediaHolds->isHeld(pic));
    // After a save the row was there at the release and names the picture. After a cancel there is
    // no such row, so nothing needs the file any longer.
    if (confirm) {
      ASSERT_TRUE(storedAtRelease.has_value()) << "the hold ended before the write was in";
      EXPECT_EQ(storedAtRelease->imageFile, pic);
    } else {
      EXPECT_FALSE(storedAtRelease.has_value());
    }
    // The handler refers to variables of this pass of the loop, so it is taken away before they go
    // out of scope.
    media->mediaHolds->setReleasedHandler({});
    ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  }
}

// ---- the dialog follows its phrase ---------------------------------------------------------

// Clicks the row of the chip's menu that has `text`.
bool chooseInMenu(PhraseEditDialog* d, void (PhraseEditDialog::*open)(), const QString& text) {
  (d->*open)();
  // The wait ends in the same round that finds the row, so the pointer is still good for the click
  // that follows.
  QAbstractButton* row = nullptr;
  // The menu of a chip tapped just before may still be closing: the row is awaited.
  if (!testutil::waitUntil([&] {
        // Asks for the rows afresh in each round, as the menu may not be filled yet. The
        // visibility test leaves out a row that belongs to a menu on its way out.
        for (QAbstractButton* r : openPhraseMenuRows(d))
          if (r->text() == text && r->isVisible()) row = r;
        return row != nullptr;
      }))
    return false;
  row->click();
  return true;
}

TEST_F(PhraseDialogsTest, EditFollowsItsPhraseAndWritesOnlyWhatTheUserChanged) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("工作"), std::nullopt));
  const auto a = await(dao->addPhraseGroup(cat.id, QStringLiteral("甲")));
  const auto b = await(dao->addPhraseGroup(cat.id, QStringLiteral("乙")));
  const Phrase p = add(QStringLiteral("旧内容"), QStringLiteral("ctrl+1"), a.id);
  PhraseEditDialog* d = openEdit(p);
  ASSERT_NE(d, nullptr);

  // A pull while the dialog is open: content, shortcut, icon and group.
  pull(QStringLiteral("phrases"), p.id,
       QStringLiteral("content = ?, shortcut = ?, icon = ?, group_id = ?, updated_at = ?"),
       {QStringLiteral("拉取的内容"), QStringLiteral("ctrl+2"), QStringLiteral("⭐"), b.id, now() + 5});
  // The other fields are checked without waiting of their own, because the pull changed them in
  // the same row and they reach the dialog together with the content.
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().content == QStringLiteral("拉取的内容"); }));
  EXPECT_EQ(d->state().shortcut, QStringLiteral("ctrl+2"));
  EXPECT_EQ(d->groupChip()->look().text, QStringLiteral("乙"));
  EXPECT_EQ(d->emojiChip()->look().icon, QStringLiteral("⭐"));
  // One load for the opening and one for the pulled text. The user had typed nothing, so replacing
  // the document loses no work.
  EXPECT_SOON_EQ(d->editor()->loadCount(), 2);  // the editor shows the pulled content

  // The user changes the priority only; a later pull of the content still shows.
  ASSERT_TRUE(chooseInMenu(d, &PhraseEditDialog::pickPriority, QStringLiteral("优先级：高")));
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().priority == 3; }));
  // The pull changes two fields of the row. The content was not touched by the user and follows;
  // the priority was, so the pulled 1 does not replace the chosen 3.
  pull(QStringLiteral("phrases"), p.id, QStringLiteral("content = ?, priority = ?"), {QStringLiteral("又一次"), 1});
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().content == QStringLiteral("又一次"); }));
  EXPECT_EQ(d->state().priority, 3) << "the user's choice stays";
  d->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  // The row now mixes the pulled values with the one choice made in the dialog. Had the save
  // written the values from the time of opening, the old content and ctrl+1 would be back.
  const Phrase saved = phrase(p.id);
  EXPECT_EQ(saved.content, QStringLiteral("又一次"));
  EXPECT_EQ(saved.shortcut, QStringLiteral("ctrl+2"));
  EXPECT_EQ(saved.icon, QStringLiteral("⭐"));
  EXPECT_EQ(saved.groupId, b.id);
  EXPECT_EQ(saved.priority, 3);
  // The save has written to the row and left this at 1. It serves as the contrast to the 0
  // expected after the pull and the unchanged confirmation below.
  EXPECT_EQ(saved.syncState, 1);

  // Opened and confirmed without a change: nothing is written (the row stays as pulled).
  pull(QStringLiteral("phrases"), p.id, QStringLiteral("updated_at = ?"), {now() + 9});
  // Without a new host the search in openEdit could return the dialog that was closed a moment
  // ago.
  host.reset();  // the closed dialog goes with its host
  host = std::make_unique<QWidget>();
  host->resize(900, 640);
  host->show();
  d = openEdit(phrase(p.id));
  ASSERT_NE(d, nullptr);
  d->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  EXPECT_EQ(phrase(p.id).syncState, 0);
  // Works because now() gives the same value here as at the pull. A write by the dialog would have
  // put its own time into the row.
  EXPECT_EQ(phrase(p.id).updatedAt, now() + 9);
}

TEST_F(PhraseDialogsTest, AGroupDeletedWhileOpenLeavesThePhraseUngroupedInItsCategory) {
  // A new phrase in the page's group, and an edit that chose a group: another device
  // deletes that group before "确定".
  for (const bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "edit" : "new");
    // Each pass has a category of its own with its own name, so the menu entry chosen by name is
    // unambiguous in the second pass.
    const auto cat = await(dao->addPhraseCategory(editing ? QStringLiteral("编辑") : QStringLiteral("新建"), std::nullopt));
    const auto g = await(dao->addPhraseGroup(cat.id, QStringLiteral("将删")));
    // The phrase to edit in the second pass. In the first it is a bystander, and the saved phrase
    // is told from it by its content.
    const Phrase p = add(QStringLiteral("内容"));
    PhraseEditDialog* d = editing ? openEdit(p) : openEdit(std::nullopt, g.id);
    ASSERT_NE(d, nullptr);
    if (editing) {
      // The category is chosen first because the group menu offers the groups of the chosen
      // category. The phrase starts outside this one, and its group would not be in the list.
      ASSERT_TRUE(chooseInMenu(d, &PhraseEditDialog::pickCategory, cat.name));
      ASSERT_TRUE(testutil::waitUntil([&] { return d->state().categoryId == cat.id; }));
      ASSERT_TRUE(chooseInMenu(d, &PhraseEditDialog::pickGroup, g.name));
    } else {
      d->editor()->editor()->insertPlainText(QStringLiteral("新的"));
      ASSERT_TRUE(testutil::waitUntil([&] { return !d->state().content.isEmpty(); }));
    }
    // The group must be in the state before it is deleted. Otherwise the chip would show no group
    // simply because none had been set yet.
    ASSERT_TRUE(testutil::waitUntil([&] { return d->state().groupId == g.id; }));
    pullDeleted(QStringLiteral("phrase_groups"), g.id);
    EXPECT_SOON_EQ(d->groupChip()->look().text, QStringLiteral("未分组"));
    // Losing the group does not take the category with it: the phrase falls back to the ungrouped
    // part of the same category.
    EXPECT_EQ(d->categoryChip()->look().text, cat.name);
    d->save();
    ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
    std::optional<Phrase> saved;
    // An edited phrase keeps its id; a new one is recognised by the text typed above.
    for (const Phrase& row : await(dao->getAllPhrases()))
      if (editing ? row.id == p.id : row.content == QStringLiteral("新的")) saved = row;
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->groupId);
    EXPECT_EQ(saved->categoryId, cat.id);
    host.reset();
    host = std::make_unique<QWidget>();
    host->resize(900, 640);
    host->show();
  }
}

TEST_F(PhraseDialogsTest, ACategoryDeletedJustBeforeConfirmRefusesTheWriteAndSaysSo) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("将删分类"), std::nullopt));
  const Phrase holder = add(QStringLiteral("持有者"), QStringLiteral("ctrl+4"));
  PhraseEditDialog* d = openEdit();
  ASSERT_NE(d, nullptr);
  d->editor()->editor()->insertPlainText(QStringLiteral("新的"));
  ASSERT_TRUE(testutil::waitUntil([&] { return !d->state().content.isEmpty(); }));
  // The category is picked in the dialog and not taken from the page, so the id of a category
  // about to vanish is held in the dialog's own state.
  ASSERT_TRUE(chooseInMenu(d, &PhraseEditDialog::pickCategory, cat.name));
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().categoryId == cat.id; }));
  // The capture's result is made by hand and handed to the dialog, which skips the key presses.
  // Marked as not new and with a holder, it leads to the question about replacing the shortcut.
  ShortcutCaptureResult taken;
  taken.canonical = QStringLiteral("ctrl+4");
  taken.isNew = false;
  taken.holder = holder;
  d->onShortcutCaptured(taken);
  QAbstractButton* replace = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (replace = visibleChild<QAbstractButton>(QStringLiteral("confirmOk"))); }));
  replace->click();
  // The queued takeover is what makes the failure below telling: the save has a second phrase to
  // change, not just its own row to add.
  ASSERT_TRUE(testutil::waitUntil([&] { return !d->state().shortcutsToClear.isEmpty(); }));

  // The pull lands and "确定" comes before the dialog has seen it.
  pullDeleted(QStringLiteral("phrase_categories"), cat.id);
  d->save();
  // The same bar is looked up again in each round and compared by its message, since it may be
  // created before it carries the text.
  app::widgets::SnackBar* bar = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    bar = host->findChild<app::widgets::SnackBar*>(QStringLiteral("phraseDialogSnackBar"));
    return bar && bar->message() == QStringLiteral("常用语分类不存在");
  }));
  EXPECT_FALSE(editDone.isFinished()) << "the dialog stays open";
  EXPECT_EQ(await(dao->getAllPhrases()).size(), 1u) << "nothing written";
  // The takeover belongs to the same save as the phrase itself. When the phrase is refused, the
  // holder is left alone too, so a shortcut cannot be lost to a phrase that was not stored.
  EXPECT_EQ(phrase(holder.id).shortcut, QStringLiteral("ctrl+4")) << "the holder keeps its shortcut";

  // The dialog follows: the chip shows the default category, and "确定" stores it there.
  EXPECT_SOON_EQ(d->categoryChip()->look().text, QStringLiteral("默认分类"));
  // The typed text, the shortcut and the queued takeover have all outlasted the refusal. The
  // second attempt differs in its category alone and goes through.
  d->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  std::optional<Phrase> saved;
  for (const Phrase& row : await(dao->getAllPhrases()))
    if (row.content == QStringLiteral("新的")) saved = row;
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->categoryId, QStringLiteral("phrase_sys_default"));
  EXPECT_EQ(saved->shortcut, QStringLiteral("ctrl+4"));
  // The takeover is carried out now, with the write that succeeded.
  EXPECT_FALSE(phrase(holder.id).shortcut);
}

// Another device deletes the edited phrase, alone or with its group, while the dialog is
// open: "确定" writes nothing, says so and keeps the dialog with what the user typed.
TEST_F(PhraseDialogsTest, AnEditOfAPhraseDeletedMeanwhileKeepsTheTextAndSaysSo) {
  // The second case deletes the group as well, so that the dialog also has to deal with its group
  // vanishing. The message must still be the one about the phrase.
  struct Case {
    const char* what;
    bool withGroup;
  } cases[] = {{"the phrase deleted", false}, {"deleted with its group", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cat = await(dao->addPhraseCategory(QString::fromUtf8(c.what), std::nullopt));
    const auto g = await(dao->addPhraseGroup(cat.id, QStringLiteral("组")));
    const Phrase p = add(QStringLiteral("旧"), std::nullopt, g.id);
    // A combination for each case, because the holder of the first keeps its shortcut and stays in
    // the database during the second.
    const Phrase holder = add(QStringLiteral("持有者"), c.withGroup ? QStringLiteral("ctrl+7") : QStringLiteral("ctrl+8"));
    PhraseEditDialog* d = openEdit(p);
    ASSERT_NE(d, nullptr);
    d->editor()->editor()->insertPlainText(QStringLiteral("我的修改"));
    ASSERT_TRUE(testutil::waitUntil([&] { return d->state().content.contains(QStringLiteral("我的修改")); }));
    // The user takes the holder's shortcut over.
    ShortcutCaptureResult taken;
    taken.canonical = *holder.shortcut;
    taken.isNew = false;
    taken.holder = holder;
    // Goes through the dialog's own handling, so the replacement is queued just as it would be
    // after a key press.
    d->onShortcutCaptured(taken);
    QAbstractButton* replace = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (replace = visibleChild<QAbstractButton>(QStringLiteral("confirmOk"))); }));
    replace->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return !d->state().shortcutsToClear.isEmpty(); }));

    // The group is deleted before the phrase, and the save follows without a wait in between.
    if (c.withGroup) pullDeleted(QStringLiteral("phrase_groups"), g.id);
    pullDeleted(QStringLiteral("phrases"), p.id);
    // Taken after the deletion: the row still exists and carries its marks. Comparing with the row
    // before the deletion would report the pull's change as one of the dialog's.
    const Phrase stored = phrase(p.id);
    d->save();
    app::widgets::SnackBar* bar = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] {
      bar = host->findChild<app::widgets::SnackBar*>(QStringLiteral("phraseDialogSnackBar"));
      return bar && bar->message() == QStringLiteral("常用语不存在");
    }));
    // The snack follows the refused write: the dialog's state and the rows are final here.
    EXPECT_FALSE(editDone.isFinished()) << "the dialog stays open";
    EXPECT_TRUE(d->state().content.contains(QStringLiteral("我的修改"))) << "with what the user typed";
    // The whole row is compared, not just the content, so a write that revived the phrase or
    // merely changed its time would be noticed.
    EXPECT_EQ(phrase(p.id), stored) << "nothing written";
    EXPECT_EQ(phrase(holder.id).shortcut, holder.shortcut) << "the holder keeps its shortcut";

    host.reset();
    host = std::make_unique<QWidget>();
    host->resize(900, 640);
    host->show();
  }
}

// ---- editor ------------------------------------------------------------------------------

TEST_F(PhraseDialogsTest, EditorKeepsItsHistoryOnRebuildsAndTakesOnePicture) {
  const Phrase p = add(QStringLiteral("第一行\n第二行"));
  PhraseEditDialog* d = openEdit(p);
  ASSERT_NE(d, nullptr);
  PhraseSuperEditor* ed = d->editor();
  auto* text = ed->editor();
  text->setFocus();
  QTextCursor c = text->textCursor();
  // The caret is put at the end of the second line, and its position is kept, because a reload of
  // the document would move it.
  c.movePosition(QTextCursor::End);
  text->setTextCursor(c);
  const int end = c.position();
  QTest::keyClicks(text, QStringLiteral("  "));
  testutil::waitUntil([&] { return d->state().content == QStringLiteral("第一行\n第二行  "); });
  // The typed text has gone to the state, and the state is handed back to the editor. The pause
  // gives that return trip the time to do harm before the checks.
  settle();
  EXPECT_EQ(d->state().content, QStringLiteral("第一行\n第二行  ")) << "typed blanks survive";
  EXPECT_EQ(ed->loadCount(), 1) << "handing the reported content back loads nothing";
  // Three signs of the same rule: a reload would raise the count, move the caret and drop the undo
  // history.
  EXPECT_EQ(text->textCursor().position(), end + 2);
  EXPECT_TRUE(text->document()->isUndoAvailable());

  // Paste a picture: stored and placed at the caret; a second one is refused.
  clipboardPng = pngOf(1000, 200);
  EXPECT_TRUE(await(ed->tryPasteClipboardImage()));
  testutil::waitUntil([&] { return ed->hasInlineImage() && d->state().imageFile; });
  settle();
  ASSERT_TRUE(ed->hasInlineImage());
  ASSERT_TRUE(d->state().imageFile);
  const QString ref = *d->state().imageFile;
  EXPECT_EQ(d->state().imagePos, 2);
  const std::optional<QRectF> box = ed->imageRect();
  ASSERT_TRUE(box);
  // The picture of 1000 by 200 is shown 260 wide. The height follows in proportion: 200 * 260 /
  // 1000 = 52.
  EXPECT_NEAR(box->width(), 260, 1);
  EXPECT_NEAR(box->height(), 52, 1);
  shoot(QStringLiteral("phrase_edit_dialog_picture"));
  const int before = text->document()->characterCount();
  // True means that the clipboard held a picture and the paste is dealt with, not that one was
  // inserted. The refusal is seen in the toast and in the unchanged character count.
  EXPECT_TRUE(await(ed->tryPasteClipboardImage()));
  EXPECT_EQ(toasts, QStringList{"每条常用语最多 1 张图片"});
  EXPECT_EQ(text->document()->characterCount(), before);

  // No picture on the clipboard: the text is pasted instead.
  clipboardPng.reset();
  // False tells the caller that there was no picture, so that it goes on with the text.
  EXPECT_FALSE(await(ed->tryPasteClipboardImage()));

  // Delete the picture, then undo: the reference comes back with it.
  ed->deleteInlineImage();
  testutil::waitUntil([&] { return !d->state().imageFile; });
  settle();
  EXPECT_FALSE(d->state().imageFile);
  // The undo brings back the same reference, not a newly stored copy, so the file has to remain
  // stored while the deletion can still be undone.
  text->undoEdit();
  testutil::waitUntil([&] { return ed->hasInlineImage() && d->state().imageFile == ref; });
  settle();
  EXPECT_TRUE(ed->hasInlineImage());
  EXPECT_EQ(d->state().imageFile, ref);
  // Ctrl+Y redoes the deletion.
  QKeyEvent redo(QEvent::KeyPress, Qt::Key_Y, Qt::ControlModifier);
  // Sent as a key event and not as a direct call, so that the editor's own handling of the
  // combination is tested.
  QApplication::sendEvent(text, &redo);
  testutil::waitUntil([&] { return !ed->hasInlineImage() && !d->state().imageFile; });
  settle();
  EXPECT_FALSE(ed->hasInlineImage());
  EXPECT_FALSE(d->state().imageFile);
}

TEST_F(PhraseDialogsTest, APictureGoesOnlyIntoAParagraph) {
  // The editor is built on the stack and is nevertheless a child of the host. It is destroyed at
  // the end of the test body, before the host, and takes itself out of the host's children then.
  PhraseSuperEditor ed(PhraseEditorServices{media, db, [this] { return QtFuture::makeReadyFuture(clipboardPng); },
                                            [this](const QString& t) { toasts << t; }},
                       host.get());
  ed.show();
  ed.setContent(QString(), std::nullopt, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return ed.isReady(); }));
  EXPECT_TRUE(ed.isEmpty());
  // An untouched editor consumes Ctrl+Z and changes nothing.
  QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
  QApplication::sendEvent(ed.editor(), &undo);
  // Accepted although there is nothing to undo, so the key does not travel on to a parent that
  // might have an undo of its own.
  EXPECT_TRUE(undo.isAccepted());
  // A list item takes no picture; the picture stored for it is removed again, so no
  // file is left that no phrase uses.
  QTest::keyClicks(ed.editor(), QStringLiteral("- "));
  // Typing a dash and a blank turns the paragraph into a list item. The kind of a block is kept in
  // this property of its format, and the picture may be pasted only once the change has been made.
  ASSERT_TRUE(testutil::waitUntil([&] {
    return ed.editor()->textCursor().block().blockFormat().intProperty(QTextFormat::UserProperty + 1) !=
           int(app::richdoc::NodeKind::paragraph);
  }));
  clipboardPng = pngOf(40, 40);
  const int stored = int(media->savedBytes.size());
  EXPECT_TRUE(await(ed.tryPasteClipboardImage()));
  // The picture is stored before the place for it is examined. The count therefore goes up by one
  // even though the picture is refused afterwards.
  ASSERT_TRUE(testutil::waitUntil([&] { return int(media->savedBytes.size()) == stored + 1; }));
  const QString refused = QStringLiteral("saved%1").arg(media->counter);
  EXPECT_SOON_EQ(media->deleted, QStringList{refused});
  settle();
  EXPECT_FALSE(ed.hasInlineImage());
  EXPECT_FALSE(media->images.contains(refused));
  // The report is what a dialog would save. No reference in it means that the removed file is not
  // named in a phrase.
  EXPECT_FALSE(ed.lastReport().imageRef);
  // Without a caret the picture goes to the start of the first paragraph.
  PhraseSuperEditor fresh(PhraseEditorServices{media, db, [this] { return QtFuture::makeReadyFuture(clipboardPng); },
                                               [this](const QString& t) { toasts << t; }},
                          host.get());
  fresh.setContent(QStringLiteral("abc"), std::nullopt, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return fresh.isReady(); }));
  // This editor was neither shown nor clicked into, so there is no place the user chose.
  EXPECT_TRUE(await(fresh.tryPasteClipboardImage()));
  testutil::waitUntil([&] { return fresh.hasInlineImage(); });
  settle();
  EXPECT_TRUE(fresh.hasInlineImage());
  EXPECT_EQ(fresh.lastReport().imageLine, 0);
  EXPECT_EQ(fresh.lastReport().text, QStringLiteral("abc"));
}

// A picture refused where it would go in, because another came back meanwhile (an undo
// while the pasted one was read back), is removed again; the one shown stays stored.
TEST_F(PhraseDialogsTest, APictureRefusedAtInsertionIsRemovedAgain) {
  PhraseSuperEditor ed(PhraseEditorServices{media, db, [this] { return QtFuture::makeReadyFuture(clipboardPng); },
                                            [this](const QString& t) { toasts << t; }},
                       host.get());
  ed.show();
  ed.setContent(QStringLiteral("abc"), std::nullopt, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return ed.isReady(); }));
  clipboardPng = pngOf(40, 40);
  EXPECT_TRUE(await(ed.tryPasteClipboardImage()));
  ASSERT_TRUE(testutil::waitUntil([&] { return ed.hasInlineImage(); }));
  // The reference of the first picture, noted before the counter moves on with the second.
  const QString shown = QStringLiteral("saved%1").arg(media->counter);
  // Takes the picture out of the document but leaves it in the undo history. With none shown, the
  // second paste passes the check at its start.
  ed.deleteInlineImage();
  ASSERT_TRUE(testutil::waitUntil([&] { return !ed.hasInlineImage(); }));

  // While this promise is set, the media store's read waits for it. That holds the second paste
  // between storing its picture and inserting it, which is the gap the test needs.
  media->heldRead = std::make_shared<QPromise<std::optional<QString>>>();
  media->heldRead->start();
  const int saves = media->counter;
  QFuture<bool> paste = ed.tryPasteClipboardImage();
  // The counter shows that the second picture is stored. From here on the paste has nothing left
  // to wait for but the read.
  ASSERT_TRUE(testutil::waitUntil([&] { return media->counter == saves + 1; }));
  const QString refused = QStringLiteral("saved%1").arg(media->counter);
  ed.editor()->undoEdit();  // the first picture comes back
  // The first picture must be back before the read is answered; otherwise the second would find
  // the place free and be inserted.
  ASSERT_TRUE(testutil::waitUntil([&] { return ed.hasInlineImage(); }));
  // The store answers with a data URI, that is the picture's bytes as base64 behind a prefix with
  // its type. The bytes are valid, so the refusal cannot be put down to a broken picture.
  media->heldRead->addResult(std::optional<QString>(QStringLiteral("data:image/png;base64,") +
                                                    QString::fromLatin1(pngOf(40, 40).toBase64())));
  media->heldRead->finish();
  // True again for a picture that was refused, as the paste did find one on the clipboard.
  EXPECT_TRUE(await(paste));
  media->heldRead.reset();
  EXPECT_SOON_EQ(toasts, QStringList{"每条常用语最多 1 张图片"});
  EXPECT_SOON_EQ(media->deleted, QStringList{refused});
  settle();
  EXPECT_TRUE(media->images.contains(shown));
  // Removing the refused file must not touch the one that the undo brought back and that the
  // report names.
  EXPECT_EQ(ed.lastReport().imageRef, shown);
}

// Two pastes in quick succession: the second finds the first still being stored and is
// refused; one picture is shown and one file stored.
TEST_F(PhraseDialogsTest, TwoQuickPastesInsertOnePicture) {
  PhraseSuperEditor ed(PhraseEditorServices{media, db, [this] { return QtFuture::makeReadyFuture(clipboardPng); },
                                            [this](const QString& t) { toasts << t; }},
                       host.get());
  ed.show();
  ed.setContent(QStringLiteral("abc"), std::nullopt, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return ed.isReady(); }));
  clipboardPng = pngOf(40, 40);
  const int stored = int(media->savedBytes.size());
  // Both calls are made before either is awaited. At the second the document still holds no
  // picture, so looking at the document would not be enough to refuse it.
  QFuture<bool> first = ed.tryPasteClipboardImage();
  QFuture<bool> second = ed.tryPasteClipboardImage();
  EXPECT_TRUE(await(first));
  EXPECT_TRUE(await(second));
  testutil::waitUntil([&] { return ed.hasInlineImage(); });
  settle();
  EXPECT_TRUE(ed.hasInlineImage());
  // The refusal comes before the storing in this case, so there is no second file to remove
  // afterwards.
  EXPECT_EQ(int(media->savedBytes.size()), stored + 1);
  EXPECT_SOON_EQ(toasts, QStringList{"每条常用语最多 1 张图片"});
  int pictures = 0;
  // Counts the picture characters by the length of the fragments. Neighbouring characters with the
  // same format form one fragment, so counting fragments could take two equal pictures for one.
  for (QTextBlock b = ed.editor()->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().objectType() == app::widgets::editor::imageObjectType)
        pictures += it.fragment().length();
  EXPECT_EQ(pictures, 1);
}

// An editor given no clipboard reader takes no picture from the system clipboard and
// asks no host, even with a clipboard client alive in the process.
TEST_F(PhraseDialogsTest, AnEditorWithoutAReaderPastesNoPicture) {
  FakeClipboardHost clipboardHost(link.hostSide());
  // The host sends the picture as base64 text, and the client turns it back into bytes.
  clipboardHost.answer = engine::EncodableValue(pngOf(40, 40).toBase64().toStdString());
  app::clipboard::ClipboardClient client(link.engineSide());
  // Both functions are left empty, the reader and the toast. An empty reader means that there is
  // no picture to paste.
  PhraseSuperEditor ed(PhraseEditorServices{media, db, {}, {}}, host.get());
  ed.show();
  ed.setContent(QStringLiteral("abc"), std::nullopt, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return ed.isReady(); }));
  EXPECT_FALSE(await(ed.tryPasteClipboardImage()));
  settle();
  EXPECT_FALSE(ed.hasInlineImage());
  // The host would have answered with a picture. The empty list shows that it was not even asked.
  EXPECT_TRUE(clipboardHost.calls.isEmpty());

  // The same editor over the client reads the host's picture.
  PhraseSuperEditor over(PhraseEditorServices{media, db, [&client] { return client.readImagePng(); }, {}}, host.get());
  over.show();
  over.setContent(QStringLiteral("abc"), std::nullopt, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return over.isReady(); }));
  EXPECT_TRUE(await(over.tryPasteClipboardImage()));
  // A single paste asks the host a single time.
  EXPECT_EQ(clipboardHost.calls, QStringList{QStringLiteral("readImagePng")});
}

// The editor's own note on a second picture: two lines for 1.8 s in the window's snack
// bar. A picture it has no data for is drawn as the missing-image box, 200 × 200.
TEST_F(PhraseDialogsTest, EditorNoteAndMissingPicture) {
  // The toast function is left empty, which makes the editor show the note itself. The other tests
  // pass one and find the message in toasts.
  PhraseSuperEditor ed(PhraseEditorServices{media, db, [this] { return QtFuture::makeReadyFuture(clipboardPng); }, {}},
                       host.get());
  ed.resize(480, 180);
  ed.show();
  ed.setContent(QStringLiteral("abc"), std::nullopt, 0);
  ASSERT_TRUE(testutil::waitUntil([&] { return ed.isReady(); }));
  clipboardPng = pngOf(40, 40);
  EXPECT_TRUE(await(ed.tryPasteClipboardImage()));
  testutil::waitUntil([&] { return ed.hasInlineImage(); });
  settle();
  ASSERT_TRUE(ed.hasInlineImage());
  // The second paste is what brings up the note; the picture from the first is still in the
  // document.
  EXPECT_TRUE(await(ed.tryPasteClipboardImage()));
  app::widgets::SnackBar* bar = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    bar = host->findChild<app::widgets::SnackBar*>(QStringLiteral("phraseEditorSnackBar"));
    return bar && bar->isVisible();
  })) << "the editor's note shown";
  EXPECT_EQ(bar->message(), QStringLiteral("每条常用语最多 1 张图片"));
  EXPECT_EQ(bar->maxLines(), 2);
  EXPECT_EQ(bar->showMs(), 1800);

  // The missing-image box: clipped corners, the faint fill, the drawing in its middle.
  for (const bool dark : {false, true}) {
    QImage box(200, 200, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    QPainter p(&box);
    paintPhraseMissingImage(p, QRectF(0, 0, 200, 200), dark);
    p.end();
    // Three points are enough. The corner must be clear because the box is rounded, the point near
    // the left edge carries the faint fill alone, and the middle lies on the stroke, which is far
    // more opaque.
    EXPECT_EQ(qAlpha(box.pixel(0, 0)), 0) << dark;
    EXPECT_GT(qAlpha(box.pixel(20, 100)), 0) << dark;
    EXPECT_LT(qAlpha(box.pixel(20, 100)), 40) << dark;
    EXPECT_GT(qAlpha(box.pixel(100, 100)), 150) << "the drawing's stroke " << dark;
  }
  // In the editor: a picture whose source is not a data URI.
  ed.editor()->loadDocument(app::phrase::buildPhraseDocument(QStringLiteral("abc"), 1, QStringLiteral("missing"),
                                                             QStringLiteral("ref")));
  testutil::waitUntil([&] { return ed.imageRect().has_value(); });
  settle();
  const std::optional<QRectF> missing = ed.imageRect();
  ASSERT_TRUE(missing);
  // Without data there is no size to scale from, so the box has its fixed 200 by 200, unlike the
  // 260 by 52 of a picture that could be read.
  EXPECT_NEAR(missing->width(), 200, 1);
  EXPECT_NEAR(missing->height(), 200, 1);
  // At a height of 180 the box of 200 would not fit. The editor is made taller and scrolled to its
  // end before the picture is taken.
  ed.resize(480, 260);
  ed.editor()->verticalScrollBar()->setValue(ed.editor()->verticalScrollBar()->maximum());
  settle();
  testutil::saveScreenshot(QStringLiteral("phrase_editor_missing_picture"), ed);
}

// The emoji chip opens the picker; the pick shows on the chip and is written on save,
// and the chip's clear mark takes it away again.
TEST_F(PhraseDialogsTest, EmojiChipPicksClearsAndSaves) {
  QStringList opened;
  // The second value says whether the picker's clear entry was chosen. No pick at all stands for a
  // picker that was dismissed.
  std::optional<app::widgets::EmojiPick> answer = app::widgets::EmojiPick{QStringLiteral("🎉"), false};
  // The function refers to answer, so changing that variable decides what the next opening
  // returns. It also notes the name of the widget it was opened for, which counts the openings.
  services.pickEmoji = [&](QWidget* context) {
    opened << (context ? context->objectName() : QString());
    return QtFuture::makeReadyFuture(answer);
  };
  const Phrase p = add(QStringLiteral("带表情"));
  PhraseEditDialog* d = openEdit(p);
  ASSERT_NE(d, nullptr);
  PhraseChip* chip = visibleChild<PhraseChip>(QStringLiteral("emojiChip"));
  ASSERT_NE(chip, nullptr);
  EXPECT_FALSE(chip->look().selected);
  // The face is the placeholder of a chip without an emoji: it is shown while the chip is neither
  // selected nor clearable.
  EXPECT_EQ(chip->look().icon, QStringLiteral("😀"));
  EXPECT_FALSE(chip->look().clearable);

  // Clicked near the left edge, away from the clear mark, which has an action of its own once
  // there is an emoji.
  QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, chip->height() / 2));
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().icon == QStringLiteral("🎉"); }));
  EXPECT_EQ(opened, QStringList{QStringLiteral("emojiChip")});
  EXPECT_TRUE(chip->look().selected);
  EXPECT_EQ(chip->look().icon, QStringLiteral("🎉"));
  EXPECT_TRUE(chip->look().clearable);
  shoot(QStringLiteral("phrase_edit_dialog_emoji"));

  // A dismissed picker changes nothing; the picker's clear entry takes the emoji away.
  answer.reset();
  QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, chip->height() / 2));
  // A dismissed picker leaves no change to wait for, so the test lets some time pass and then
  // checks that the emoji is still the same.
  settle();
  EXPECT_EQ(d->state().icon, QStringLiteral("🎉"));
  answer = app::widgets::EmojiPick{std::nullopt, true};
  QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, chip->height() / 2));
  ASSERT_TRUE(testutil::waitUntil([&] { return !d->state().icon; }));
  // The chip's clear mark drops the emoji without opening the picker.
  answer = app::widgets::EmojiPick{QStringLiteral("🍀"), false};
  QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, chip->height() / 2));
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().icon == QStringLiteral("🍀"); }));
  ASSERT_TRUE(chip->look().clearable);
  QTest::mouseClick(chip, Qt::LeftButton, {}, chip->clearRect().center());
  ASSERT_TRUE(testutil::waitUntil([&] { return !d->state().icon; }));
  EXPECT_FALSE(chip->look().selected);
  // Four openings: the first pick, the dismissed one, the clear entry and the clover. The click on
  // the clear mark is not among them.
  EXPECT_EQ(opened.size(), 4);
  // The last pick is what the save writes.
  QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, chip->height() / 2));
  ASSERT_TRUE(testutil::waitUntil([&] { return d->state().icon == QStringLiteral("🍀"); }));
  EXPECT_EQ(opened.size(), 5);
  d->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return editDone.isFinished(); }));
  EXPECT_EQ(phrase(p.id).icon, QStringLiteral("🍀"));
}

// ---- move dialog --------------------------------------------------------------------

TEST_F(PhraseDialogsTest, MoveDialogListsTheCategorysGroupsAndMoves) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("家务"), std::nullopt));
  const auto g1 = await(dao->addPhraseGroup(cat.id, QStringLiteral("厨房")));
  const auto g2 = await(dao->addPhraseGroup(cat.id, QStringLiteral("客厅")));
  // A group in another category. It must not be offered, so the dialog has three rows: ungrouped
  // and the two groups of this category.
  await(dao->addPhraseGroup(QStringLiteral("phrase_sys_default"), QStringLiteral("别处")));
  const Phrase p = add(QStringLiteral("洗碗"), std::nullopt, std::nullopt, cat.id);
  for (auto theme : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    setThemeBrightness(host.get(), theme);
    // The phrase is read again in each pass, since the first pass moves it into a group and the
    // second has to start from there.
    QFuture<void> done = showMovePhraseDialog(host.get(), services, phrase(p.id));
    PhraseMoveDialog* d = nullptr;
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return (d = testutil::shownChild<PhraseMoveDialog>(host.get())) && d->rows().size() == 3; }));
    EXPECT_EQ(d->category(), cat.id);
    shoot(theme == app::widgets::Brightness::dark ? QStringLiteral("phrase_move_dialog_dark")
                                                   : QStringLiteral("phrase_move_dialog"));
    if (theme == app::widgets::Brightness::light) {
      // Row 0 is the ungrouped entry and the groups follow in their order, so the second group is
      // row 2.
      d->rows().at(2)->click();  // 客厅
      ASSERT_TRUE(testutil::waitUntil([&] { return done.isFinished(); }));
      EXPECT_EQ(phrase(p.id).groupId, g2.id);
    } else {
      d->rows().at(0)->click();  // 未分组
      ASSERT_TRUE(testutil::waitUntil([&] { return done.isFinished(); }));
      EXPECT_FALSE(phrase(p.id).groupId);
      // Leaving the group keeps the category, so the phrase does not fall back to the default one.
      EXPECT_EQ(phrase(p.id).categoryId, cat.id);
    }
    // Carries out the pending deletion of the closed dialog, so that the next search cannot find
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Choosing the checked row stores the same place again and closes.
  clock.setMs(clock.nowMs() + 60'000);
  const Phrase before = phrase(p.id);
  QFuture<void> again = showMovePhraseDialog(host.get(), services, before);
  PhraseMoveDialog* d = nullptr;
  ASSERT_TRUE(testutil::waitUntil(
      [&] { return (d = testutil::shownChild<PhraseMoveDialog>(host.get())) && d->rows().size() == 3; }));
  d->rows().at(0)->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return again.isFinished(); }));
  // Chosen again, the same place is still written. The clock was moved on by 60 seconds
  // beforehand, because with an unchanged time the write could not be seen in the row.
  EXPECT_GT(phrase(p.id).updatedAt, before.updatedAt);
  EXPECT_FALSE(phrase(p.id).groupId);
  (void)g1;
}

// Escape, or a click that presses and releases outside the card, closes the move dialog
// (it has no 取消) and leaves the phrase where it was; a click on the card does not.
TEST_F(PhraseDialogsTest, MoveDialogClosesOnEscapeOrAClickOutsideAndMovesNothing) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("家务"), std::nullopt));
  const auto g1 = await(dao->addPhraseGroup(cat.id, QStringLiteral("厨房")));
  await(dao->addPhraseGroup(cat.id, QStringLiteral("客厅")));
  const Phrase p = add(QStringLiteral("洗碗"), std::nullopt, g1.id, cat.id);
  // Read back from the database, so the comparison is between two stored rows and not with the
  // value add returned.
  const Phrase before = phrase(p.id);
  enum class Way { escape, clickOutside };
  for (Way way : {Way::escape, Way::clickOutside}) {
    SCOPED_TRACE(way == Way::escape ? "Escape" : "a click outside");
    QFuture<void> done = showMovePhraseDialog(host.get(), services, phrase(p.id));
    PhraseMoveDialog* d = nullptr;
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return (d = testutil::shownChild<PhraseMoveDialog>(host.get())) && d->rows().size() == 3; }));
    // The overlay covers the host around the card and receives the clicks outside it as well as
    // the Escape key.
    auto* overlay = qobject_cast<app::widgets::ModalOverlay*>(d->parentWidget());
    ASSERT_NE(overlay, nullptr);
    // A click on the card itself (between its rows) leaves it open.
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(d->width() / 2, 8));
    if (way == Way::escape) {
      QTest::keyClick(overlay, Qt::Key_Escape);
    } else {
      EXPECT_FALSE(done.isFinished()) << "a click on the card closed it";
      // A point close to the overlay's corner, well away from the card in its middle.
      QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
    }
    ASSERT_TRUE(testutil::waitUntilDeleted([&] { return done.isFinished(); }));
    EXPECT_EQ(testutil::shownChild<PhraseMoveDialog>(host.get()), nullptr);
    const Phrase after = phrase(p.id);
    EXPECT_EQ(after.groupId, before.groupId);
    EXPECT_EQ(after.categoryId, before.categoryId);
    // The time is the strict check. As choosing the current row writes the same place with a new
    // time, the group and the category alone would not reveal such a write.
    EXPECT_EQ(after.updatedAt, before.updatedAt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// ---- group dialog --------------------------------------------------------------------

TEST_F(PhraseDialogsTest, GroupDialogAddsReordersAndDeletes) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("工作"), std::nullopt));
  const auto a = await(dao->addPhraseGroup(cat.id, QStringLiteral("甲组")));
  const auto b = await(dao->addPhraseGroup(cat.id, QStringLiteral("乙组")));
  const Phrase inA = add(QStringLiteral("一"), std::nullopt, a.id);
  const Phrase inB = add(QStringLiteral("二"), std::nullopt, b.id);
  // This id names a view of the page and not a stored category, so the dialog cannot list groups
  // for it and falls back to the default category.
  view->setSelectedCategory(QStringLiteral("virtual:recent"));
  QFuture<void> done = showPhraseGroupDialog(host.get(), services);
  PhraseGroupDialog* d = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (d = host->findChild<PhraseGroupDialog*>()) && d->loaded(); }));
  EXPECT_EQ(d->effectiveCategory(), QStringLiteral("phrase_sys_default"));
  // The two groups made above belong to the other category, so the default one has none and the
  // text for an empty list is shown.
  EXPECT_TRUE(d->emptyText()->isVisible());

  // The category menu picks "工作".
  d->pickCategory();
  QList<QAbstractButton*> rows;
  // Two rows: the default category, which exists from the start, and the one added here, in that
  // order.
  ASSERT_TRUE(testutil::waitUntil([&] { return (rows = openPhraseMenuRows(d)).size() == 2; }));
  rows[1]->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return d->list()->groups().size() == 2; }));

  // The blanks around the name are there to be removed; the stored name is compared without them.
  d->nameField()->edit()->setText(QStringLiteral("  丙组  "));
  QTest::keyClick(d->nameField()->edit(), Qt::Key_Return);
  // The list follows the store, and the field is emptied by the add's answer, which may
  // come a turn later.
  ASSERT_TRUE(testutil::waitUntil([&] { return d->list()->groups().size() == 3; }));
  EXPECT_EQ(d->list()->groups().back().name, QStringLiteral("丙组"));
  EXPECT_SOON(d->nameField()->text().isEmpty());
  for (auto theme : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    setThemeBrightness(host.get(), theme);
    shoot(theme == app::widgets::Brightness::dark ? QStringLiteral("phrase_group_dialog_dark")
                                                   : QStringLiteral("phrase_group_dialog"));
  }
  setThemeBrightness(host.get(), app::widgets::Brightness::light);

  // Drag the first row onto the third.
  PhraseGroupList* list = d->list();
  // Both points are moved by the same 60 pixels to the left of the row's middle, so the drag runs
  // straight down.
  const QPoint from = list->rowRect(0).center() - QPoint(60, 0);
  const QPoint to = list->rowRect(2).center() - QPoint(60, 0);
  QTest::mousePress(list, Qt::LeftButton, {}, from);
  // Built by hand so that it says the left button is held during the move, without naming it as
  // the button that changed.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), list->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(list, &move);
  QTest::mouseRelease(list, Qt::LeftButton, {}, to);
  ASSERT_TRUE(testutil::waitUntil([&] { return list->groups().front().id == b.id; }));
  QStringList names;
  for (const auto& g : list->groups()) names << g.name;
  // Dropped on the middle of the third row, the first row ends up before it and not behind it: the
  // order 甲, 乙, 丙 becomes 乙, 甲, 丙.
  EXPECT_EQ(names, (QStringList{"乙组", "甲组", "丙组"}));

  // Delete 甲组 moving its phrases to 未分组: they stay in the category.
  view->setSelectedGroup(a.id);
  // The call returns at once with a future, which finishes when the user has answered and the
  // deletion is done. It must therefore not be awaited before the button is clicked.
  QFuture<bool> deleted = d->deleteGroup(a);
  app::widgets::GroupDeleteDialog* card = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (card = visibleChild<app::widgets::GroupDeleteDialog>(QStringLiteral("groupDeleteDialog"))); }));
  EXPECT_EQ(card->findChild<QRadioButton*>(QStringLiteral("keepTasks"))->text(), QStringLiteral("仅删除分组，常用语移动到："));
  EXPECT_EQ(card->targetName(), QStringLiteral("未分组"));
  shoot(QStringLiteral("phrase_group_delete_dialog"));
  card->findChild<QAbstractButton*>(QStringLiteral("confirmOk"))->click();
  EXPECT_TRUE(await(deleted));
  EXPECT_FALSE(phrase(inA.id).groupId);
  EXPECT_EQ(phrase(inA.id).categoryId, cat.id);
  // The page had the deleted group selected. It goes back to the tab with all phrases instead of
  // pointing to a group that no longer exists.
  EXPECT_EQ(view->selectedGroup(), QStringLiteral("__phrase_all__"));

  // Delete 乙组 with its phrases: purge tombstones, not in the trash.
  setThemeBrightness(host.get(), app::widgets::Brightness::dark);
  deleted = d->deleteGroup(b);
  ASSERT_TRUE(testutil::waitUntil([&] { return (card = visibleChild<app::widgets::GroupDeleteDialog>(QStringLiteral("groupDeleteDialog"))); }));
  // Choosing to delete the phrases as well brings up the warning, which appears a little later.
  card->findChild<QRadioButton*>(QStringLiteral("deleteTasks"))->click();
  EXPECT_SOON(card->warning()->isVisible());
  shoot(QStringLiteral("phrase_group_delete_dialog_drop_dark"));
  card->findChild<QAbstractButton*>(QStringLiteral("confirmOk"))->click();
  EXPECT_TRUE(await(deleted));
  // The row is kept as a marker: it has a deletion time, and a reserved word stands in the
  // shortcut column. This tells it from a phrase in the trash, which could be restored.
  EXPECT_EQ(phrase(inB.id).shortcut, QStringLiteral("__phrase_purge__"));
  EXPECT_TRUE(phrase(inB.id).deletedAt.has_value());
  EXPECT_EQ(phrase(inB.id).status, 0);

  // A group without phrases goes at once.
  const auto c = d->list()->groups().back();
  // With no phrases to decide about there is no question, so the future can be awaited directly.
  // If a dialog did open, it would not finish.
  EXPECT_TRUE(await(d->deleteGroup(c)));
  QMetaObject::invokeMethod(host->findChild<QWidget*>(QStringLiteral("groupDialogClose")), "click");
  ASSERT_TRUE(testutil::waitUntil([&] { return done.isFinished(); }));
}

// The group's rename dialog follows the stored group while it is open and writes back
// only what the user changed there: an icon set on another device meanwhile stays. The
// write leaves a group deleted meanwhile as its deletion left it.
TEST_F(PhraseDialogsTest, GroupRenameWritesOnlyWhatTheUserChanged) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("工作"), std::nullopt));
  const auto g = await(dao->addPhraseGroup(cat.id, QStringLiteral("甲组")));
  pull(QStringLiteral("phrase_groups"), g.id, QStringLiteral("icon = '📚'"));
  auto groupRow = [&](const QString& id) {
    // Selects by id alone, so the row is also found once the group is marked as deleted. The
    // result is dereferenced, so the id must exist.
    return *db->runSync([id](app::db::Executor& x) { return x.selectRow<app::db::PhraseGroupsTable>(QStringLiteral("id = ?"), {id}); });
  };
  view->setSelectedCategory(cat.id);
  QFuture<void> done = showPhraseGroupDialog(host.get(), services);
  PhraseGroupDialog* d = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (d = host->findChild<PhraseGroupDialog*>()) && d->loaded(); }));
  d->renameGroup(groupRow(g.id));
  app::widgets::NameIconDialog* rename = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (rename = host->findChild<app::widgets::NameIconDialog*>()); }));
  EXPECT_EQ(rename->icon(), QStringLiteral("📚"));
  // Changes the icon in the database while the dialog already shows the old one.
  pull(QStringLiteral("phrase_groups"), g.id, QStringLiteral("icon = '🎯'"));
  EXPECT_SOON_EQ(rename->icon(), std::optional<QString>(QStringLiteral("🎯")));
  rename->field()->edit()->setText(QStringLiteral("甲组改"));
  // The name alone was edited. The dialog must not treat the icon it displays as something the
  // user chose.
  QTest::mouseClick(rename->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return groupRow(g.id).name == QStringLiteral("甲组改"); }));
  EXPECT_EQ(groupRow(g.id).icon, QStringLiteral("🎯"));

  pullDeleted(QStringLiteral("phrase_groups"), g.id);
  // The row as the deletion left it, taken before the update is tried.
  const auto gone = groupRow(g.id);
  await(dao->updatePhraseGroup(g.id, QStringLiteral("再改"), QStringLiteral("🎨")));
  // The update ends without an error and without a change: a late rename neither revives the group
  // nor moves its time.
  EXPECT_EQ(groupRow(g.id), gone);
  QMetaObject::invokeMethod(host->findChild<QWidget*>(QStringLiteral("groupDialogClose")), "click");
  ASSERT_TRUE(testutil::waitUntil([&] { return done.isFinished(); }));
}

TEST_F(PhraseDialogsTest, GroupDeleteFollowsTheStoredGroupsWhileOpen) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("工作"), std::nullopt));
  const auto a = await(dao->addPhraseGroup(cat.id, QStringLiteral("甲组")));
  const auto b = await(dao->addPhraseGroup(cat.id, QStringLiteral("乙组")));
  const auto c = await(dao->addPhraseGroup(cat.id, QStringLiteral("丙组")));
  const Phrase inA = add(QStringLiteral("一"), std::nullopt, a.id);
  view->setSelectedCategory(cat.id);
  QFuture<void> done = showPhraseGroupDialog(host.get(), services);
  PhraseGroupDialog* d = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (d = host->findChild<PhraseGroupDialog*>()) && d->loaded(); }));
  QFuture<bool> deleted = d->deleteGroup(a);
  app::widgets::GroupDeleteDialog* card = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (card = visibleChild<app::widgets::GroupDeleteDialog>(QStringLiteral("groupDeleteDialog"))); }));
  auto* box = static_cast<QAbstractButton*>(card->targetBox());
  // Sets the target directly, as if it had been picked in the menu.
  card->setTarget(c.id);
  EXPECT_EQ(box->text(), QStringLiteral("丙组"));

  // Another device deletes the chosen target and renames the other group while the
  // dialog is open: the box and the picker show the groups as they are.
  await(dao->deletePhraseGroup(c.id));
  await(dao->updatePhraseGroup(b.id, QStringLiteral("乙组改")));
  // The chosen target is gone, so the box falls back to ungrouped. Keeping it would move the
  // phrases into a deleted group.
  EXPECT_SOON_EQ(box->text(), QStringLiteral("未分组"));
  // The picker is opened only after the list has the new name, so that its entries are built from
  // the current groups.
  ASSERT_TRUE(testutil::waitUntil([&] {
    return !d->list()->groups().empty() && d->list()->groups().back().name == QStringLiteral("乙组改");
  }));
  QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
  app::widgets::GroupTargetMenu* picker = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    // The menu is a window of its own and not a child of the host, so it is searched among the
    // application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<app::widgets::GroupTargetMenu*>(w); m && m->isVisible()) picker = m;
    return picker != nullptr;
  }));
  QStringList names;
  for (QAbstractButton* r : picker->rows()) names << r->text();
  // Neither 甲组, which is about to be deleted and cannot be its own target, nor the deleted 丙组 is
  // offered.
  EXPECT_EQ(names, (QStringList{"未分组", "乙组改"}));
  picker->close();

  // Confirming ungroups the phrase into the category, where its tabs show it.
  card->findChild<QAbstractButton*>(QStringLiteral("confirmOk"))->click();
  EXPECT_TRUE(await(deleted));
  EXPECT_FALSE(phrase(inA.id).groupId);
  EXPECT_EQ(phrase(inA.id).categoryId, cat.id);
  // Moving the phrase out of its group leaves its status alone, unlike the deletion together with
  // the group.
  EXPECT_EQ(phrase(inA.id).status, inA.status);
  QMetaObject::invokeMethod(host->findChild<QWidget*>(QStringLiteral("groupDialogClose")), "click");
  ASSERT_TRUE(testutil::waitUntil([&] { return done.isFinished(); }));
}

}  // namespace

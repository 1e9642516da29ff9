// Escape in a dialog of the kit: it does what the dialog's cancel does, from wherever
// the keyboard is in the dialog, unless the focused widget takes the key itself; a
// dialog without a cancel closes on it, and on a click outside, unless it stays until
// it is done.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "app/widgets/dialogs/dialog_parts.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

// A field that takes Escape for itself (as a capture field does).
class EscapeEatingField : public QLineEdit {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

TEST(DialogEscape, DoesWhatTheCancelDoes) {
  enum class Cancel { button, disabledButton, closeButton, none };
  const struct {
    const char* name;
    Cancel cancel;
    std::optional<bool> closesOnOutsideClick;  // none: the default
    bool ownAction;  // the dialog sets its own way out
    bool fieldEatsEscape;
    int cancelClicks;
    bool closed;
  } cases[] = {
      {"the cancel button", Cancel::button, false, false, false, 1, true},
      {"the cancel button before the dialog's own way out", Cancel::button, false, true, false, 1, true},
      {"a close button", Cancel::closeButton, false, false, false, 1, true},
      {"a disabled cancel", Cancel::disabledButton, true, false, false, 0, false},
      {"no cancel, closed by a click outside", Cancel::none, true, false, false, 0, true},
      {"no cancel, the dialog's own way out", Cancel::none, false, true, false, 0, true},
      {"no cancel, the default: closed as by a click outside", Cancel::none, std::nullopt, false, false, 0, true},
      {"the cancel button by default", Cancel::button, std::nullopt, false, false, 1, true},
      {"no cancel, a dialog that stays until it is done", Cancel::none, false, false, false, 0, false},
      {"a field that takes Escape", Cancel::button, false, true, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QLineEdit* field = c.fieldEatsEscape ? new EscapeEatingField : new QLineEdit;
    QList<QWidget*> actions;
    DialogButton* cancel = nullptr;
    if (c.cancel != Cancel::none) {
      cancel = new DialogButton(DialogButton::Kind::text,
                                c.cancel == Cancel::closeButton ? QStringLiteral("关闭") : QStringLiteral("取消"));
      cancel->setEnabled(c.cancel != Cancel::disabledButton);
      actions << cancel;
    }
    auto* confirm = new DialogButton(DialogButton::Kind::filled, QStringLiteral("确定"));
    actions << confirm;
    auto* card = new DialogCard(nullptr, field, actions);
    QPointer<ModalOverlay> overlay = new ModalOverlay(&window, card);
    if (c.closesOnOutsideClick) overlay->setClosesOnOutsideClick(*c.closesOnOutsideClick);
    int ownExits = 0;
    if (c.ownAction)
      overlay->setEscapeAction([&] {
        ++ownExits;
        overlay->close();
      });
    int cancelClicks = 0;
    if (cancel) {
      QObject::connect(cancel, &QPushButton::clicked, [&] {
        ++cancelClicks;
        overlay->close();
      });
    }
    QSignalSpy confirms(confirm, &QPushButton::clicked);
    field->setFocus();
    ASSERT_TRUE(testutil::waitUntil([&] { return QApplication::focusWidget() == field; })) << "the field never took the keyboard";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // What Escape should do, then a while for what it should not.
    testutil::waitUntil([&] {
      return cancelClicks == c.cancelClicks && ownExits == (c.ownAction && c.cancel == Cancel::none ? 1 : 0) &&
             (overlay.isNull() || !overlay->isVisible()) == c.closed;
    });
    testutil::drainEvents();
    EXPECT_EQ(cancelClicks, c.cancelClicks);
    EXPECT_EQ(ownExits, c.ownAction && c.cancel == Cancel::none ? 1 : 0);
    EXPECT_EQ(overlay.isNull() || !overlay->isVisible(), c.closed);
    EXPECT_EQ(confirms.count(), 0);
  }
}

// A click outside the card (press and release there) closes a dialog without a cancel
// button by default, and leaves one with "取消" open: that one is left by its cancel.
TEST(DialogOutsideClick, ClosesADialogWithoutCancel) {
  const struct {
    const char* name;
    bool withCancel;
    std::optional<bool> closesOnOutsideClick;
    bool pressInside;  // pressed on the card, released outside
    bool closed;
  } cases[] = {
      {"no cancel, by default", false, std::nullopt, false, true},
      {"no cancel, a press that started on the card", false, std::nullopt, true, false},
      {"a cancel button, by default", true, std::nullopt, false, false},
      {"a cancel button, asked to close", true, true, false, true},
      {"no cancel, a dialog that stays until it is done", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(800, 600);
    window.show();
    QList<QWidget*> actions;
    if (c.withCancel) actions << new DialogButton(DialogButton::Kind::text, QStringLiteral("取消"));
    auto* confirm = new DialogButton(DialogButton::Kind::filled, QStringLiteral("确定"));
    actions << confirm;
    auto* card = new DialogCard(nullptr, new QLineEdit, actions);
    QPointer<ModalOverlay> overlay = new ModalOverlay(&window, card);
    if (c.closesOnOutsideClick) overlay->setClosesOnOutsideClick(*c.closesOnOutsideClick);
    QSignalSpy closed(overlay.data(), &ModalOverlay::closed);
    QSignalSpy confirms(confirm, &QPushButton::clicked);
    ASSERT_TRUE(testutil::waitUntil([&] { return card->isVisible() && card->width() > 0; }));
    const QPoint outside(4, 4);
    const QPoint onCard = card->geometry().center();
    QTest::mousePress(overlay, Qt::LeftButton, {}, c.pressInside ? onCard : outside);
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, outside);
    if (c.closed) {
      EXPECT_TRUE(testutil::waitUntil([&] { return overlay.isNull() || !overlay->isVisible(); }));
    } else {
      EXPECT_FALSE(overlay.isNull() || !overlay->isVisible());  // the release was handled at once
    }
    EXPECT_EQ(closed.count(), c.closed ? 1 : 0);
    EXPECT_EQ(confirms.count(), 0);
  }
}

}  // namespace
}  // namespace app::widgets

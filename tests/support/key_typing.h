#pragma once
// Types text into a widget as key presses that carry each character as their text, the
// way a keyboard or an input method delivers it (QTest::keyClicks cannot type characters
// beyond Latin-1).
#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace testutil {

inline void typeChars(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    const int key = ch.isLetterOrNumber() && ch.unicode() < 0x80 ? ch.toUpper().unicode() : ch.unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(widget, &release);
  }
}

}  // namespace testutil

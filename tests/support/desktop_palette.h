#pragma once
// The desktop's colours as the program gets them: the application palette that a KDE
// session with the "BreezeDark" colour scheme (~/.config/kdeglobals, its Window, View,
// Button and Selection groups) sets, and a scope that sets a palette the way the desktop
// does and puts the previous one back.
#include <QApplication>
#include <QColor>
#include <QPalette>

namespace testutil {

inline QPalette breezeDarkPalette() {
  const QColor window(0x20, 0x23, 0x26), view(0x14, 0x16, 0x18), button(0x29, 0x2C, 0x30);
  const QColor text(0xFC, 0xFC, 0xFC), selection(0x3D, 0xAE, 0xE9);
  QPalette p(button, window);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, view);
  p.setColor(QPalette::AlternateBase, QColor(0x1D, 0x1F, 0x22));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::PlaceholderText, QColor(0xA1, 0xA9, 0xB1));
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, selection);
  p.setColor(QPalette::HighlightedText, text);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Link, QColor(0x1D, 0x99, 0xF3));
  return p;
}

class DesktopPalette {
 public:
  explicit DesktopPalette(const QPalette& palette) : before_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~DesktopPalette() { QApplication::setPalette(before_); }
  DesktopPalette(const DesktopPalette&) = delete;
  DesktopPalette& operator=(const DesktopPalette&) = delete;

 private:
  QPalette before_;
};

}  // namespace testutil

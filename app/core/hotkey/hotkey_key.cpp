#include "app/core/hotkey/hotkey_key.h"

namespace app::hotkey {

int unshiftedKey(int key) {
  switch (key) {
    case Qt::Key_Exclam: return Qt::Key_1;
    case Qt::Key_At: return Qt::Key_2;
    case Qt::Key_NumberSign: return Qt::Key_3;
    case Qt::Key_Dollar: return Qt::Key_4;
    case Qt::Key_Percent: return Qt::Key_5;
    case Qt::Key_AsciiCircum: return Qt::Key_6;
    case Qt::Key_Ampersand: return Qt::Key_7;
    case Qt::Key_Asterisk: return Qt::Key_8;
    case Qt::Key_ParenLeft: return Qt::Key_9;
    case Qt::Key_ParenRight: return Qt::Key_0;
    case Qt::Key_Underscore: return Qt::Key_Minus;
    case Qt::Key_Plus: return Qt::Key_Equal;
    case Qt::Key_BraceLeft: return Qt::Key_BracketLeft;
    case Qt::Key_BraceRight: return Qt::Key_BracketRight;
    case Qt::Key_Bar: return Qt::Key_Backslash;
    case Qt::Key_Colon: return Qt::Key_Semicolon;
    case Qt::Key_QuoteDbl: return Qt::Key_Apostrophe;
    case Qt::Key_Less: return Qt::Key_Comma;
    case Qt::Key_Greater: return Qt::Key_Period;
    case Qt::Key_Question: return Qt::Key_Slash;
    case Qt::Key_AsciiTilde: return Qt::Key_QuoteLeft;
    default: return key;
  }
}

int recordedKey(int key, Qt::KeyboardModifiers modifiers) {
  // A keypad key keeps its own symbol under Shift ("*" is not "8").
  if (modifiers & Qt::KeypadModifier) return key;
  return modifiers & Qt::ShiftModifier ? unshiftedKey(key) : key;
}

int qtKeyOfLatinKeysym(quint32 sym) {
  if (sym >= 'a' && sym <= 'z') return int(sym - 'a' + Qt::Key_A);
  if (sym >= 0x20 && sym <= 0x7e) return int(sym);
  // Latin-1 small letters (à = 0xe0 … þ = 0xfe, not ÷ = 0xf7) have their capitals 0x20 lower.
  if (sym >= 0xe0 && sym <= 0xfe && sym != 0xf7) return int(sym - 0x20);
  if (sym >= 0xa0 && sym <= 0xff) return int(sym);
  return 0;
}

namespace {

bool isLetterOrDigit(int key) {
  return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

}  // namespace

int recordedKey(int key, Qt::KeyboardModifiers modifiers, const KeyLevels& levels) {
  if (!levels.known() || (modifiers & Qt::KeypadModifier)) return recordedKey(key, modifiers);
  const int unshifted = qtKeyOfLatinKeysym(levels.unshifted);
  if (isLetterOrDigit(unshifted)) return unshifted;
  // Layouts whose digits need Shift: the digit names the key (it is what the host grabs).
  const int shifted = qtKeyOfLatinKeysym(levels.shifted);
  if (isLetterOrDigit(shifted)) return shifted;
  return unshifted ? unshifted : key;
}

}  // namespace app::hotkey

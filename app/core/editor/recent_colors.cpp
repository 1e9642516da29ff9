/*
 * Converts colours to and from their stored text, supplies the picker's fixed grid and keeps the
 * recent colours. RecentColors fills its two lists in load; remember reorders one of them through
 * withRecentColor and then writes both back. Call load before the first remember, or the save
 * replaces what was stored with the lists in memory. Alpha is not stored, so a colour that is not
 * opaque comes back opaque after a reload.
 */
#include "app/core/editor/recent_colors.h"

#include <algorithm>

#include "app/core/editor/emoji/recent_emoji_store.h"

namespace app::editor {

QString colorToHex(Argb color) {
  // The mask drops alpha and the padding keeps leading zeros: 0xFF0A0B0C gives "#0A0B0C".
  return QStringLiteral("#%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<Argb> hexToColor(const QString& text) {
  QString digits = text;
  if (const qsizetype hash = digits.indexOf(QLatin1Char('#')); hash >= 0) digits.remove(hash, 1);
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok, 16);
  if (!ok) return std::nullopt;
  // Higher bits are cut and alpha is set to FF, so "#80112233" gives 0xFF112233. Short forms are
  // not expanded: "#FFF" is the number 0xFFF and gives 0xFF000FFF.
  return Argb(0xFF000000u | (value & 0xFFFFFFu));
}

// Ten entries, as in each palette row, so the columns of the grid line up.
const std::vector<Argb>& standardColors() {
  static const std::vector<Argb> colors = {0xFF000000, 0xFF262626, 0xFF434343, 0xFF595959, 0xFF8C8C8C,
                                           0xFFBFBFBF, 0xFFD9D9D9, 0xFFE8E8E8, 0xFFF5F5F5, 0xFFFFFFFF};
  return colors;
}

const std::vector<std::vector<Argb>>& paletteRows() {
  static const std::vector<std::vector<Argb>> rows = {
      {0xFFDF2A3F, 0xFFED740C, 0xFFECAA04, 0xFFFBDE28, 0xFF74B602, 0xFF1DC0C9, 0xFF117CEE, 0xFF2F4BDA, 0xFF601BDE,
       0xFFD22D8D},
      {0xFFFBE4E7, 0xFFFDE6D3, 0xFFF9EFCD, 0xFFFBF5CB, 0xFFE8F7CF, 0xFFCEF5F7, 0xFFD9EAFC, 0xFFD9DFFC, 0xFFE6DCF9,
       0xFFFBDFEF},
      {0xFFF1A2AB, 0xFFF8B881, 0xFFF5D480, 0xFFFCE75A, 0xFFC1E77E, 0xFF81DFE4, 0xFF81BBF8, 0xFF96A7FD, 0xFFBA9BF2,
       0xFFF297CC},
      {0xFFE4495B, 0xFFF38F39, 0xFFF3BB2F, 0xFFEDCE02, 0xFF8CCF17, 0xFF01B2BC, 0xFF2F8EF4, 0xFF4861E0, 0xFF7E45E8,
       0xFFE746A4},
      {0xFFAD1A2B, 0xFFC75C00, 0xFFC99103, 0xFFA58F04, 0xFF5C8D07, 0xFF07787E, 0xFF0C68CA, 0xFF213BC0, 0xFF4C16B1,
       0xFFAE146E},
      {0xFF70000D, 0xFF663000, 0xFF664900, 0xFF665800, 0xFF2A4200, 0xFF004347, 0xFF00346B, 0xFF101E60, 0xFF270070,
       0xFF5C0036},
  };
  return rows;
}

std::vector<Argb> withRecentColor(std::vector<Argb> list, Argb color) {
  // Removing the colour first keeps it unique and lets a repeated pick move to the front without
  // pushing another colour out of a full list.
  list.erase(std::remove(list.begin(), list.end(), color), list.end());
  list.insert(list.begin(), color);
  // Drops entries from the back, the ones used longest ago.
  if (list.size() > std::size_t(kMaxRecentColors)) list.resize(std::size_t(kMaxRecentColors));
  return list;
}

namespace {
std::vector<Argb> readList(emoji::StringListPrefs& prefs, const char* key) {
  std::vector<Argb> out;
  const std::optional<QStringList> texts = prefs.getStringList(QString::fromLatin1(key));
  if (!texts) return out;
  for (const QString& t : *texts) {
    if (const std::optional<Argb> c = hexToColor(t)) out.push_back(*c);
  }
  return out;
}

QStringList texts(const std::vector<Argb>& colors) {
  QStringList out;
  for (const Argb c : colors) out << colorToHex(c);
  return out;
}
}  // namespace

void RecentColors::load() {
  // Without preferences the lists keep what they hold; with them, a missing key empties its list.
  if (!prefs_) return;
  text_ = readList(*prefs_, kTextKey);
  background_ = readList(*prefs_, kBackgroundKey);
}

void RecentColors::remember(ColorKind kind, Argb color) {
  std::vector<Argb>& list = kind == ColorKind::text ? text_ : background_;
  // The list is moved into the by-value parameter and refilled from the result. A loaded list
  // longer than the limit is shortened here, once a colour of its kind is remembered.
  list = withRecentColor(std::move(list), color);
  save();
}

void RecentColors::save() {
  if (!prefs_) return;
  prefs_->setStringList(QString::fromLatin1(kTextKey), texts(text_));
  prefs_->setStringList(QString::fromLatin1(kBackgroundKey), texts(background_));
}

}  // namespace app::editor

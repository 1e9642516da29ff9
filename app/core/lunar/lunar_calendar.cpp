#include "app/core/lunar/lunar_calendar.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace app {
namespace {

// One entry per lunar year from 1900 to 2100. Bits 0 .. 12 say, for the months of
// the year in their order (a leap month counted where it falls), whether the month
// has 30 days (bit set) or 29; bits 13 .. 16 hold the leap month (0 = none).
// Month beginnings follow the true new moon and the major solar terms, with days
// counted in China time (UTC+8 from 1929 on, Beijing local time before).
constexpr uint32_t kYears[] = {
    0x116d2, 0x00752, 0x00ea5, 0x0b64a, 0x0064b, 0x00a9b, 0x09556, 0x0056a,  // 1900
    0x00b59, 0x05752, 0x00752, 0x0db25, 0x00b25, 0x00a4b, 0x0b4ab, 0x002ad,  // 1908
    0x0056b, 0x04b69, 0x00da9, 0x0fd92, 0x00e92, 0x00d25, 0x0ba4d, 0x00a56,  // 1916
    0x002b6, 0x095b5, 0x006d4, 0x00ea9, 0x05e92, 0x00e92, 0x0cd26, 0x0052b,  // 1924
    0x00a57, 0x0b2b6, 0x00b5a, 0x006d4, 0x06ec9, 0x00749, 0x0f693, 0x00a93,  // 1932
    0x0052b, 0x0ca5b, 0x00aad, 0x0056a, 0x09b55, 0x00ba4, 0x00b49, 0x05a93,  // 1940
    0x00a95, 0x0f52d, 0x00536, 0x00aad, 0x0b5aa, 0x005b2, 0x00da5, 0x07d4a,  // 1948
    0x00d4a, 0x10a95, 0x00a97, 0x00556, 0x0cab5, 0x00ad5, 0x006d2, 0x08ea5,  // 1956
    0x00ea5, 0x0064a, 0x06c97, 0x00a9b, 0x0f55a, 0x0056a, 0x00b69, 0x0b752,  // 1964
    0x00b52, 0x00b25, 0x0964b, 0x00a4b, 0x114ab, 0x002ad, 0x0056d, 0x0cb69,  // 1972
    0x00da9, 0x00d92, 0x09d25, 0x00d25, 0x15a4d, 0x00a56, 0x002b6, 0x0c5b5,  // 1980
    0x006d5, 0x00ea9, 0x0be92, 0x00e92, 0x00d26, 0x06a56, 0x00a57, 0x114d6,  // 1988
    0x0035a, 0x006d5, 0x0b6c9, 0x00749, 0x00693, 0x0952b, 0x0052b, 0x00a5b,  // 1996
    0x0555a, 0x0056a, 0x0fb55, 0x00ba4, 0x00b49, 0x0ba93, 0x00a95, 0x0052d,  // 2004
    0x08aad, 0x00ab5, 0x135aa, 0x005d2, 0x00da5, 0x0dd4a, 0x00d4a, 0x00c95,  // 2012
    0x0952e, 0x00556, 0x00ab5, 0x055b2, 0x006d2, 0x0cea5, 0x00725, 0x0064b,  // 2020
    0x0ac97, 0x00cab, 0x0055a, 0x06ad6, 0x00b69, 0x17752, 0x00b52, 0x00b25,  // 2028
    0x0da4b, 0x00a4b, 0x004ab, 0x0a55b, 0x005ad, 0x00b6a, 0x05b52, 0x00d92,  // 2036
    0x0fd25, 0x00d25, 0x00a55, 0x0b4ad, 0x004b6, 0x005b5, 0x06daa, 0x00ec9,  // 2044
    0x11e92, 0x00e92, 0x00d26, 0x0ca56, 0x00a57, 0x00556, 0x086d5, 0x00755,  // 2052
    0x00749, 0x06e93, 0x00693, 0x0f52b, 0x0052b, 0x00a5b, 0x0b55a, 0x0056a,  // 2060
    0x00b65, 0x0974a, 0x00b4a, 0x11a95, 0x00a95, 0x0052d, 0x0caad, 0x00ab5,  // 2068
    0x005aa, 0x08ba5, 0x00da5, 0x00d4a, 0x07c95, 0x00c96, 0x0f94e, 0x00556,  // 2076
    0x00ab5, 0x0b5b2, 0x006d2, 0x00ea5, 0x08e4a, 0x0068b, 0x10c97, 0x004ab,  // 2084
    0x0055b, 0x0cad6, 0x00b6a, 0x00752, 0x09725, 0x00b45, 0x00a8b, 0x0549b,  // 2092
    0x004ab,  // 2100
};
constexpr int kYearCount = sizeof(kYears) / sizeof(kYears[0]);
static_assert(kYearCount == LunarCalendar::kLastYear - LunarCalendar::kFirstYear + 1);

// Julian day number of 1900-01-31, the first day of lunar year 1900.
constexpr int64_t kFirstJulianDay = 2415051;

int leapOf(uint32_t info) { return static_cast<int>((info >> 13) & 0xF); }
int monthCountOf(uint32_t info) { return leapOf(info) ? 13 : 12; }
int lengthOf(uint32_t info, int index) { return (info >> index) & 1 ? 30 : 29; }

struct MonthEntry {
  int64_t firstJulianDay;
  int16_t year;
  int8_t month;
  bool isLeap;
  int8_t length;
};

struct Index {
  std::vector<MonthEntry> months;     // every month of the range, in order
  std::array<int, kYearCount + 1> yearStart{};  // index into months of each year's first month
  int64_t endJulianDay = 0;           // the day after the last covered day
};

const Index& index() {
  static const Index idx = [] {
    Index r;
    r.months.reserve(kYearCount * 13);
    int64_t jd = kFirstJulianDay;
    for (int y = 0; y < kYearCount; ++y) {
      const uint32_t info = kYears[y];
      const int leap = leapOf(info);
      r.yearStart[y] = static_cast<int>(r.months.size());
      int month = 1;
      for (int i = 0; i < monthCountOf(info); ++i) {
        MonthEntry e;
        e.firstJulianDay = jd;
        e.year = static_cast<int16_t>(LunarCalendar::kFirstYear + y);
        e.length = static_cast<int8_t>(lengthOf(info, i));
        // A leap month comes right after the ordinary month of the same number.
        e.isLeap = leap != 0 && i == leap;
        e.month = static_cast<int8_t>(e.isLeap ? leap : month++);
        r.months.push_back(e);
        jd += e.length;
      }
    }
    r.yearStart[kYearCount] = static_cast<int>(r.months.size());
    r.endJulianDay = jd;
    return r;
  }();
  return idx;
}

const MonthEntry* findMonth(int year, int month, bool isLeap) {
  if (year < LunarCalendar::kFirstYear || year > LunarCalendar::kLastYear) return nullptr;
  if (month < 1 || month > 12) return nullptr;
  const Index& idx = index();
  const int y = year - LunarCalendar::kFirstYear;
  for (int i = idx.yearStart[y]; i < idx.yearStart[y + 1]; ++i) {
    const MonthEntry& e = idx.months[i];
    if (e.month == month && e.isLeap == isLeap) return &e;
  }
  return nullptr;
}

}  // namespace

QDate LunarCalendar::firstDate() { return QDate::fromJulianDay(kFirstJulianDay); }

QDate LunarCalendar::lastDate() { return QDate::fromJulianDay(index().endJulianDay - 1); }

std::optional<LunarDate> LunarCalendar::toLunar(const QDate& date) {
  if (!date.isValid()) return std::nullopt;
  const Index& idx = index();
  const int64_t jd = date.toJulianDay();
  if (jd < kFirstJulianDay || jd >= idx.endJulianDay) return std::nullopt;
  auto it = std::upper_bound(idx.months.begin(), idx.months.end(), jd,
                             [](int64_t d, const MonthEntry& e) { return d < e.firstJulianDay; });
  const MonthEntry& e = *(it - 1);
  return LunarDate{e.year, e.month, e.isLeap, static_cast<int>(jd - e.firstJulianDay) + 1};
}

std::optional<QDate> LunarCalendar::toSolar(int year, int month, int day, bool isLeap) {
  const MonthEntry* e = findMonth(year, month, isLeap);
  if (!e || day < 1 || day > e->length) return std::nullopt;
  return QDate::fromJulianDay(e->firstJulianDay + day - 1);
}

int LunarCalendar::leapMonth(int year) {
  if (year < kFirstYear || year > kLastYear) return 0;
  return leapOf(kYears[year - kFirstYear]);
}

int LunarCalendar::daysInMonth(int year, int month, bool isLeap) {
  const MonthEntry* e = findMonth(year, month, isLeap);
  return e ? e->length : 0;
}

QString LunarCalendar::monthName(int month, bool isLeap) {
  static const char16_t* const kNames[] = {u"正", u"二", u"三", u"四", u"五", u"六",
                                           u"七", u"八", u"九", u"十", u"冬", u"腊"};
  if (month < 1 || month > 12) return QString();
  QString name = QString::fromUtf16(kNames[month - 1]);
  return isLeap ? QStringLiteral("闰") + name : name;
}

QString LunarCalendar::dayName(int day) {
  static const char16_t* const kDigits[] = {u"", u"一", u"二", u"三", u"四",
                                            u"五", u"六", u"七", u"八", u"九"};
  if (day < 1 || day > 30) return QString::number(day);
  if (day == 10) return QStringLiteral("初十");
  if (day == 20) return QStringLiteral("二十");
  if (day == 30) return QStringLiteral("三十");
  static const char16_t* const kTens[] = {u"初", u"十", u"廿"};
  return QString::fromUtf16(kTens[day / 10]) + QString::fromUtf16(kDigits[day % 10]);
}

}  // namespace app

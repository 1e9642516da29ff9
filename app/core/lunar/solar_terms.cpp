// The 24 solar terms: the moments at which the sun's apparent geocentric
// longitude reaches a multiple of 15°. The longitude comes from the VSOP87 series
// for the earth (the abridged tables of Meeus, "Astronomical Algorithms", 2nd ed.,
// appendix III), with the FK5 correction, nutation in longitude and aberration;
// that is good to about one arc second, i.e. well under a minute of time. The
// terms are reported on the China-time (UTC+8) calendar day.

#include "app/core/lunar/lunar_calendar.h"

#include <cmath>
#include <cstdint>
#include <mutex>

namespace app {
namespace {

struct Term {
  double a, b, c;
};

// Earth's heliocentric longitude, units of 1e-8 rad: sum of a * cos(b + c * tau).
constexpr Term kL0[] = {
    {175347046, 0, 0},
    {3341656, 4.6692568, 6283.0758500},
    {34894, 4.62610, 12566.15170},
    {3497, 2.7441, 5753.3849},
    {3418, 2.8289, 3.5231},
    {3136, 3.6277, 77713.7715},
    {2676, 4.4181, 7860.4194},
    {2343, 6.1352, 3930.2097},
    {1324, 0.7425, 11506.7698},
    {1273, 2.0371, 529.6910},
    {1199, 1.1096, 1577.3435},
    {990, 5.233, 5884.927},
    {902, 2.045, 26.298},
    {857, 3.508, 398.149},
    {780, 1.179, 5223.694},
    {753, 2.533, 5507.553},
    {505, 4.583, 18849.228},
    {492, 4.205, 775.523},
    {357, 2.920, 0.067},
    {317, 5.849, 11790.629},
    {284, 1.899, 796.298},
    {271, 0.315, 10977.079},
    {243, 0.345, 5486.778},
    {206, 4.806, 2544.314},
    {205, 1.869, 5573.143},
    {202, 2.458, 6069.777},
    {156, 0.833, 213.299},
    {132, 3.411, 2942.463},
    {126, 1.083, 20.775},
    {115, 0.645, 0.980},
    {103, 0.636, 4694.003},
    {102, 0.976, 15720.839},
    {102, 4.267, 7.114},
    {99, 6.21, 2146.17},
    {98, 0.68, 155.42},
    {86, 5.98, 161000.69},
    {85, 1.30, 6275.96},
    {85, 3.67, 71430.70},
    {80, 1.81, 17260.15},
    {79, 3.04, 12036.46},
    {75, 1.76, 5088.63},
    {74, 3.50, 3154.69},
    {74, 4.68, 801.82},
    {70, 0.83, 9437.76},
    {62, 3.98, 8827.39},
    {61, 1.82, 7084.90},
    {57, 2.78, 6286.60},
    {56, 4.39, 14143.50},
    {56, 3.47, 6279.55},
    {52, 0.19, 12139.55},
    {52, 1.33, 1748.02},
    {51, 0.28, 5856.48},
    {49, 0.49, 1194.45},
    {41, 5.37, 8429.24},
    {41, 2.40, 19651.05},
    {39, 6.17, 10447.39},
    {37, 6.04, 10213.29},
    {37, 2.57, 1059.38},
    {36, 1.71, 2352.87},
    {36, 1.78, 6812.77},
    {33, 0.59, 17789.85},
    {30, 0.44, 83996.85},
    {30, 2.74, 1349.87},
    {25, 3.16, 4690.48},
};
constexpr Term kL1[] = {
    {628331966747, 0, 0},
    {206059, 2.678235, 6283.075850},
    {4303, 2.6351, 12566.1517},
    {425, 1.590, 3.523},
    {119, 5.796, 26.298},
    {109, 2.966, 1577.344},
    {93, 2.59, 18849.23},
    {72, 1.14, 529.69},
    {68, 1.87, 398.15},
    {67, 4.41, 5507.55},
    {59, 2.89, 5223.69},
    {56, 2.17, 155.42},
    {45, 0.40, 796.30},
    {36, 0.47, 775.52},
    {29, 2.65, 7.11},
    {21, 5.34, 0.98},
    {19, 1.85, 5486.78},
    {19, 4.97, 213.30},
    {17, 2.99, 6275.96},
    {16, 0.03, 2544.31},
    {16, 1.43, 2146.17},
    {15, 1.21, 10977.08},
    {12, 2.83, 1748.02},
    {12, 3.26, 5088.63},
    {12, 5.27, 1194.45},
    {12, 2.08, 4694.00},
    {11, 0.77, 553.57},
    {10, 1.30, 6286.60},
    {10, 4.24, 1349.87},
    {9, 2.70, 242.73},
    {9, 5.64, 951.72},
    {8, 5.30, 2352.87},
    {6, 2.65, 9437.76},
    {6, 4.67, 4690.48},
};
constexpr Term kL2[] = {
    {52919, 0, 0},      {8720, 1.0721, 6283.0758}, {309, 0.867, 12566.152}, {27, 0.05, 3.52},
    {16, 5.19, 26.30},  {16, 3.68, 155.42},        {10, 0.76, 18849.23},    {9, 2.06, 77713.77},
    {7, 0.83, 775.52},  {5, 4.66, 1577.34},        {4, 1.03, 7.11},         {4, 3.44, 5573.14},
    {3, 5.14, 796.30},  {3, 6.05, 5507.55},        {3, 1.19, 242.73},       {3, 6.12, 529.69},
    {3, 0.31, 398.15},  {3, 2.28, 553.57},         {2, 4.38, 5223.69},      {2, 3.75, 0.98},
};
constexpr Term kL3[] = {
    {289, 5.844, 6283.076}, {35, 0, 0},          {17, 5.49, 12566.15},  {3, 5.20, 155.42},
    {1, 4.72, 3.52},        {1, 5.30, 18849.23}, {1, 5.97, 242.73},
};
constexpr Term kL4[] = {{114, 3.142, 0}, {8, 4.13, 6283.08}, {1, 3.84, 12566.15}};
constexpr Term kL5[] = {{1, 3.14, 0}};

template <size_t N>
double series(const Term (&terms)[N], double tau) {
  double s = 0;
  for (const Term& t : terms) s += t.a * std::cos(t.b + t.c * tau);
  return s;
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

double wrap360(double x) {
  x = std::fmod(x, 360.0);
  return x < 0 ? x + 360.0 : x;
}

// Terrestrial time minus universal time in seconds, for a (fractional) year
// (polynomials of Espenak and Meeus).
double deltaT(double y) {
  if (y < 1900) {
    const double t = y - 1860;
    return 7.62 + 0.5737 * t - 0.251754 * t * t + 0.01680668 * t * t * t -
           0.0004473624 * t * t * t * t + t * t * t * t * t / 233174;
  }
  if (y < 1920) {
    const double t = y - 1900;
    return -2.79 + 1.494119 * t - 0.0598939 * t * t + 0.0061966 * t * t * t - 0.000197 * t * t * t * t;
  }
  if (y < 1941) {
    const double t = y - 1920;
    return 21.20 + 0.84493 * t - 0.076100 * t * t + 0.0020936 * t * t * t;
  }
  if (y < 1961) {
    const double t = y - 1950;
    return 29.07 + 0.407 * t - t * t / 233 + t * t * t / 2547;
  }
  if (y < 1986) {
    const double t = y - 1975;
    return 45.45 + 1.067 * t - t * t / 260 - t * t * t / 718;
  }
  if (y < 2005) {
    const double t = y - 2000;
    return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * t * t * t + 0.000651814 * t * t * t * t +
           0.00002373599 * t * t * t * t * t;
  }
  if (y < 2050) {
    const double t = y - 2000;
    return 62.92 + 0.32217 * t + 0.005589 * t * t;
  }
  const double u = (y - 1820) / 100;
  return -20 + 32 * u * u - 0.5628 * (2150 - y);
}

// The sun's apparent geocentric longitude in degrees at a Julian ephemeris day.
double apparentSunLongitude(double jde) {
  const double tau = (jde - 2451545.0) / 365250.0;
  const double t = tau * 10;  // Julian centuries
  const double l = (series(kL0, tau) +
                    tau * (series(kL1, tau) +
                           tau * (series(kL2, tau) +
                                  tau * (series(kL3, tau) + tau * (series(kL4, tau) + tau * series(kL5, tau)))))) /
                   1e8;
  double theta = wrap360(l / kDeg + 180.0);
  theta -= 0.09033 / 3600.0;  // to the FK5 frame
  // Nutation in longitude (the four largest terms) and aberration.
  const double omega = (125.04452 - 1934.136261 * t) * kDeg;
  const double lSun = (280.4665 + 36000.7698 * t) * kDeg;
  const double lMoon = (218.3165 + 481267.8813 * t) * kDeg;
  const double dPsi = -17.20 * std::sin(omega) - 1.32 * std::sin(2 * lSun) - 0.23 * std::sin(2 * lMoon) +
                      0.21 * std::sin(2 * omega);
  const double m = (357.52911 + 35999.05029 * t) * kDeg;
  const double r = 1.000140 - 0.016708 * std::cos(m) - 0.000139 * std::cos(2 * m);
  return wrap360(theta + (dPsi - 20.4898 / r) / 3600.0);
}

// Julian day (UT) at which the apparent longitude reaches `target` near `guessJd`.
double solveLongitude(double target, double guessJd) {
  double jd = guessJd;
  for (int i = 0; i < 10; ++i) {
    const double year = 2000.0 + (jd - 2451545.0) / 365.25;
    const double jde = jd + deltaT(year) / 86400.0;
    double diff = target - apparentSunLongitude(jde);
    diff = std::fmod(diff + 540.0, 360.0) - 180.0;
    jd += diff * 365.2422 / 360.0;
    if (std::fabs(diff) < 1e-7) break;
  }
  return jd;
}

constexpr int kTermYears = LunarCalendar::kLastYear - LunarCalendar::kFirstYear + 1;

struct YearTerms {
  std::array<double, 24> jd{};  // UT moments as Julian days
};

struct TermCache {
  std::array<std::once_flag, kTermYears> once;
  std::array<YearTerms, kTermYears> years;
};

TermCache& cache() {
  static TermCache c;
  return c;
}

const YearTerms& termsOf(int year) {
  TermCache& c = cache();
  const int i = year - LunarCalendar::kFirstYear;
  std::call_once(c.once[i], [&] {
    // 小寒 falls around January 6; each term follows about 15.22 days later.
    const double jan6 = static_cast<double>(QDate(year, 1, 6).toJulianDay()) - 0.5;
    for (int k = 0; k < 24; ++k) {
      const double target = std::fmod(285.0 + 15.0 * k, 360.0);
      c.years[i].jd[k] = solveLongitude(target, jan6 + k * 15.2184);
    }
  });
  return c.years[i];
}

// The China-time calendar day of a UT Julian day.
QDate chinaDay(double jd) { return QDate::fromJulianDay(static_cast<qint64>(std::floor(jd + 0.5 + 8.0 / 24.0))); }

}  // namespace

const std::array<QString, 24>& LunarCalendar::solarTermNames() {
  static const std::array<QString, 24> names = {
      QStringLiteral("小寒"), QStringLiteral("大寒"), QStringLiteral("立春"), QStringLiteral("雨水"),
      QStringLiteral("惊蛰"), QStringLiteral("春分"), QStringLiteral("清明"), QStringLiteral("谷雨"),
      QStringLiteral("立夏"), QStringLiteral("小满"), QStringLiteral("芒种"), QStringLiteral("夏至"),
      QStringLiteral("小暑"), QStringLiteral("大暑"), QStringLiteral("立秋"), QStringLiteral("处暑"),
      QStringLiteral("白露"), QStringLiteral("秋分"), QStringLiteral("寒露"), QStringLiteral("霜降"),
      QStringLiteral("立冬"), QStringLiteral("小雪"), QStringLiteral("大雪"), QStringLiteral("冬至")};
  return names;
}

std::optional<QDate> LunarCalendar::solarTermDate(int year, int index) {
  if (year < kFirstYear || year > kLastYear || index < 0 || index > 23) return std::nullopt;
  return chinaDay(termsOf(year).jd[index]);
}

std::optional<qint64> LunarCalendar::solarTermMoment(int year, int index) {
  if (year < kFirstYear || year > kLastYear || index < 0 || index > 23) return std::nullopt;
  const double jd = termsOf(year).jd[index];
  return static_cast<qint64>(std::llround((jd - 2440587.5) * 86400000.0));
}

QString LunarCalendar::solarTerm(const QDate& date) {
  if (!date.isValid() || date.year() < kFirstYear || date.year() > kLastYear) return QString();
  // Terms 2k and 2k + 1 fall in month k + 1 (China time), near its 6th and 21st.
  const int first = (date.month() - 1) * 2;
  for (int k = first; k < first + 2; ++k) {
    if (solarTermDate(date.year(), k) == date) return solarTermNames()[k];
  }
  return QString();
}

}  // namespace app

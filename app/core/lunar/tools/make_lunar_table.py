#!/usr/bin/python3
"""Prints the year table of lunar_calendar.cpp (kYears).

Needs python3-ephem (development only; nothing at build or run time uses it).
Month beginnings are the days of the true new moons, the month holding the winter
solstice is the 11th, and in a year of 13 months the first month without a major
solar term is the leap month. Days are counted in UTC+8 from 1929 on and in
Beijing local time (UTC+7:45:40) before. Lunar year 1906 follows the printed
almanac of its time, which the modern computation does not reproduce.
"""
import datetime
import math

import ephem

HISTORICAL = {1906: 0x09556}
FIRST, LAST = 1900, 2100


def sun_longitude(d):
    s = ephem.Sun()
    s.compute(d, epoch=d)
    e = ephem.Ecliptic(ephem.Equatorial(s.g_ra, s.g_dec, epoch=d), epoch=d)
    return math.degrees(e.lon)


def term_moment(year, k):
    target = (285 + 15 * k) % 360
    t = ephem.Date(datetime.datetime(year, 1, 6)) + k * 15.2184
    for _ in range(50):
        diff = (target - sun_longitude(t) + 540) % 360 - 180
        if abs(diff) < 1e-7:
            break
        t = ephem.Date(t + diff / 0.9856)
    return ephem.Date(t).datetime()


def china_day(utc):
    beijing = utc + datetime.timedelta(hours=8)
    offset = datetime.timedelta(hours=8) if beijing.year >= 1929 else datetime.timedelta(hours=7, minutes=45, seconds=40)
    return (utc + offset).date()


def main():
    solstice = {y: china_day(term_moment(y, 23)) for y in range(FIRST - 1, LAST + 2)}
    major = sorted(china_day(term_moment(y, k)) for y in range(FIRST - 1, LAST + 2) for k in range(1, 24, 2))
    moons = []
    d = ephem.Date(datetime.datetime(FIRST - 1, 11, 1))
    while ephem.Date(d).datetime().year <= LAST + 1:
        d = ephem.next_new_moon(d)
        moons.append(china_day(ephem.Date(d).datetime()))
        d = ephem.Date(d + 1)

    def month_on_or_before(day):
        return max(m for m in moons if m <= day)

    months = []  # (first day, number, leap)
    for y in range(FIRST - 1, LAST + 1):
        start, end = month_on_or_before(solstice[y]), month_on_or_before(solstice[y + 1])
        starts = [m for m in moons if start <= m < end]
        leap_at = None
        if len(starts) == 13:
            for i, s in enumerate(starts):
                nxt = starts[i + 1] if i + 1 < len(starts) else end
                if not any(s <= z < nxt for z in major):
                    leap_at = i
                    break
        number = 11
        for i, s in enumerate(starts):
            if i == leap_at:
                months.append((s, number, True))
                continue
            if i > 0:
                number = number % 12 + 1
            months.append((s, number, False))
    months.append((month_on_or_before(solstice[LAST + 1]), 11, False))

    values = []
    for i, (s, number, leap) in enumerate(months[:-1]):
        if number == 1 and not leap and FIRST <= s.year <= LAST:
            year = s.year
            value, j, leap_month = 0, 0, 0
            while True:
                first, n, lp = months[i + j]
                if j > 0 and n == 1 and not lp:
                    break
                length = (months[i + j + 1][0] - first).days
                if length == 30:
                    value |= 1 << j
                if lp:
                    leap_month = n
                j += 1
            values.append((year, HISTORICAL.get(year, value | leap_month << 13)))
    for i in range(0, len(values), 8):
        row = values[i:i + 8]
        print('    ' + ', '.join('0x%05x' % v for _, v in row) + ',  // %d' % row[0][0])


if __name__ == '__main__':
    main()

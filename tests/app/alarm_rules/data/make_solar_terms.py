#!/usr/bin/python3
"""Writes solar_terms.txt: for each year 1900..2100 one line with the year and the
UT moments of its 24 solar terms (小寒 first), in whole seconds since the epoch.

An independent reference for the solar-term code, computed with python3-ephem
(development only). Run it from this folder: ./make_solar_terms.py > solar_terms.txt
"""
import calendar
import datetime
import math

import ephem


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
    return calendar.timegm(ephem.Date(t).datetime().timetuple())


for year in range(1900, 2101):
    print(year, ' '.join(str(term_moment(year, k)) for k in range(24)))

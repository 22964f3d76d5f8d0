#pragma once

// The numbers of conf.ini and what stands when an entry is missing or unusable, written once: the
// program reads each through its own accessor in core/config.h, pim-merchantd write-conf writes them
// as its defaults, and the delivered template conf/conf.ini carries the same values (tst_config
// compares them). Header only, no Qt: the service includes it as it includes core/merchantapi.h.

namespace ConfDefaults {

// One whole-number entry: its key, the value that stands when the entry is missing, not a whole
// number or outside lowest..highest, and that range.
struct Number
{
    const char* key;
    int fallback;
    int lowest;
    int highest;
};

// A span of seconds in which fractions count (0.5 is half a second): any finite value above 0
// stands, a longer one than `longest` reads as `longest`, and anything else gives `fallback`.
struct Span
{
    const char* key;
    int fallback;
    double longest;
};

// A switch: a whole number above 0 is on, anything else (0, blank, "yes", -1) off.
struct Flag
{
    const char* key;
};

// The voice, as slider positions 0 to 99 (volume and rate / 100, pitch / 10 for the engine).
// Measured with speech-dispatcher and espeak-ng's Mandarin voice: volume 80 records at 89% of the
// level of 99 without clipping, rate 10 says an announcement in about 5.5 s, pitch 0 is the
// voice's own.
inline constexpr Number volume{"base/volume", 80, 0, 99};
inline constexpr Number rate{"base/rate", 10, 0, 99};
inline constexpr Number pitch{"base/pitch", 0, 0, 99};

// Opening hours in whole hours: payments are polled from openHour:00 to closeHour:59.
inline constexpr Number openHour{"base/open", 9, 0, 23};
inline constexpr Number closeHour{"base/close", 18, 0, 23};

// Seconds between two payment polls and between two announcements. 2147483 s is the longest
// interval whose millisecond count fits a timer; a longer one reads as that (a value below 1 gives
// the fallback).
inline constexpr Number fetchSeconds{"base/fetch", 3, 1, 2147483};
inline constexpr Number broadSeconds{"base/broad", 3, 1, 2147483};

// Seconds before a request is given up; the longest is what a timer's millisecond count holds.
inline constexpr Span timeoutSeconds{"api/timeout", 15, 2147483.647};

// Seconds of failing polls before the outage alarm, in whole seconds (rounded, at least 1); a day
// is plenty.
inline constexpr Span alarmSeconds{"base/alarm", 30, 86400.0};

// The login dialog's two boxes: remember the password, log in at start with it.
inline constexpr Flag remember{"user/remember"};
inline constexpr Flag autoLogin{"user/autologin"};

// Every whole-number entry, in the order of the template, which also carries api/timeout and
// user/remember=0 (base/alarm is left to the README).
inline constexpr Number all[] = {fetchSeconds, broadSeconds, openHour, closeHour, volume, rate, pitch};

} // namespace ConfDefaults

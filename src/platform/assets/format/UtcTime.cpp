#include "platform/assets/format/UtcTime.h"

#include <fmt/format.h>

#include <charconv>

namespace manna::assets {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool IsLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int64_t year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month;
    int day;
};

Civil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

// Exactly `width` decimal digits at text[at].
std::optional<int> Digits(std::string_view text, size_t at, size_t width) {
    if (at + width > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<int64_t> ParseDate(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    if (!year || !month || !day || *year < 1970 || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysIn(*year, *month))
        return std::nullopt;
    return DaysFromCivil(*year, *month, *day) * kSecondsPerDay;
}

}  // namespace

std::optional<int64_t> ParseUtcTime(std::string_view text) {
    if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != 'Z')
        return std::nullopt;
    const auto date = ParseDate(text.substr(0, 10));
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = Digits(text, 17, 2);
    if (!date || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    return *date + *hour * 3600 + *minute * 60 + *second;
}

std::string FormatUtcTime(int64_t seconds) {
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const Civil c = CivilFromDays(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, rest / 3600,
                       rest / 60 % 60, rest % 60);
}

std::optional<int64_t> ParseExpiry(std::string_view text, int64_t now) {
    if (auto time = ParseUtcTime(text))
        return time;
    if (text.size() == 10)
        return ParseDate(text);
    if (text.size() < 2)
        return std::nullopt;
    const char unit = text.back();
    const int64_t scale = unit == 'd' ? kSecondsPerDay : unit == 'h' ? 3600 : unit == 'm' ? 60 : 0;
    int64_t count = 0;
    const std::string_view number = text.substr(0, text.size() - 1);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // At most about 100 years ahead, so the sum cannot overflow.
    if (scale == 0 || error != std::errc() || end != number.data() + number.size() || count < 0 ||
        count > 36525 * kSecondsPerDay / scale)
        return std::nullopt;
    return now + count * scale;
}

}  // namespace manna::assets

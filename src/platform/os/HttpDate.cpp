/*
 * Converts between seconds since 1970 and the fixed HTTP date text with integer arithmetic alone.
 * Format splits the seconds into a day number and a time of day, and turns the day number into a
 * calendar date. Parse moves a cursor once from left to right, checks the ranges of what it read
 * and applies the inverse day formula. Both directions use the same name tables, whose order the
 * index arithmetic depends on.
 */
#include "platform/os/HttpDate.h"

#include <algorithm>
#include <cstddef>

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kHttpDateDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01
const char* const kHttpDateMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
int64_t HttpDateDaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last. For 2015-10-21 the era is 5, the year of era 15, the day of year 214 + 20 =
    // 234 and the day of era 5712, which gives 730485 + 5712 - 719468 = 16729.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of HttpDateDaysFromCivil: 16729 becomes 736197, which is era 5 and day of era 5712,
// then year 15, day of year 234 and month index 7, hence 2015-10-21.
void HttpDateCivilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The corrections take out leap days before dividing by 365. Without them the last day of an
    // era, 146096, would give year 400 instead of 399.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// `month` must be 1 to 12, since it indexes the table. February has 29 days in 2000 but 28 in
// 1900.
int64_t HttpDateDaysInMonth(int64_t year, int64_t month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Pads with zeros and never cuts: 7 at width 2 gives "07", year 1 at width 4 gives "0001".
void HttpDateAppendNumber(std::string& out, int64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    }
    out += digits;
}

// A cursor over the text being parsed.
class HttpDateReader {
public:
    // Keeps a reference, so the text must outlive the reader.
    explicit HttpDateReader(const std::string& text) : text_(text) {}

    // A mismatch leaves the cursor after the characters that did match; Parse gives up at the
    // first failure, so nothing has to be rewound.
    bool Literal(const char* literal) {
        for (const char* c = literal; *c != '\0'; ++c) {
            if (at_ >= text_.size() || text_[at_] != *c) {
                return false;
            }
            ++at_;
        }
        return true;
    }

    // Between `minDigits` and `maxDigits` decimal digits.
    bool Number(size_t minDigits, size_t maxDigits, int64_t& value) {
        // Digits beyond maxDigits stay unread for the next step to refuse: in "20155" the year
        // takes 2015 and the literal space then meets the 5.
        size_t count = 0;
        value = 0;
        while (count < maxDigits && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            value = value * 10 + (text_[at_] - '0');
            ++at_;
            ++count;
        }
        return count >= minDigits;
    }

    // One of `names` (three letters each), in any case; its index.
    bool Name(const char* const* names, size_t count, size_t& index) {
        // The cursor never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (text_.size() - at_ < 3) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            bool same = true;
            for (size_t k = 0; k < 3 && same; ++k) {
                const char a = text_[at_ + k];
                const char b = names[i][k];
                // Flipping bit 0x20 switches the case of an ASCII letter, so 'w' matches 'W'
                // without asking the locale.
                same = a == b || (a ^ 0x20) == b;
            }
            if (same) {
                index = i;
                at_ += 3;
                return true;
            }
        }
        return false;
    }

    bool AtEnd() const { return at_ == text_.size(); }

private:
    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

std::string HttpDate::Format(int64_t seconds) {
    seconds = std::min(std::max(seconds, MIN_SECONDS), MAX_SECONDS);
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a step back: -1 gives day 0 and
    // second -1, corrected to day -1 and second 86399, "Wed, 31 Dec 1969 23:59:59 GMT".
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    HttpDateCivilFromDays(days, year, month, day);
    const int64_t weekday = ((days % 7) + 7) % 7;
    std::string out;
    out.reserve(29);
    out += kHttpDateDays[weekday];
    out += ", ";
    HttpDateAppendNumber(out, day, 2);
    out += ' ';
    out += kHttpDateMonths[month - 1];
    out += ' ';
    HttpDateAppendNumber(out, year, 4);
    out += ' ';
    HttpDateAppendNumber(out, secondOfDay / 3600, 2);
    out += ':';
    HttpDateAppendNumber(out, secondOfDay / 60 % 60, 2);
    out += ':';
    HttpDateAppendNumber(out, secondOfDay % 60, 2);
    out += " GMT";
    return out;
}

bool HttpDate::Parse(const std::string& text, int64_t& seconds) {
    HttpDateReader reader(text);
    size_t weekday = 0;
    size_t monthIndex = 0;
    int64_t day = 0;
    int64_t year = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t second = 0;
    if (!reader.Name(kHttpDateDays, 7, weekday) || !reader.Literal(", ") || !reader.Number(1, 2, day) ||
        !reader.Literal(" ") || !reader.Name(kHttpDateMonths, 12, monthIndex) || !reader.Literal(" ") ||
        !reader.Number(4, 4, year) || !reader.Literal(" ") || !reader.Number(2, 2, hour) || !reader.Literal(":") ||
        !reader.Number(2, 2, minute) || !reader.Literal(":") || !reader.Number(2, 2, second) ||
        !reader.Literal(" GMT") || !reader.AtEnd()) {
        return false;
    }
    const int64_t month = static_cast<int64_t>(monthIndex) + 1;
    // Needs the whole date, as the day limit depends on month and year. Second 60 is refused, so a
    // leap second does not parse.
    if (year < 1 || day < 1 || day > HttpDateDaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // The only write to `seconds`, made after every check. For 21 Oct 2015 07:28:00 it is 16729 *
    // 86400 + 26880 = 1445412480.
    seconds = HttpDateDaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace QuorvaneRarodezirMobile

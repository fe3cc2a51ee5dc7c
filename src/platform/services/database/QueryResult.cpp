/*
 * Holds a query's rows as text and converts a cell only when a getter asks for it. The getters go
 * through Get, which checks the closed flag, the cursor and the column before it gives out a cell,
 * so the typed ones add only the number parsing. The cursor starts at 0, so the first row can be
 * read without a call to MoveToFirst.
 */
#include "platform/services/database/QueryResult.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kQueryResultLogTag = "DatabaseService";

// Parses the leading number of `text` the way the standard text-to-number functions do
// (leading blanks and one sign allowed, trailing text ignored), but independent of the
// process locale, so a decimal point is always ".".
template <typename T>
T ParseLeadingNumber(const std::string& text, const char* what) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    // std::from_chars takes a leading "-" but not a "+", so the plus is stepped over here.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    T value{};
    // Parsing stops at the first character that does not fit: " 42abc" gives 42, and "3.9" read as
    // an integer gives 3.
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error == std::errc::invalid_argument) {
        throw std::invalid_argument(what);
    }
    if (error == std::errc::result_out_of_range) {
        throw std::out_of_range(what);
    }
    return value;
}

}  // namespace

int32_t QueryResult::GetCount() const { return static_cast<int32_t>(rows_.size()); }

int32_t QueryResult::GetInt(uint32_t column) const { return ParseLeadingNumber<int32_t>(Get(column), "stoi"); }

double QueryResult::GetDouble(uint32_t column) const { return ParseLeadingNumber<double>(Get(column), "stod"); }

float QueryResult::GetFloat(uint32_t column) const { return ParseLeadingNumber<float>(Get(column), "stof"); }

int64_t QueryResult::GetLong(uint32_t column) const { return ParseLeadingNumber<int64_t>(Get(column), "stoll"); }

std::string QueryResult::GetString(uint32_t column) const { return Get(column); }

bool QueryResult::IsNull(uint32_t column) const { return Get(column).empty(); }

bool QueryResult::MoveToFirst() {
    ThrowIfClosed();
    cursor_ = 0;
    return !rows_.empty();
}

bool QueryResult::MoveToLast() {
    ThrowIfClosed();
    // With no rows, size() - 1 would wrap around to a huge index, so the cursor stays at 0.
    cursor_ = rows_.empty() ? 0 : rows_.size() - 1;
    return !rows_.empty();
}

bool QueryResult::MoveToNext() {
    ThrowIfClosed();
    // Adding on the left avoids the same wrap for an empty result. With 3 rows the cursor goes 0,
    // 1, 2 and then stays at 2.
    if (cursor_ + 1 < rows_.size()) {
        ++cursor_;
    }
    return !rows_.empty();
}

void QueryResult::Close() {
    closed_ = true;
    cursor_ = 0;
    rows_.clear();
}

void QueryResult::SetArgs(std::vector<std::string> values, const std::vector<std::string>& names) {
    if (Log::Precheck(LoggingMode::VERBOSE_LOG)) {
        for (size_t i = 0; i < values.size() && i < names.size(); ++i) {
            Log::Trace(kQueryResultLogTag, "QueryResult: <%s> = %s", names[i], values[i]);
        }
    }
    rows_.push_back(std::move(values));
}

const std::string& QueryResult::Get(uint32_t column) const {
    ThrowIfClosed();
    // The row is checked first, because the cursor is also 0 when there are no rows and
    // rows_[cursor_] must not be touched then.
    if (cursor_ >= rows_.size() || column >= rows_[cursor_].size()) {
        throw SdkError("database.queryresult_index_error", "Index error", QRM_CURRENT_DEBUG_INFO());
    }
    return rows_[cursor_][column];
}

void QueryResult::ThrowIfClosed() const {
    if (closed_) {
        throw SdkError("database.queryresult_already_closed", "QueryResult is already closed", QRM_CURRENT_DEBUG_INFO());
    }
}

}  // namespace QuorvaneRarodezirMobile

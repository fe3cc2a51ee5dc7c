#include "platform/services/json/JsonText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <streambuf>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/BooleanVariant.h"
#include "mobilecore/util/DoubleVariant.h"
#include "mobilecore/util/IntegerVariant.h"
#include "mobilecore/util/LongVariant.h"
#include "mobilecore/util/MemoryBudget.h"
#include "mobilecore/util/NullVariant.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/StringVariant.h"
#include "mobilecore/util/VariantMapVariant.h"
#include "mobilecore/util/VectorVariant.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr size_t kMaxDepth = JsonUtilityServiceInterface::MAX_DEPTH;

// What the parser holds for each byte of its raw text of one token: that text
// (a buffer grown by doubling, so up to three times its length while it
// grows), the text a string or number is read into (as much again), and,
// when the text then fails to parse, the copies of the raw text that the
// parser's error message is made of. Measured (bench/RulesLoadBench.cpp,
// BM_ReaderShapeLoad, in a process whose heap had been used before): a 15 MB
// number that overflows peaked at 8.3 times its length, 15 MB of white space
// before garbage at 5.1 times; a 15 MB string parsed alone at 3.4 times.
constexpr int64_t kReaderBytesPerRunByte = 9;

std::string TooDeep() {
    return StringUtils::FormatString("JSON nested deeper than %d levels", kMaxDepth);
}

// Builds the Variants of one JSON text as the reader reports its values
// (nlohmann's SAX interface). The reader walks the text without recursion;
// the builder keeps one frame per open container and refuses to open more
// than kMaxDepth, which ends the reading at once.
//
// Streaming, it builds only the object elements of the top-level array under
// the streamed key, each handed over as it ends; every other value is read
// past without being built (JSON null stands in its place), and what it
// builds is charged to the budget as it is built.
class VariantBuilder {
public:
    explicit VariantBuilder(bool want_object) : want_object_(want_object) {}
    VariantBuilder(const std::string& array_key, const JsonText::ElementHandler& element,
                   MemoryBudget& budget)
        : want_object_(true),
          streamed_key_(&array_key),
          element_(&element),
          budget_(&budget),
          null_(Variant::FromNull()) {
        Charge(MemoryBudget::SharedBytes(sizeof(NullVariant)), kept_charge_);
    }
    ~VariantBuilder() {
        if (budget_ != nullptr) {
            budget_->Release(element_charge_ + reader_charge_);
        }
    }
    VariantBuilder(const VariantBuilder&) = delete;
    VariantBuilder& operator=(const VariantBuilder&) = delete;

    bool null() { return Scalar(&Variant::FromNull, sizeof(NullVariant)); }
    bool boolean(bool value) {
        return Scalar([value] { return Variant::FromBoolean(value); }, sizeof(BooleanVariant));
    }
    bool number_integer(nlohmann::json::number_integer_t value) {
        if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
            return Scalar([value] { return Variant::FromInteger(static_cast<int32_t>(value)); },
                          sizeof(IntegerVariant));
        }
        // Raises "std.logic_error.out_of_range" beyond plus or minus 2^53-1,
        // whether the value is built or read past.
        std::shared_ptr<Variant> checked = Variant::FromLong(value);
        return Scalar([&checked] { return std::move(checked); }, sizeof(LongVariant));
    }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) {
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            // Beyond every 64-bit signed value, so beyond what FromLong takes.
            QRM_THROW("std.logic_error.out_of_range", "Integer cannot be stored accurately in a double");
        }
        return number_integer(static_cast<int64_t>(value));
    }
    bool number_float(nlohmann::json::number_float_t value, const std::string&) {
        return Scalar([value] { return Variant::FromDouble(value); }, sizeof(DoubleVariant));
    }
    bool string(std::string& value) {
        return Scalar([&value] { return Variant::FromString(value); }, sizeof(StringVariant),
                      MemoryBudget::TextBytes(value.size()));
    }
    bool binary(nlohmann::json::binary_t&) { return Fail("binary value in JSON text"); }
    bool start_object(std::size_t) { return Open(true); }
    bool key(std::string& key) {
        if (skip_depth_ == 0) {
            // Copied: the parser's buffer, which the key is read into, keeps
            // the size of the longest text read so far. The copy keeps the
            // room of the longest key it held.
            std::string& copy = frames_.back().key;
            const int64_t held = MemoryBudget::TextBytes(copy);
            copy = key;
            return Charge(MemoryBudget::TextBytes(copy) - held, reader_charge_);
        }
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // Only what an error message quotes is kept: the reason ends with the
        // raw text of the token, which may be most of the input.
        const char* reason = error.what();
        return Fail(std::string(reason, strnlen(reason, JsonText::MAX_QUOTED_INPUT + 4)));
    }

    // The parser is about to read text in which its raw text of one token
    // reaches `longest_run` bytes (RawTokenRun): charges what it then holds,
    // once; false past the budget.
    bool NoteRawRun(size_t longest_run) {
        if (budget_ == nullptr || longest_run <= longest_run_) {
            return true;
        }
        const int64_t growth = kReaderBytesPerRunByte * static_cast<int64_t>(longest_run - longest_run_);
        longest_run_ = longest_run;
        return Charge(growth, reader_charge_);
    }

    const std::string& Reason() const { return reason_; }
    bool OverBudget() const { return over_budget_; }
    JsonText::VariantMap& RootMap() { return root_.map; }
    JsonText::VariantVector& RootVector() { return root_.vector; }

private:
    struct Frame {
        bool is_object = false;
        // The top-level array whose elements are handed over as they end.
        bool streamed = false;
        uint32_t next_index = 0;
        std::string key;
        JsonText::VariantMap map;
        JsonText::VariantVector vector;
    };

    // Where a value that begins now goes, when streaming.
    enum class Place {
        BUILT,        // built into its container (every value when not streaming)
        READ_PAST,    // inside a value that is read past
        PLACEHOLDER,  // a member of the top-level object: null in its place
        ELEMENT,      // an element of the streamed array
    };

    Place PlaceOfNextValue() const {
        if (skip_depth_ > 0) {
            return Place::READ_PAST;
        }
        if (budget_ == nullptr || frames_.empty() || frames_.size() > 2) {
            return Place::BUILT;
        }
        return frames_.size() == 1 ? Place::PLACEHOLDER : Place::ELEMENT;
    }

    bool Fail(std::string reason) {
        reason_ = std::move(reason);
        return false;
    }

    const char* WrongTopLevel() const {
        return want_object_ ? "top level is not a JSON object" : "top level is not a JSON array";
    }

    bool Charge(int64_t bytes, int64_t& account) {
        if (budget_ == nullptr) {
            return true;
        }
        if (!budget_->Charge(bytes)) {
            over_budget_ = true;
            return Fail("past the budget of " + std::to_string(budget_->Total()) + " bytes");
        }
        account += bytes;
        return true;
    }

    // What is being built: an element's values until it has been handed over,
    // the rest (the object returned) for good.
    int64_t& Account() { return frames_.size() > 2 ? element_charge_ : kept_charge_; }

    template <class Make>
    bool Scalar(const Make& make, size_t object_size, int64_t text_bytes = 0) {
        switch (PlaceOfNextValue()) {
            case Place::READ_PAST:
                return true;
            case Place::PLACEHOLDER:
                return Add(null_);
            case Place::ELEMENT:
                return HandOver(nullptr);
            case Place::BUILT:
                break;
        }
        if (frames_.empty()) {
            return Fail(WrongTopLevel());
        }
        return Charge(MemoryBudget::SharedBytes(object_size) + text_bytes, Account()) && Add(make());
    }

    bool Open(bool is_object) {
        if (frames_.empty() && is_object != want_object_) {
            return Fail(WrongTopLevel());
        }
        if (frames_.size() + skip_depth_ >= kMaxDepth) {
            return Fail(TooDeep());
        }
        const Place place = PlaceOfNextValue();
        const bool streamed =
            place == Place::PLACEHOLDER && !is_object && frames_.front().key == *streamed_key_;
        if (place == Place::READ_PAST || (place == Place::PLACEHOLDER && !streamed) ||
            (place == Place::ELEMENT && !is_object)) {
            ++skip_depth_;
            return true;
        }
        frames_.emplace_back();
        frames_.back().is_object = is_object;
        frames_.back().streamed = streamed;
        return true;
    }

    bool Close() {
        if (skip_depth_ > 0) {
            // The end of a value read past stands for it as a whole.
            if (--skip_depth_ > 0) {
                return true;
            }
            return PlaceOfNextValue() == Place::ELEMENT ? HandOver(nullptr) : Add(null_);
        }
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frames_.empty()) {
            root_ = std::move(frame);
            return true;
        }
        if (frames_.back().streamed) {
            return HandOver(&frame.map);
        }
        const size_t object_size = frame.is_object ? sizeof(VariantMapVariant) : sizeof(VectorVariant);
        return Charge(MemoryBudget::SharedBytes(object_size), Account()) &&
               Add(frame.is_object ? Variant::FromVariantMap(std::move(frame.map))
                                   : Variant::FromVariantVector(std::move(frame.vector)));
    }

    // Hands an element of the streamed array over (`element` null for one that
    // is no object), then drops it and what it was charged.
    bool HandOver(JsonText::VariantMap* element) {
        Frame& frame = frames_.back();
        (*element_)(frame.next_index++, element, element_charge_);
        if (element != nullptr) {
            element->clear();
        }
        budget_->Release(element_charge_);
        element_charge_ = 0;
        return Add(null_);
    }

    bool Add(std::shared_ptr<Variant> value) {
        if (frames_.empty()) {
            return Fail(WrongTopLevel());
        }
        Frame& frame = frames_.back();
        if (frame.is_object) {
            // A repeated key keeps its last value.
            auto found = frame.map.find(frame.key);
            if (found != frame.map.end()) {
                found->second = std::move(value);
                return true;
            }
            if (!Charge(MemoryBudget::MapEntryBytes(frame.key), Account())) {
                return false;
            }
            frame.map.emplace(frame.key, std::move(value));
            return true;
        }
        const size_t capacity = frame.vector.capacity();
        if (budget_ != nullptr && frame.vector.size() == capacity) {
            // The buffer grows as a vector grows it; the old one goes after.
            if (!Charge(MemoryBudget::PointerVectorBytes(std::max<size_t>(1, 2 * capacity)), Account())) {
                return false;
            }
            frame.vector.reserve(std::max<size_t>(1, 2 * capacity));
            const int64_t old_bytes = MemoryBudget::PointerVectorBytes(capacity);
            budget_->Release(old_bytes);
            Account() -= old_bytes;
        }
        frame.vector.push_back(std::move(value));
        return true;
    }

    const bool want_object_;
    const std::string* const streamed_key_ = nullptr;
    const JsonText::ElementHandler* const element_ = nullptr;
    MemoryBudget* const budget_ = nullptr;
    // The one null that stands for every value not built.
    const std::shared_ptr<Variant> null_;
    std::vector<Frame> frames_;
    Frame root_;
    std::string reason_;
    bool over_budget_ = false;
    // Levels open inside a value that is read past.
    size_t skip_depth_ = 0;
    size_t longest_run_ = 0;
    // What is charged for the element being built, for the parser's buffers
    // and the key copies, and for the object returned.
    int64_t element_charge_ = 0;
    int64_t reader_charge_ = 0;
    int64_t kept_charge_ = 0;
};

[[noreturn]] void RaiseParseFailure(const std::string& quoted_text, const VariantBuilder& builder) {
    if (builder.OverBudget()) {
        QRM_THROW(JsonUtilityServiceInterface::OVER_BUDGET,
                  "JSON text needs more memory than the budget: " + builder.Reason());
    }
    QRM_THROW("json.serialization_error",
              "Failed to create json object for string: " +
                  JsonText::Excerpt(quoted_text, JsonText::MAX_QUOTED_INPUT) +
                  " error: " + JsonText::Excerpt(builder.Reason(), JsonText::MAX_QUOTED_INPUT));
}

void Parse(const std::string& text, VariantBuilder& builder) {
    if (!nlohmann::json::sax_parse(text, &builder)) {
        RaiseParseFailure(text, builder);
    }
}

// The longest raw text of one token that the parser holds, given the text
// before the parser reads it. nlohmann's lexer keeps every byte it reads from
// the start of the last string or number on (white space, punctuation and the
// literals true, false and null included) until the next string or number
// starts: a long stretch without them is held whole. This follows where
// strings and numbers start as the lexer does in valid text; in text that the
// lexer refuses it starts them no earlier than the lexer, so it never counts
// less.
class RawTokenRun {
public:
    void Scan(const char* text, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const char c = text[i];
            if (in_string_) {
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    in_string_ = false;
                }
                ++current_;
            } else if (c == '"') {
                in_string_ = true;
                in_number_ = false;
                current_ = 1;
            } else if (!in_number_ && (c == '-' || (c >= '0' && c <= '9'))) {
                in_number_ = true;
                current_ = 1;
            } else {
                in_number_ = in_number_ && ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
                                            c == '+' || c == '-');
                ++current_;
            }
            longest_ = std::max(longest_, current_);
        }
    }

    size_t Longest() const { return longest_; }

private:
    size_t current_ = 0;
    size_t longest_ = 0;
    bool in_string_ = false;
    bool escaped_ = false;
    bool in_number_ = false;
};

// Text from a TextSource, a buffer at a time, for the parser; it keeps the
// first bytes for error messages. Before the parser reads a buffer, what its
// raw text of one token may then reach is charged to the builder's budget:
// past it, the reading ends with JsonUtilityServiceInterface::OVER_BUDGET.
class TextSourceBuffer : public std::streambuf {
public:
    static constexpr size_t kBufferBytes = 64 * 1024;

    TextSourceBuffer(const JsonText::TextSource& source, VariantBuilder& builder)
        : source_(source), builder_(builder), buffer_(kBufferBytes) {}

    // The first bytes of the text, enough for an error message's excerpt.
    const std::string& Start() const { return start_; }

protected:
    int_type underflow() override {
        const size_t count = source_(buffer_.data(), buffer_.size());
        if (count == 0) {
            return traits_type::eof();
        }
        const size_t wanted = JsonText::MAX_QUOTED_INPUT + 1;
        if (start_.size() < wanted) {
            start_.append(buffer_.data(), std::min(count, wanted - start_.size()));
        }
        run_.Scan(buffer_.data(), count);
        if (!builder_.NoteRawRun(run_.Longest())) {
            RaiseParseFailure(start_, builder_);
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    const JsonText::TextSource& source_;
    VariantBuilder& builder_;
    std::vector<char> buffer_;
    std::string start_;
    RawTokenRun run_;
};

// Why a value cannot be written; caught by the Write functions.
struct WriteFailure {
    std::string reason;
};

void FillObject(const JsonText::VariantMap& map, size_t level, nlohmann::json& out);
void FillArray(const JsonText::VariantVector& vector, size_t level, nlohmann::json& out);

// Converts `value`, which lies inside a container at `level`; false when it is
// left out of the text.
bool ToJson(const std::shared_ptr<Variant>& value, size_t level, nlohmann::json& out) {
    if (!value) {
        return false;
    }
    switch (value->GetKind()) {
        case VariantKind::STRING: {
            std::string text;
            value->GetString(text);
            if (text.empty()) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        case VariantKind::INTEGER: {
            int32_t number = 0;
            value->GetInteger(number);
            out = number;
            return true;
        }
        case VariantKind::LONG: {
            int64_t number = 0;
            value->GetLong(number);
            out = number;
            return true;
        }
        case VariantKind::DOUBLE: {
            double number = 0;
            value->GetDouble(number);
            if (!std::isfinite(number)) {
                const char* name = std::isnan(number) ? "nan" : (number > 0 ? "inf" : "-inf");
                throw WriteFailure{std::string("number ") + name + " has no JSON form"};
            }
            out = number;
            return true;
        }
        case VariantKind::BOOLEAN: {
            bool flag = false;
            value->GetBoolean(flag);
            out = flag;
            return true;
        }
        case VariantKind::VARIANT_VECTOR: {
            JsonText::VariantVector vector;
            value->GetVariantVector(vector);
            FillArray(vector, level + 1, out);
            return true;
        }
        case VariantKind::VARIANT_MAP: {
            JsonText::VariantMap map;
            value->GetVariantMap(map);
            FillObject(map, level + 1, out);
            return true;
        }
        default:
            return false;
    }
}

void CheckLevel(size_t level) {
    if (level > kMaxDepth) {
        throw WriteFailure{TooDeep()};
    }
}

void FillObject(const JsonText::VariantMap& map, size_t level, nlohmann::json& out) {
    CheckLevel(level);
    out = nlohmann::json::object();
    for (const auto& entry : map) {
        nlohmann::json value;
        if (!entry.first.empty() && ToJson(entry.second, level, value)) {
            out[entry.first] = std::move(value);
        }
    }
}

void FillArray(const JsonText::VariantVector& vector, size_t level, nlohmann::json& out) {
    CheckLevel(level);
    out = nlohmann::json::array();
    for (const auto& element : vector) {
        nlohmann::json value;
        if (ToJson(element, level, value)) {
            out.push_back(std::move(value));
        }
    }
}

template <class Fill>
std::string Write(const Fill& fill, const char* error_prefix) {
    std::string reason;
    try {
        nlohmann::json tree;
        fill(tree);
        // Strict: text that is not UTF-8 fails instead of being altered.
        return tree.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const WriteFailure& failure) {
        reason = failure.reason;
    } catch (const nlohmann::json::exception& error) {
        reason = error.what();
    }
    QRM_THROW("json.serialization_error", error_prefix + reason);
}

}  // namespace

JsonText::VariantMap JsonText::ParseObject(const std::string& text) {
    VariantBuilder builder(true);
    Parse(text, builder);
    return std::move(builder.RootMap());
}

JsonText::VariantMap JsonText::ParseObjectStreamingArray(const TextSource& source,
                                                         const std::string& array_key,
                                                         const ElementHandler& element,
                                                         MemoryBudget& budget) {
    VariantBuilder builder(array_key, element, budget);
    // The buffer's fixed size is not charged: the budget counts what the
    // text makes the reading hold.
    TextSourceBuffer buffer(source, builder);
    std::istream stream(&buffer);
    if (!nlohmann::json::sax_parse(stream, &builder)) {
        RaiseParseFailure(buffer.Start(), builder);
    }
    return std::move(builder.RootMap());
}

JsonText::VariantVector JsonText::ParseArray(const std::string& text) {
    VariantBuilder builder(false);
    Parse(text, builder);
    return std::move(builder.RootVector());
}

std::string JsonText::WriteObject(const VariantMap& map, const char* error_prefix) {
    return Write([&](nlohmann::json& tree) { FillObject(map, 1, tree); }, error_prefix);
}

std::string JsonText::WriteArray(const VariantVector& vector, const char* error_prefix) {
    return Write([&](nlohmann::json& tree) { FillArray(vector, 1, tree); }, error_prefix);
}

std::string JsonText::Excerpt(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text;
    }
    size_t end = max_bytes;
    // Back off to the start of the UTF-8 sequence that the cut would split
    // (at most three continuation bytes, whatever the text holds).
    while (end > 0 && max_bytes - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end) + "...";
}

}  // namespace QuorvaneRarodezirMobile

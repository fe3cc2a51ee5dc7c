#include "mobilecore/rulesengine/Matcher.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_set>
#include <utility>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/MemoryBudget.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const MATCHER_LOG_TAG = "Matcher";

const char* const MATCHER_JSON_KEY = "key";
const char* const MATCHER_JSON_MATCHES = "matcher";
const char* const MATCHER_JSON_VALUES = "values";

const char* const MATCHER_STRING_EQUALS = "eq";
const char* const MATCHER_STRING_NOT_EQUALS = "ne";
const char* const MATCHER_STRING_GREATER_THAN = "gt";
const char* const MATCHER_STRING_GREATER_THAN_OR_EQUALS = "ge";
const char* const MATCHER_STRING_LESS_THAN = "lt";
const char* const MATCHER_STRING_LESS_THAN_OR_EQUALS = "le";
const char* const MATCHER_STRING_CONTAINS = "co";
const char* const MATCHER_STRING_NOT_CONTAINS = "nc";
const char* const MATCHER_STRING_STARTS_WITH = "sw";
const char* const MATCHER_STRING_ENDS_WITH = "ew";
const char* const MATCHER_STRING_EXISTS = "ex";
const char* const MATCHER_STRING_NOT_EXISTS = "nx";

// Event values and rule texts come from outside and need not be valid UTF-8,
// which StringUtils::ToLower refuses; the lenient form keeps evaluation from
// raising.
std::string LowerForMatching(const std::string& text) {
    return StringUtils::ToLowerLenient(text);
}

}  // namespace

std::shared_ptr<Matcher> Matcher::MatcherWithJsonObject(const std::shared_ptr<JsonObject>& json) {
    std::string matcher_type;
    TryCatch(
        [&]() {
            if (!json) {
                QRM_THROW("json.jsonobject_is_null", "Json Object cannot be nullptr.");
            }
            matcher_type = json->GetString(MATCHER_JSON_MATCHES);
            if (matcher_type.empty()) {
                Log::Warning(MATCHER_LOG_TAG, "Messages - message matcher type is empty");
            }
        },
        [&](SdkError& error) {
            Log::Warning(MATCHER_LOG_TAG, "Messages - message matcher type is required (%s)", error);
            matcher_type = "UNKNOWN";
        });

    std::shared_ptr<Matcher> matcher = InitializeMatcherTypeDictionary(matcher_type);
    if (!matcher) {
        return nullptr;
    }
    SetMatcherKeyFromJson(json, matcher);
    TryCatch([&]() { SetMatcherValuesFromJson(json, matcher); },
             [&](SdkError& error) {
                 Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, values is required (%s)", error);
                 matcher = nullptr;
             });
    return matcher;
}

std::shared_ptr<Matcher> Matcher::InitializeMatcherTypeDictionary(const std::string& matcher_type) {
    if (matcher_type == MATCHER_STRING_EQUALS) {
        return std::make_shared<MatcherEquals>();
    }
    if (matcher_type == MATCHER_STRING_NOT_EQUALS) {
        return std::make_shared<MatcherNotEquals>();
    }
    if (matcher_type == MATCHER_STRING_GREATER_THAN) {
        return std::make_shared<MatcherGreaterThan>();
    }
    if (matcher_type == MATCHER_STRING_GREATER_THAN_OR_EQUALS) {
        return std::make_shared<MatcherGreaterThanOrEqual>();
    }
    if (matcher_type == MATCHER_STRING_LESS_THAN) {
        return std::make_shared<MatcherLessThan>();
    }
    if (matcher_type == MATCHER_STRING_LESS_THAN_OR_EQUALS) {
        return std::make_shared<MatcherLessThanOrEqual>();
    }
    if (matcher_type == MATCHER_STRING_CONTAINS) {
        return std::make_shared<MatcherContains>();
    }
    if (matcher_type == MATCHER_STRING_NOT_CONTAINS) {
        return std::make_shared<MatcherNotContains>();
    }
    if (matcher_type == MATCHER_STRING_STARTS_WITH) {
        return std::make_shared<MatcherStartsWith>();
    }
    if (matcher_type == MATCHER_STRING_ENDS_WITH) {
        return std::make_shared<MatcherEndsWith>();
    }
    if (matcher_type == MATCHER_STRING_EXISTS) {
        return std::make_shared<MatcherExists>();
    }
    if (matcher_type == MATCHER_STRING_NOT_EXISTS) {
        return std::make_shared<MatcherNotExists>();
    }
    Log::Warning(MATCHER_LOG_TAG, "Matcher type \"%s\" is invalid", matcher_type);
    return nullptr;
}

void Matcher::SetMatcherKeyFromJson(const std::shared_ptr<JsonObject>& json, const std::shared_ptr<Matcher>& matcher) {
    if (!matcher) {
        return;
    }
    TryCatch(
        [&]() {
            if (!json) {
                QRM_THROW("json.jsonobject_is_null", "Json Object cannot be nullptr.");
            }
            std::string key = json->GetString(MATCHER_JSON_KEY);
            if (key.empty()) {
                Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, key is empty");
            } else {
                matcher->key_ = std::move(key);
            }
        },
        [&](SdkError& error) {
            Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, key is required (%s)", error);
        });
}

void Matcher::SetMatcherValuesFromJson(const std::shared_ptr<JsonObject>& json,
                                       const std::shared_ptr<Matcher>& matcher) {
    // The existence operators look at no candidate, so they accept any "values".
    if (!matcher || std::dynamic_pointer_cast<MatcherExists>(matcher)) {
        return;
    }
    if (!json) {
        QRM_THROW("json.jsonobject_is_null", "Json Object cannot be nullptr.");
    }
    const std::shared_ptr<JsonArray> array = json->GetJsonArray(MATCHER_JSON_VALUES);
    std::vector<std::shared_ptr<Variant>> values;
    const size_t length = array ? array->Length() : 0;
    for (size_t i = 0; i < length; ++i) {
        const auto index = static_cast<uint32_t>(i);
        switch (array->GetType(index)) {
            case JsonType::NUMBER:
                values.push_back(Variant::FromDouble(array->GetDouble(index)));
                break;
            case JsonType::BOOLEAN:
                values.push_back(Variant::FromBoolean(array->GetBoolean(index)));
                break;
            case JsonType::STRING:
                values.push_back(Variant::FromString(array->GetString(index)));
                break;
            default:
                // Arrays, objects and null carry no candidate value.
                break;
        }
    }
    if (values.empty()) {
        Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, values is empty");
    }
    matcher->values_ = std::move(values);
    matcher->PrepareValues();
}

bool Matcher::CompareAsDoubles(const Variant& a, const Variant& b, const std::function<bool(double, double)>& test) {
    const VariantKind a_kind = a.GetKind();
    const VariantKind b_kind = b.GetKind();
    const bool a_numeric = Variant::IsNumericKind(a_kind);
    const bool b_numeric = Variant::IsNumericKind(b_kind);
    double a_number = 0.0;
    double b_number = 0.0;
    bool converted = false;
    if (a_kind == VariantKind::STRING && b_kind == VariantKind::STRING) {
        converted = b.ConvertToDouble(b_number) && a.ConvertToDouble(a_number);
    } else if (a_numeric && b_kind == VariantKind::STRING) {
        converted = b.ConvertToDouble(b_number) && a.GetDouble(a_number);
    } else if (a_kind == VariantKind::STRING && b_numeric) {
        converted = b.GetDouble(b_number) && a.ConvertToDouble(a_number);
    } else if (a_numeric && b_numeric) {
        converted = a.GetDouble(a_number) && b.GetDouble(b_number);
    }
    return converted && test(a_number, b_number);
}

bool Matcher::Matches(const std::shared_ptr<Variant>& value) const {
    return MatchesValue(MatcherValue(value));
}

bool Matcher::MatchesValue(const MatcherValue& /*value*/) const {
    return false;
}

int64_t Matcher::HeldBytes() const {
    // The largest matcher class, to stand for any of them.
    int64_t bytes = MemoryBudget::SharedBytes(sizeof(MatcherEquals)) + MemoryBudget::TextBytes(key_) +
                    MemoryBudget::PointerVectorBytes(values_.capacity()) +
                    MemoryBudget::PointerVectorBytes(patterns_.capacity());
    for (const auto& value : values_) {
        bytes += value ? MemoryBudget::VariantBytes(*value) : 0;
    }
    return bytes;
}

std::string Matcher::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "key: %q, values: %s ",
                                     StringUtils::Quotify(key_, options.maxStringLength), values_);
}

std::string Matcher::ToStringImplHelper(const ToStringOptions& options, const std::string& operator_text) const {
    if (!options.pretty) {
        return "";
    }
    std::string text;
    for (const auto& value : values_) {
        if (!text.empty()) {
            text += " OR ";
        }
        std::string candidate_text;
        if (value) {
            value->GetString(candidate_text);
        }
        text += key_ + operator_text + candidate_text;
    }
    return "(" + text + ")";
}

std::string Matcher::OperatorText(const ToStringOptions& options, const char* class_name,
                                  const char* operator_text) const {
    if (options.pretty) {
        return ToStringImplHelper(options, operator_text);
    }
    return StringUtils::FormatString(options, std::string("{ class: \"") + class_name + "\", %q }",
                                     Matcher::ToStringImpl(options));
}

namespace MatcherBudgetDetail {

// The budget of the rule set this thread builds, if any.
thread_local Matcher::PatternBudget* current_pattern_budget = nullptr;

// What RE2 takes for a pattern's text beside its program: the object around
// it, its copy of the text and the parsed expression, which a compiled
// pattern keeps, counted at the most it touches while parsing (measured: 5
// to 7 bytes a byte of text held, 8 to 23 while parsing; a 20,000-way
// alternation of 129 kB held 666 KiB beside a program of 4,227 instructions
// and took 50 ms to compile).
constexpr int64_t kPatternBaseBytes = 1024;
constexpr int64_t kPatternBytesPerTextByte = 24;

// Below this RE2 compiles no pattern (a one-letter pattern needs 1 KiB,
// measured): a pattern that would get less is refused without RE2.
constexpr int64_t kPatternMinimumBytes = 2 * 1024;

// What RE2 is allowed for a program of up to some 340 instructions: the
// program and room for the automaton that matching fills. With less, RE2
// falls back to its slower automaton sooner (measured, a 10,000-character
// text against "[ab]{30}c": 0.03 ms at 64 KiB, 3.5 ms at 16 KiB).
constexpr int64_t kPatternMemory = 64 * 1024;
// For a larger program, this much an instruction: RE2 gives a program two
// thirds of what it is allowed and takes 16 bytes an instruction of it,
// and the cached automaton has the rest.
constexpr int64_t kPatternMemoryPerInstruction = 192;
// The most instructions one program of several patterns is given: what the
// cap of one program allows at that rate.
constexpr int64_t kCombinedInstructions = Matcher::PATTERN_MAX_MEMORY / kPatternMemoryPerInstruction;
// What a program counts against the budget of instructions beside its own:
// a search that its cached automaton cannot keep up with costs some 80 ns a
// byte even for a program of a dozen instructions (measured).
constexpr int64_t kProgramInstructions = 32;
// RE2's own instructions in every program (those of the empty pattern): an
// alternation of patterns holds them once, and about one more a pattern.
constexpr int64_t kProgramBase = 4;
// The fewest instructions a pattern needs (RE2's for a one-letter pattern
// alone).
constexpr int64_t kPatternMinimumInstructions = 5 + kProgramInstructions;
// What a program holds an instruction.
constexpr int64_t kPatternBytesPerInstruction = 16;

// What a pattern's text costs the budget while RE2 reads it and while the
// program lives.
int64_t TextCharge(size_t pattern_size) {
    return kPatternBaseBytes + kPatternBytesPerTextByte * static_cast<int64_t>(pattern_size);
}

// What RE2 is allowed for a program of `instructions`.
int64_t MemoryForProgram(int64_t instructions) {
    return std::min(Matcher::PATTERN_MAX_MEMORY, std::max(kPatternMemory, kPatternMemoryPerInstruction * instructions));
}

}  // namespace MatcherBudgetDetail

namespace {

// The most of a pattern that a warning quotes.
constexpr size_t kQuotedPatternBytes = 256;

void WarnPastBudget(Matcher::PatternBudget& budget, const std::string& pattern) {
    budget.PastBudgetLine().Write(
        "Matcher pattern %s is invalid, it matches nothing (%s)", StringUtils::Quotify(pattern, kQuotedPatternBytes),
        budget.ShortOfInstructions()
            ? "past the budget of " + std::to_string(budget.InstructionsTotal()) +
                  " instructions for the rules' patterns"
            : "past the budget of " + std::to_string(budget.Total()) + " bytes for the rules' patterns");
}

}  // namespace

Matcher::PatternBudget::PatternBudget(int64_t bytes, MemoryBudget* memory, int64_t instructions)
    : total_(bytes),
      remaining_(bytes),
      instructions_total_(instructions),
      instructions_remaining_(instructions),
      memory_(memory),
      previous_(MatcherBudgetDetail::current_pattern_budget),
      past_budget_line_(LoggingMode::WARNING_LOG, MATCHER_LOG_TAG,
                        "Matcher pattern past the budget for the rules' patterns: %d more in this rule set, as "
                        "debug lines") {
    MatcherBudgetDetail::current_pattern_budget = this;
}

Matcher::PatternBudget::~PatternBudget() { MatcherBudgetDetail::current_pattern_budget = previous_; }

// Compiles the text candidates of one matcher: each alone first, so that one
// that does not compile is reported on its own and the others are kept; then
// those together, as the alternation of as many as one program takes.
// Charges the rule set's budget, when there is one, for every attempt and
// for what is kept, and the load's memory budget for what RE2 may hold
// meanwhile; gives back what it did not keep.
//
// What a pattern compiled alone will take is set aside from the budget until
// Finish charges what its program takes: a pattern that goes into a program
// with others sets aside its own instructions (RE2's few of every program
// are counted once for the program) and its share of the program's memory,
// and the first of each program what every program takes beside.
class Matcher::PatternCompiler {
public:
    explicit PatternCompiler(PatternBudget* budget)
        : budget_(budget), memory_(budget != nullptr ? budget->memory_ : nullptr) {
        options_.set_case_sensitive(false);
        // Failures are reported through our own log instead of RE2's stderr.
        options_.set_log_errors(false);
    }
    ~PatternCompiler() {
        for (Alone& alone : alone_) {
            Release(alone.held);
        }
    }
    PatternCompiler(const PatternCompiler&) = delete;
    PatternCompiler& operator=(const PatternCompiler&) = delete;

    // Whether a pattern of `pattern_size` bytes may still be read: once its
    // text is paid for, what is left is enough for a program.
    bool TextFits(size_t pattern_size) const {
        return BytesLeft() - MatcherBudgetDetail::TextCharge(pattern_size) >= MatcherBudgetDetail::kPatternMinimumBytes;
    }

    // Reports a pattern that is not compiled because the budget is spent.
    void RefusePastBudget(const std::string& pattern, bool short_of_instructions) {
        if (budget_ != nullptr) {
            budget_->short_of_instructions_ = short_of_instructions;
            WarnPastBudget(*budget_, pattern);
        }
    }

    // Compiles `pattern` alone, and keeps it for Finish when it compiles
    // within what is left.
    void Add(const std::string& pattern) {
        namespace detail = MatcherBudgetDetail;
        const int64_t text = detail::TextCharge(pattern.size());
        if (!TextFits(pattern.size())) {
            RefusePastBudget(pattern, false);
            return;
        }
        if (InstructionsLeft() < detail::kPatternMinimumInstructions) {
            RefusePastBudget(pattern, true);
            return;
        }
        if (MemoryLeft() - text < detail::kPatternMinimumBytes) {
            // The load's budget cannot hold even this: it counts as passed.
            memory_->Charge(text + detail::kPatternMinimumBytes);
            return;
        }
        // A program never takes more than what is left once its text is paid
        // for. Most patterns compile within kPatternMemory; a larger one gets
        // all it may have.
        const int64_t most = std::min({PATTERN_MAX_MEMORY, BytesLeft() - text, MemoryLeft() - text});
        int64_t allowed = std::min(most, detail::kPatternMemory);
        int64_t held = 0;
        std::shared_ptr<const RE2> program = Compile(pattern, allowed, held);
        if (!program->ok() && program->error_code() == RE2::ErrorPatternTooLarge && allowed < most) {
            Release(held);
            allowed = most;
            program = Compile(pattern, allowed, held);
        }
        if (!program->ok()) {
            // One that RE2 gave up on as too large used the memory (and the
            // time) it was allowed before it stopped, and is counted at that
            // allowance: past the budget, costly patterns are refused without
            // being compiled. One that does not parse stopped in the parser,
            // before any program was built, and is counted for its text
            // alone, so that a rules file of patterns written for another
            // engine (look-arounds, back-references) keeps its valid ones.
            Charge(text + (program->error_code() == RE2::ErrorPatternTooLarge ? allowed : 0), 0);
            Release(held);
            Log::Warning(MATCHER_LOG_TAG, "Matcher pattern %s is invalid, it matches nothing (%s)",
                         StringUtils::Quotify(pattern, kQuotedPatternBytes), program->error());
            return;
        }
        Alone alone{pattern, std::move(program), allowed, held, 0, 0, 0, false};
        alone.size = alone.program->ProgramSize();
        // "\Q" quotes the rest of a pattern, and the closing parenthesis of
        // an alternation after it: such a pattern keeps a program of its own,
        // as does one that needs more than kPatternMemory.
        alone.combinable = allowed <= detail::kPatternMemory && pattern.find("\\Q") == std::string::npos;
        const bool new_program = run_size_ == 0 || run_size_ + alone.size > detail::kCombinedInstructions;
        if (alone.combinable) {
            alone.set_aside_instructions =
                std::max<int64_t>(alone.size - detail::kProgramBase, 0) + 1 +
                (new_program ? detail::kProgramBase + detail::kProgramInstructions : 0);
            alone.set_aside_bytes = detail::TextCharge(pattern.size() + kGroupBytes) +
                                    detail::kPatternMemoryPerInstruction * alone.size +
                                    (new_program ? detail::kPatternMemory : 0);
        } else {
            alone.set_aside_instructions = alone.size + detail::kProgramInstructions;
            alone.set_aside_bytes = text + std::max(allowed, detail::MemoryForProgram(alone.size));
        }
        if (alone.set_aside_instructions > InstructionsLeft()) {
            // Compiled in vain: counted as one that RE2 gave up on.
            Charge(text + allowed, 0);
            Release(alone.held);
            RefusePastBudget(pattern, true);
            return;
        }
        if (alone.combinable) {
            run_size_ = new_program ? alone.size : run_size_ + alone.size;
        }
        // Until Finish, it holds its program, not yet the cache it may fill.
        Shrink(alone.held, text + detail::kPatternBytesPerInstruction * alone.size);
        reserved_bytes_ += alone.set_aside_bytes;
        reserved_instructions_ += alone.set_aside_instructions;
        alone_.push_back(std::move(alone));
    }

    // The programs of the patterns kept: those that compile together in
    // programs of at most kCombinedInstructions, the others each alone.
    std::vector<std::shared_ptr<const RE2>> Finish() {
        std::vector<std::shared_ptr<const RE2>> programs;
        std::vector<Alone*> run;
        int64_t run_size = 0;
        for (Alone& alone : alone_) {
            if (!alone.combinable) {
                Keep(alone, programs);
                continue;
            }
            if (!run.empty() && run_size + alone.size > MatcherBudgetDetail::kCombinedInstructions) {
                Combine(run, programs);
                run.clear();
                run_size = 0;
            }
            run.push_back(&alone);
            run_size += alone.size;
        }
        if (!run.empty()) {
            Combine(run, programs);
        }
        alone_.clear();
        return programs;
    }

private:
    // What wraps a pattern in a program of several: "|(?:" and ")".
    static constexpr size_t kGroupBytes = 5;

    // A pattern compiled alone.
    struct Alone {
        std::string pattern;
        std::shared_ptr<const RE2> program;
        int64_t allowed;  // what RE2 was allowed for `program`
        int64_t held;     // what the load's memory budget holds for it
        int64_t size;     // the instructions of `program`
        // What is set aside for it until Finish.
        int64_t set_aside_bytes;
        int64_t set_aside_instructions;
        bool combinable;
    };

    int64_t BytesLeft() const {
        return budget_ != nullptr ? budget_->remaining_ - reserved_bytes_ : std::numeric_limits<int64_t>::max();
    }
    int64_t InstructionsLeft() const {
        return budget_ != nullptr ? budget_->instructions_remaining_ - reserved_instructions_
                                  : std::numeric_limits<int64_t>::max();
    }
    int64_t MemoryLeft() const {
        return memory_ != nullptr ? memory_->Total() - memory_->Used() : std::numeric_limits<int64_t>::max();
    }

    void Charge(int64_t bytes, int64_t instructions) {
        if (budget_ != nullptr) {
            budget_->remaining_ -= bytes;
            budget_->instructions_remaining_ -= instructions;
        }
    }

    // Gives back what was set aside for `alones`.
    void Unreserve(const std::vector<Alone*>& alones) {
        for (const Alone* alone : alones) {
            reserved_bytes_ -= alone->set_aside_bytes;
            reserved_instructions_ -= alone->set_aside_instructions;
        }
    }

    // RE2's compile of `text` within `allowed`, the most it may hold taken
    // from the load's memory first (`held`). Never empty: the checks before
    // leave room for it.
    std::shared_ptr<const RE2> Compile(const std::string& text, int64_t allowed, int64_t& held) {
        const int64_t most = MatcherBudgetDetail::TextCharge(text.size()) + allowed;
        held = memory_ != nullptr && memory_->Charge(most) ? most : 0;
        options_.set_max_mem(allowed);
        return std::make_shared<const RE2>(text, options_);
    }

    // The load's memory budget holds `bytes` of what it holds in `held`, at most.
    void Shrink(int64_t& held, int64_t bytes) {
        if (memory_ != nullptr && held > bytes) {
            memory_->Release(held - bytes);
            held = bytes;
        }
    }

    void Release(int64_t& held) { Shrink(held, 0); }

    // A pattern keeps the program it compiled to alone, with what it was
    // allowed while it matches (which the load's memory budget now holds
    // too, or counts as passed).
    void Keep(Alone& alone, std::vector<std::shared_ptr<const RE2>>& programs) {
        const int64_t text = MatcherBudgetDetail::TextCharge(alone.pattern.size());
        const int64_t instructions = alone.size + MatcherBudgetDetail::kProgramInstructions;
        const bool fits = budget_ == nullptr || (instructions <= InstructionsLeft() + alone.set_aside_instructions &&
                                                 text + alone.allowed <= BytesLeft() + alone.set_aside_bytes);
        Unreserve({&alone});
        if (!fits) {
            Release(alone.held);
            RefusePastBudget(alone.pattern, instructions > InstructionsLeft());
            return;
        }
        if (memory_ != nullptr) {
            // What it holds beside is charged too; a charge refused marks the
            // load's budget as passed, and the load stops.
            memory_->Charge(text + alone.allowed - alone.held);
        }
        Charge(text + alone.allowed, instructions);
        alone.held = 0;  // stays with the memory budget, for the program kept
        programs.push_back(std::move(alone.program));
    }

    // The patterns of `run` in one program, the alternation of each in a
    // group of its own (where its flags and alternatives stay); where that
    // does not compile within what they set aside, each half of them, down to
    // the program of each alone.
    void Combine(const std::vector<Alone*>& run, std::vector<std::shared_ptr<const RE2>>& programs) {
        namespace detail = MatcherBudgetDetail;
        if (run.size() == 1) {
            Keep(*run.front(), programs);
            return;
        }
        std::string text;
        int64_t size = 0;
        int64_t set_aside_bytes = 0;
        int64_t set_aside_instructions = 0;
        for (const Alone* alone : run) {
            text += (text.empty() ? "(?:" : "|(?:") + alone->pattern + ")";
            size += alone->size;
            set_aside_bytes += alone->set_aside_bytes;
            set_aside_instructions += alone->set_aside_instructions;
        }
        // What is left for the program of all: what they set aside too.
        const int64_t bytes_left = budget_ != nullptr ? BytesLeft() + set_aside_bytes : BytesLeft();
        const int64_t instructions_left =
            budget_ != nullptr ? InstructionsLeft() + set_aside_instructions : InstructionsLeft();
        const int64_t text_charge = detail::TextCharge(text.size());
        const int64_t allowed = std::min(
            {detail::MemoryForProgram(size), bytes_left - text_charge, MemoryLeft() - text_charge});
        if (allowed >= detail::kPatternMinimumBytes) {
            int64_t held = 0;
            std::shared_ptr<const RE2> program = Compile(text, allowed, held);
            const int64_t counted = program->ProgramSize() + detail::kProgramInstructions;
            if (program->ok() && counted <= instructions_left) {
                Unreserve(run);
                for (Alone* alone : run) {
                    Release(alone->held);
                    alone->program.reset();
                }
                Charge(text_charge + allowed, counted);
                programs.push_back(std::move(program));
                return;
            }
            Release(held);
        }
        const auto middle = run.begin() + static_cast<std::ptrdiff_t>(run.size() / 2);
        Combine(std::vector<Alone*>(run.begin(), middle), programs);
        Combine(std::vector<Alone*>(middle, run.end()), programs);
    }

    PatternBudget* const budget_;
    MemoryBudget* const memory_;
    RE2::Options options_;
    std::vector<Alone> alone_;
    int64_t reserved_bytes_ = 0;
    int64_t reserved_instructions_ = 0;
    // The instructions of the program that the combinable patterns added so
    // far go into, as Finish will make it.
    int64_t run_size_ = 0;
};

void Matcher::CompilePatterns(const std::string& prefix, const std::string& suffix) {
    PatternCompiler compiler(MatcherBudgetDetail::current_pattern_budget);
    // The same pattern twice decides nothing more.
    std::unordered_set<std::string> seen;
    for (const auto& value : values_) {
        std::string candidate_text;
        if (!value || value->GetKind() != VariantKind::STRING || !value->GetString(candidate_text)) {
            continue;
        }
        // RE2 reads the whole text before it knows what the pattern costs, and
        // its memory cap bounds only the program it then builds: a pattern
        // whose text alone would take more than is left is refused unread.
        // Its size is known before it is lowered (lowering keeps the length
        // of nearly every text), so a long one is not even lowered.
        if (!compiler.TextFits(prefix.size() + candidate_text.size() + suffix.size())) {
            // Only what the warning quotes is lowered.
            compiler.RefusePastBudget(
                candidate_text.size() <= kQuotedPatternBytes
                    ? prefix + LowerForMatching(candidate_text) + suffix
                    : prefix + LowerForMatching(candidate_text.substr(0, kQuotedPatternBytes + 1)),
                false);
            continue;
        }
        std::string pattern = prefix + LowerForMatching(candidate_text) + suffix;
        if (seen.insert(pattern).second) {
            compiler.Add(pattern);
        }
    }
    patterns_ = compiler.Finish();
    patterns_.shrink_to_fit();
}

bool Matcher::SearchPatterns(const MatcherValue& value) const {
    const std::string* lowered = value.LoweredText();
    if (lowered == nullptr) {
        return false;
    }
    for (const auto& program : patterns_) {
        if (RE2::PartialMatch(*lowered, *program)) {
            return true;
        }
    }
    return false;
}

void Matcher::PrepareNumberBounds() {
    has_number_bounds_ = false;
    for (const auto& candidate : values_) {
        double number = 0.0;
        if (!candidate || !MatcherValue(candidate).Number(number) || std::isnan(number)) {
            continue;
        }
        lowest_number_ = has_number_bounds_ ? std::min(lowest_number_, number) : number;
        highest_number_ = has_number_bounds_ ? std::max(highest_number_, number) : number;
        has_number_bounds_ = true;
    }
}

bool Matcher::AboveSomeCandidate(const MatcherValue& value, bool or_equal) const {
    double number = 0.0;
    return has_number_bounds_ && value.Number(number) &&
           (or_equal ? number >= lowest_number_ : number > lowest_number_);
}

bool Matcher::BelowSomeCandidate(const MatcherValue& value, bool or_equal) const {
    double number = 0.0;
    return has_number_bounds_ && value.Number(number) &&
           (or_equal ? number <= highest_number_ : number < highest_number_);
}

void MatcherEquals::PrepareValues() {
    lowered_texts_.clear();
    text_ends_.clear();
    numbers_.clear();
    for (const auto& candidate : GetValues()) {
        if (!candidate) {
            continue;
        }
        const VariantKind kind = candidate->GetKind();
        std::string text;
        double number = 0.0;
        if (kind == VariantKind::STRING && candidate->GetString(text)) {
            lowered_texts_ += LowerForMatching(text);
            text_ends_.push_back(lowered_texts_.size());
        } else if (Variant::IsNumericKind(kind) && candidate->GetDouble(number)) {
            numbers_.push_back(number);
        }
        // A boolean candidate never matches.
    }
    lowered_texts_.shrink_to_fit();
    text_ends_.shrink_to_fit();
    numbers_.shrink_to_fit();
}

bool MatcherEquals::AnyTextEquals(const std::string& lowered) const {
    size_t start = 0;
    for (const size_t end : text_ends_) {
        if (end - start == lowered.size() && lowered_texts_.compare(start, end - start, lowered) == 0) {
            return true;
        }
        start = end;
    }
    return false;
}

bool MatcherEquals::MatchesValue(const MatcherValue& value) const {
    if (!value.IsPresent()) {
        return false;
    }
    // A text value meets the text candidates as it is and the numeric ones
    // through its leading number; a numeric value meets the text candidates
    // through its text and the numeric ones as a double. Each is worked out
    // only when a candidate of that kind exists.
    if (!text_ends_.empty()) {
        const std::string* lowered = value.LoweredText();
        if (lowered != nullptr && AnyTextEquals(*lowered)) {
            return true;
        }
    }
    double number = 0.0;
    return !numbers_.empty() && value.Number(number) &&
           std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
}

int64_t MatcherEquals::HeldBytes() const {
    return Matcher::HeldBytes() + MemoryBudget::TextBytes(lowered_texts_) +
           (text_ends_.empty() ? 0 : MemoryBudget::HeapBytes(text_ends_.capacity() * sizeof(size_t))) +
           (numbers_.empty() ? 0 : MemoryBudget::HeapBytes(numbers_.capacity() * sizeof(double)));
}

std::string MatcherEquals::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherEquals", " EQUALS ");
}

bool MatcherNotEquals::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && !MatcherEquals::MatchesValue(value);
}

std::string MatcherNotEquals::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherNotEquals", " NOT EQUALS ");
}

void MatcherGreaterThan::PrepareValues() {
    PrepareNumberBounds();
}

bool MatcherGreaterThan::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && AboveSomeCandidate(value, false);
}

std::string MatcherGreaterThan::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherGreaterThan", " GREATER THAN ");
}

void MatcherGreaterThanOrEqual::PrepareValues() {
    PrepareNumberBounds();
}

bool MatcherGreaterThanOrEqual::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && AboveSomeCandidate(value, true);
}

std::string MatcherGreaterThanOrEqual::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherGreaterThanOrEqual", " GREATER THAN OR EQUALS ");
}

void MatcherLessThan::PrepareValues() {
    PrepareNumberBounds();
}

bool MatcherLessThan::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && BelowSomeCandidate(value, false);
}

std::string MatcherLessThan::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherLessThan", " LESS THAN ");
}

void MatcherLessThanOrEqual::PrepareValues() {
    PrepareNumberBounds();
}

bool MatcherLessThanOrEqual::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && BelowSomeCandidate(value, true);
}

std::string MatcherLessThanOrEqual::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherLessThanOrEqual", " LESS THAN OR EQUALS ");
}

void MatcherContains::PrepareValues() {
    CompilePatterns("", "");
}

bool MatcherContains::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && SearchPatterns(value);
}

std::string MatcherContains::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherContains", " CONTAINS ");
}

bool MatcherNotContains::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && !MatcherContains::MatchesValue(value);
}

std::string MatcherNotContains::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherNotContains", " NOT CONTAINS ");
}

void MatcherStartsWith::PrepareValues() {
    CompilePatterns("^", "");
}

bool MatcherStartsWith::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && SearchPatterns(value);
}

std::string MatcherStartsWith::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherStartsWith", " STARTS WITH ");
}

void MatcherEndsWith::PrepareValues() {
    CompilePatterns("", "$");
}

bool MatcherEndsWith::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && SearchPatterns(value);
}

std::string MatcherEndsWith::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherEndsWith", " ENDS WITH ");
}

bool MatcherExists::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent();
}

std::string MatcherExists::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return "(" + GetKey() + " EXISTS)";
    }
    return StringUtils::FormatString(options, "{ class: \"MatcherExists\", %q }", Matcher::ToStringImpl(options));
}

bool MatcherNotExists::MatchesValue(const MatcherValue& value) const {
    return !value.IsPresent();
}

std::string MatcherNotExists::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return "(" + GetKey() + " NOT EXISTS)";
    }
    return StringUtils::FormatString(options, "{ class: \"MatcherNotExists\", %q }", Matcher::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile

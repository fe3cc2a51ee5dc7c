#include "mobilecore/rulesengine/RulesEngine.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <numeric>
#include <utility>

#include "mobilecore/core/CoreConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConsequence.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/MemoryBudget.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/Variant.h"
#include "mobilecore/util/VariantPayload.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kRulesEngineLogTag = "RulesEngine";
// Where a token may start: a text without it is not expanded.
const char* const kTokenStart = "{%";
// The most of a consequence's id that a warning shows.
constexpr uint64_t kShownIdBytes = 256;

// What the index knows a rule by when `before` identical rules (of its
// identity) come before it: another for each count.
uint64_t IdentityAfterIdenticalRules(uint64_t identity, uint64_t before) {
    uint64_t mixed = identity + before * 0x9e3779b97f4a7c15;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111eb;
    return mixed ^ (mixed >> 31);
}

}  // namespace

// Takes the registry as the pass's snapshot (into a pointer the pass owns)
// and marks it so; the mark is cleared, under the registry lock, by its
// destructor, also when a condition or an expansion throws.
class RulesEngine::PassSnapshot {
public:
    PassSnapshot(RulesEngine& engine, std::shared_ptr<const Registry>& registry)
        : engine_(engine), registry_(registry) {
        std::lock_guard<std::mutex> lock(engine_.registry_mutex_);
        registry_ = engine_.registry_;
        generation_ = engine_.registry_generation_;
        engine_.registry_in_pass_ = true;
    }
    ~PassSnapshot() {
        std::lock_guard<std::mutex> lock(engine_.registry_mutex_);
        if (engine_.registry_.get() == registry_.get()) {
            engine_.registry_in_pass_ = false;
        }
    }
    PassSnapshot(const PassSnapshot&) = delete;
    PassSnapshot& operator=(const PassSnapshot&) = delete;

    const Registry& Get() const { return *registry_; }
    // Which change of the registry it is.
    uint64_t Generation() const { return generation_; }

private:
    RulesEngine& engine_;
    std::shared_ptr<const Registry>& registry_;
    uint64_t generation_ = 0;
};

// Pins a state snapshot on the token parser for as long as it lives, also
// when a condition or an expansion throws.
class RulesEngine::PinnedStates {
public:
    // A snapshot that the pass fills: each state read once into it, then
    // taken from it.
    static PinnedStates ToFill(RuleTokenParser& parser, RuleTokenParser::StateSnapshot& states) {
        return PinnedStates(parser, &states, nullptr);
    }
    // A snapshot kept for waiting consequences, only read.
    static PinnedStates ToRead(RuleTokenParser& parser, const RuleTokenParser::StateSnapshot& kept) {
        return PinnedStates(parser, nullptr, &kept);
    }
    ~PinnedStates() {
        parser_.PinStates(nullptr);
        parser_.PinKeptStates(nullptr);
    }
    PinnedStates(const PinnedStates&) = delete;
    PinnedStates& operator=(const PinnedStates&) = delete;

private:
    PinnedStates(RuleTokenParser& parser, RuleTokenParser::StateSnapshot* filled,
                 const RuleTokenParser::StateSnapshot* read)
        : parser_(parser) {
        parser_.PinStates(filled);
        parser_.PinKeptStates(read);
    }

    RuleTokenParser& parser_;
};

RulesEngine::RulesEngine(const std::shared_ptr<EventHub>& hub,
                         const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : token_parser_(std::make_shared<RuleTokenParser>(hub, platform_services)),
      event_lines_(LogRateLimiter::ForEventLines()),
      registry_(std::make_shared<Registry>()) {}

RulesEngine::~RulesEngine() {
    // Logging must not end the process from a destructor.
    try {
        WriteWaitingCounts();
    } catch (...) {
    }
}

void RulesEngine::WriteWaitingCounts() { event_lines_.WriteAllCounts(); }

void RulesEngine::AddRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) {
    if (!rule) {
        QRM_THROW("general.invalid_argument", "attempted to register null rule");
    }
    if (rule->GetConsequenceEvents().empty()) {
        QRM_THROW("general.invalid_argument", "attempted to register rule with no consequences");
    }
    std::shared_ptr<Registry> previous;  // released after the lock
    std::lock_guard<std::mutex> lock(registry_mutex_);
    if (registry_in_pass_) {
        previous = std::exchange(registry_, std::make_shared<Registry>(*registry_));
        registry_in_pass_ = false;
    }
    (*registry_)[module].push_back(rule);
    ++registry_generation_;
}

void RulesEngine::RemoveRulesForModule(const std::shared_ptr<Module>& module) {
    // Released after the lock: the last reference to a rule or a module may go.
    std::shared_ptr<Registry> previous;
    Registry::node_type removed;
    std::lock_guard<std::mutex> lock(registry_mutex_);
    if (registry_->find(module) == registry_->end()) {
        return;
    }
    if (registry_in_pass_) {
        previous = std::exchange(registry_, std::make_shared<Registry>(*registry_));
        registry_in_pass_ = false;
    }
    removed = registry_->extract(module);
    ++registry_generation_;
}

size_t RulesEngine::ReplaceRulesForModule(const std::shared_ptr<Module>& module,
                                          const std::vector<std::shared_ptr<Rule>>& rules) {
    std::vector<std::shared_ptr<Rule>> kept;
    kept.reserve(rules.size());
    for (const std::shared_ptr<Rule>& rule : rules) {
        if (rule && !rule->GetConsequenceEvents().empty()) {
            kept.push_back(rule);
        }
    }
    const size_t refused = rules.size() - kept.size();
    // Released after the lock: the last reference to a rule or a module may go.
    std::shared_ptr<Registry> previous;
    std::vector<std::shared_ptr<Rule>> replaced;
    Registry::node_type removed;
    std::lock_guard<std::mutex> lock(registry_mutex_);
    if (registry_in_pass_) {
        previous = std::exchange(registry_, std::make_shared<Registry>(*registry_));
        registry_in_pass_ = false;
    }
    if (kept.empty()) {
        removed = registry_->extract(module);
    } else {
        replaced = std::exchange((*registry_)[module], std::move(kept));
    }
    ++registry_generation_;
    return refused;
}

// The consequences of the rules that held for one event, waiting in the
// hub's queue: the event they answer, the templates (kept alive here, as a
// new rules file may replace their rules meanwhile) and what they
// count among those waiting, given back as each is built and, for the rest,
// when the hub lets the last of them go.
struct RulesEngine::Waiting {
    Waiting(std::weak_ptr<Object> engine, std::shared_ptr<Event> event, std::shared_ptr<CascadeAllowance> cascade,
            std::shared_ptr<const Ancestry> ancestry, bool chained,
            std::shared_ptr<std::atomic<int64_t>> waiting_bytes)
        : engine(std::move(engine)),
          event(std::move(event)),
          cascade(std::move(cascade)),
          ancestry(std::move(ancestry)),
          chained(chained),
          waiting_bytes(std::move(waiting_bytes)) {}
    ~Waiting() { waiting_bytes->fetch_sub(charged); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    // Counts one more consequence among those waiting.
    void Charge() {
        waiting_bytes->fetch_add(WAITING_CONSEQUENCE_BYTES);
        charged += WAITING_CONSEQUENCE_BYTES;
    }
    // Gives back what one consequence counted: it is built (or refused).
    void Release() {
        waiting_bytes->fetch_sub(WAITING_CONSEQUENCE_BYTES);
        charged -= WAITING_CONSEQUENCE_BYTES;
    }
    // Keeps the event's data as the rules flattened it, each entry counted
    // among what waits, so that the builds need not flatten it again.
    void KeepFlattened(std::shared_ptr<const RuleTokenParser::VariantMap> data) {
        if (!data || flattened) {
            return;
        }
        int64_t bytes = 0;
        for (const auto& entry : *data) {
            bytes += WAITING_ENTRY_BYTES + static_cast<int64_t>(entry.first.size());
        }
        waiting_bytes->fetch_add(bytes);
        charged += bytes;
        flattened = std::move(data);
    }
    const std::weak_ptr<Object> engine;
    const std::shared_ptr<Event> event;
    const std::shared_ptr<CascadeAllowance> cascade;
    // The rules the event descends from; null for one that no rule sent.
    const std::shared_ptr<const Ancestry> ancestry;
    // Whether the event is itself a consequence event: what its
    // consequences take counts against `cascade`.
    const bool chained;
    const std::shared_ptr<std::atomic<int64_t>> waiting_bytes;
    std::vector<std::shared_ptr<Event>> templates;
    // The rule of each template, by its identity in the index: the event the
    // consequence makes descends from it, and from what `ancestry` holds.
    std::vector<uint64_t> rules;
    // The shared states the templates' tokens read, as the rules read them
    // when they held: expanded later, they read these and not newer ones.
    std::shared_ptr<const KeptStates> states;
    // The event's data as the rules flattened it; null when no rule read it.
    std::shared_ptr<const RuleTokenParser::VariantMap> flattened;
    // What this event's waiting consequences count; changed on the thread
    // that triggers or builds them, read when the last build is let go.
    int64_t charged = 0;
    // Set when one of them was refused for what was held: those after it are
    // not dispatched.
    bool refused = false;
};

// A snapshot of shared states kept for waiting consequences, counted among
// what waits (each entry at what it takes) until the last of them lets it go.
struct RulesEngine::KeptStates {
    explicit KeptStates(std::shared_ptr<std::atomic<int64_t>> waiting_bytes)
        : waiting_bytes(std::move(waiting_bytes)) {}
    ~KeptStates() { waiting_bytes->fetch_sub(charged); }
    KeptStates(const KeptStates&) = delete;
    KeptStates& operator=(const KeptStates&) = delete;

    void Keep(const std::string& name, std::shared_ptr<EventData> state) {
        if (states.emplace(name, std::move(state)).second) {
            const int64_t bytes = MemoryBudget::MapEntryBytes(name);
            waiting_bytes->fetch_add(bytes);
            charged += bytes;
        }
    }

    const std::shared_ptr<std::atomic<int64_t>> waiting_bytes;
    RuleTokenParser::StateSnapshot states;
    int64_t charged = 0;
};

bool RulesEngine::Ancestry::Has(const Ancestry* ancestry, uint64_t rule) {
    for (; ancestry != nullptr; ancestry = ancestry->parent.get()) {
        if (ancestry->rule == rule) {
            return true;
        }
    }
    return false;
}

void RulesEngine::IndexRules(const Registry& registry, uint64_t generation) {
    if (index_.built && index_.generation == generation) {
        return;
    }
    index_.built = false;
    index_.rules.clear();
    index_.identities.clear();
    index_.any_event.clear();
    index_.by_key.clear();
    // The first rule met of each identity and how many others; and for each
    // of those others, its place among them, which tells it from the
    // identical rules before it (a rule registered twice keeps its place).
    struct Met {
        const Rule* first;
        uint64_t others = 0;
    };
    std::unordered_map<uint64_t, Met> met;
    std::unordered_map<const Rule*, uint64_t> places;
    for (const auto& entry : registry) {
        for (const std::shared_ptr<Rule>& rule : entry.second) {
            const auto place = static_cast<uint32_t>(index_.rules.size());
            index_.rules.push_back(rule.get());
            const uint64_t identity = rule->GetIdentity();
            const auto found = met.emplace(identity, Met{rule.get()});
            uint64_t before = 0;
            if (!found.second && found.first->second.first != rule.get()) {
                const auto placed = places.emplace(rule.get(), found.first->second.others + 1);
                if (placed.second) {
                    ++found.first->second.others;
                }
                before = placed.first->second;
            }
            index_.identities.push_back(before == 0 ? identity : IdentityAfterIdenticalRules(identity, before));
            const std::vector<std::string>& keys = rule->GetKeysNeeded();
            if (keys.empty()) {
                index_.any_event.push_back(place);
            }
            for (const std::string& key : keys) {
                index_.by_key[key].push_back(place);
            }
        }
    }
    index_.generation = generation;
    index_.built = true;
}

void RulesEngine::SelectCandidates(const std::shared_ptr<Event>& event) {
    std::vector<uint32_t>& candidates = scratch_.candidates;
    candidates.clear();
    scratch_.every = false;
    if (index_.by_key.empty()) {
        candidates = index_.any_event;
        return;
    }
    const RuleTokenParser::VariantMap* data = nullptr;
    try {
        data = &token_parser_->FlattenedData(event);
    } catch (...) {
        // The conditions find out for themselves what their keys read.
        scratch_.every = true;
        return;
    }
    // The lists of the rules that may hold, each in the pass's order.
    std::vector<const std::vector<uint32_t>*>& lists = scratch_.lists;
    lists.clear();
    // Whichever is fewer is walked: the event's keys or the rules' keys.
    if (data->size() <= index_.by_key.size()) {
        for (const auto& entry : *data) {
            const auto found = index_.by_key.find(entry.first);
            if (found != index_.by_key.end()) {
                lists.push_back(&found->second);
            }
        }
    } else {
        for (const auto& entry : index_.by_key) {
            if (data->find(entry.first) != data->end()) {
                lists.push_back(&entry.second);
            }
        }
    }
    // An event that carries every key the rules need may meet every rule:
    // nothing to merge.
    if (lists.size() == index_.by_key.size()) {
        scratch_.every = true;
        return;
    }
    if (!index_.any_event.empty()) {
        lists.push_back(&index_.any_event);
    }
    // One list is the answer as it stands, two are merged; more are marked
    // rule by rule and read back in order.
    if (lists.size() == 1) {
        candidates = *lists.front();
        return;
    }
    if (lists.size() == 2) {
        std::set_union(lists[0]->begin(), lists[0]->end(), lists[1]->begin(), lists[1]->end(),
                       std::back_inserter(candidates));
        return;
    }
    if (lists.size() > 2) {
        std::vector<uint64_t>& marks = scratch_.marks;
        marks.assign((index_.rules.size() + 63) / 64, 0);
        for (const std::vector<uint32_t>* list : lists) {
            for (const uint32_t place : *list) {
                marks[place / 64] |= uint64_t{1} << (place % 64);
            }
        }
        for (size_t word = 0; word < marks.size(); ++word) {
            for (uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
                candidates.push_back(static_cast<uint32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
            }
        }
    }
}

std::shared_ptr<const RulesEngine::KeptStates> RulesEngine::KeepStates(
    const std::vector<const std::vector<std::string>*>& names, const std::shared_ptr<Event>& event) {
    std::shared_ptr<const KeptStates> last = last_states_.lock();
    bool any = false;
    bool same = last != nullptr;
    for (const std::vector<std::string>* list : names) {
        for (const std::string& name : *list) {
            any = true;
            // Read once a pass: the pass's snapshot holds it from then on.
            const std::shared_ptr<EventData> state = token_parser_->ReadSharedState(name, event);
            if (same) {
                const auto kept = last->states.find(name);
                same = kept != last->states.end() && kept->second == state;
            }
        }
    }
    if (!any) {
        return nullptr;
    }
    if (same) {
        return last;
    }
    auto kept = std::make_shared<KeptStates>(waiting_bytes_);
    for (const std::vector<std::string>* list : names) {
        for (const std::string& name : *list) {
            kept->Keep(name, token_parser_->ReadSharedState(name, event));
        }
    }
    last_states_ = kept;
    return kept;
}

std::shared_ptr<RulesEngine::Waiting> RulesEngine::Trigger(const std::shared_ptr<Event>& event,
                                                           bool built_later) {
    // Declared before the pass lock, so rules and modules that only this
    // snapshot still holds are destroyed after the lock is released.
    std::shared_ptr<const Registry> registry;
    // The counts of lines of a kind whose minute is over come with the
    // first event after it, not only with their kind's next line.
    event_lines_.WriteCountsDue();
    std::lock_guard<std::mutex> pass(pass_mutex_);
    const PassSnapshot snapshot(*this, registry);
    // The time the event's patterns take, and what is done about it once its
    // rules are evaluated.
    PatternPass patterns(&pattern_weigher_);
    // Every rule of the pass, and the consequences that wait, read each
    // shared state as it stood when the pass first read it.
    RuleTokenParser::StateSnapshot pass_states;
    const PinnedStates pinned = PinnedStates::ToFill(*token_parser_, pass_states);
    const PatternPass::ValueOf value_of = [this, &event](const std::string& key) {
        return token_parser_->ValueForMatching(key, event);
    };
    std::shared_ptr<Waiting> waiting = EvaluateLocked(event, built_later, snapshot);
    // What the event's patterns took is the rule sets' to act on: a failure
    // there costs the event none of its consequences.
    TryCatch([&] { patterns.Finish(value_of); },
             [](SdkError& error) {
                 Log::Warning(kRulesEngineLogTag, "Acting on the time of the event's patterns failed: %s",
                              error.GetMessage());
             });
    return waiting;
}

std::shared_ptr<RulesEngine::Waiting> RulesEngine::EvaluateLocked(const std::shared_ptr<Event>& event,
                                                                  bool built_later, const PassSnapshot& snapshot) {
    // A consequence event counts what its consequences take against the
    // allowance of its chain, and no rule holds on it that it descends
    // from. An event that no rule sent has an allowance of its own, made
    // when a rule first holds for it, for the chains its consequences start.
    PassOfEvent of_event{event};
    of_event.chained = !sent_.empty() && ConsequenceOf(event, of_event.sent);
    of_event.cascade = std::move(of_event.sent.cascade);
    if (of_event.chained && of_event.cascade->spent) {
        return nullptr;
    }
    IndexRules(snapshot.Get(), snapshot.Generation());
    SelectCandidates(event);
    // False once a limit cut the pass short.
    bool whole = true;
    const size_t candidates = scratch_.every ? index_.rules.size() : scratch_.candidates.size();
    for (size_t turn = 0; turn < candidates; ++turn) {
        const uint32_t place = scratch_.every ? static_cast<uint32_t>(turn) : scratch_.candidates[turn];
        const Rule& rule = *index_.rules[place];
        // A rule its patterns left out never fires, and is not evaluated.
        if (rule.IsLeftOut() || !rule.EvaluateCondition(token_parser_, event)) {
            continue;
        }
        if (!Hold(rule, index_.identities[place], of_event)) {
            whole = false;
            break;
        }
    }
    std::shared_ptr<Waiting>& waiting = of_event.waiting;
    if (waiting) {
        waiting->states = KeepStates(of_event.state_names, event);
        // A pass cut short by a limit keeps no more than that: its builds
        // flatten the event again.
        if (built_later && whole) {
            waiting->KeepFlattened(token_parser_->ShareFlattenedData(event));
        }
    }
    return std::move(waiting);
}

bool RulesEngine::Hold(const Rule& rule, uint64_t identity, PassOfEvent& of_event) {
    // Its patterns may leave it out while it is evaluated: it does not fire
    // then either. Nor on an event that descends from its own consequence.
    const SentEvent& sent = of_event.sent;
    if (rule.IsLeftOut() ||
        (of_event.chained && (identity == sent.rule || Ancestry::Has(sent.parent.get(), identity)))) {
        return true;
    }
    if (!rule.GetConsequenceStateNames().empty()) {
        of_event.state_names.push_back(&rule.GetConsequenceStateNames());
    }
    std::shared_ptr<CascadeAllowance>& cascade = of_event.cascade;
    std::shared_ptr<Waiting>& waiting = of_event.waiting;
    for (const std::shared_ptr<Event>& consequence : rule.GetConsequenceEvents()) {
        if (!consequence) {
            continue;
        }
        if (!cascade) {
            cascade = std::make_shared<CascadeAllowance>();
        }
        if (of_event.chained && cascade->events <= 0) {
            WarnCascadeSpent(*cascade, *consequence, MAX_CASCADE_EVENTS, "");
            return false;
        }
        if (waiting_bytes_->load() > MAX_WAITING_BYTES - WAITING_CONSEQUENCE_BYTES) {
            WarnHeldSpent(*consequence, MAX_WAITING_BYTES);
            return false;
        }
        if (!waiting) {
            // The rules this event descends from, for its consequences'
            // events; made only for an event that some rule sent.
            std::shared_ptr<const Ancestry> ancestry =
                of_event.chained ? std::make_shared<const Ancestry>(Ancestry{sent.rule, sent.parent}) : nullptr;
            waiting = std::make_shared<Waiting>(weak_from_this(), of_event.event, cascade, std::move(ancestry),
                                                of_event.chained, waiting_bytes_);
        }
        waiting->templates.push_back(consequence);
        waiting->rules.push_back(identity);
        waiting->Charge();
        if (of_event.chained) {
            cascade->events -= 1;
        }
    }
    return true;
}

std::vector<RulesEngine::ConsequenceBuild> RulesEngine::TriggerRules(const std::shared_ptr<Event>& event) {
    std::vector<ConsequenceBuild> builds;
    const std::shared_ptr<Waiting> waiting = Trigger(event, true);
    if (!waiting) {
        return builds;
    }
    builds.reserve(waiting->templates.size());
    for (size_t index = 0; index < waiting->templates.size(); ++index) {
        builds.emplace_back([waiting, index]() -> std::shared_ptr<Event> {
            const std::shared_ptr<Object> engine = waiting->engine.lock();
            if (!engine) {
                return nullptr;
            }
            return static_cast<RulesEngine&>(*engine).Build(*waiting, index);
        });
    }
    return builds;
}

bool RulesEngine::WaitForPatternWork(std::chrono::milliseconds deadline) {
    return pattern_weigher_.FinishWork(deadline);
}

std::vector<std::shared_ptr<Event>> RulesEngine::ProcessRules(const std::shared_ptr<Event>& event) {
    std::vector<std::shared_ptr<Event>> triggered;
    const std::shared_ptr<Waiting> waiting = Trigger(event, false);
    if (!waiting) {
        return triggered;
    }
    // One hold of the pass lock for all of them: nothing comes between.
    std::lock_guard<std::mutex> pass(pass_mutex_);
    for (size_t index = 0; index < waiting->templates.size(); ++index) {
        if (std::shared_ptr<Event> built = BuildLocked(*waiting, index)) {
            triggered.push_back(std::move(built));
        }
    }
    return triggered;
}

std::shared_ptr<Event> RulesEngine::Build(Waiting& waiting, size_t index) {
    std::lock_guard<std::mutex> pass(pass_mutex_);
    return BuildLocked(waiting, index);
}

std::shared_ptr<Event> RulesEngine::BuildLocked(Waiting& waiting, size_t index) {
    waiting.Release();
    CascadeAllowance& cascade = *waiting.cascade;
    if (waiting.refused || (waiting.chained && cascade.bytes_spent)) {
        return nullptr;
    }
    const Event& consequence = *waiting.templates[index];
    // Expanding stops at the smaller of the two limits; the consequences
    // of an event that no rule sent have only their own.
    const int64_t allowed =
        waiting.chained ? std::min(MAX_CONSEQUENCE_BYTES, cascade.bytes) : MAX_CONSEQUENCE_BYTES;
    ExpansionAllowance allowance{allowed};
    VariantMap expanded;
    {
        expansion_ = &allowance;
        struct Reset {
            ExpansionAllowance*& expansion;
            ~Reset() { expansion = nullptr; }
        } reset{expansion_};
        static const RuleTokenParser::StateSnapshot kNoStates;
        const PinnedStates pinned =
            PinnedStates::ToRead(*token_parser_, waiting.states ? waiting.states->states : kNoStates);
        token_parser_->SetEvent(waiting.event, waiting.flattened);
        static const VariantMap kNoData;
        expanded = GetTokenExpandedMap(consequence.GetData() ? consequence.GetData()->Entries() : kNoData,
                                       waiting.event);
    }
    // What was expanded counts, sent or not: the expansion of a chain's
    // consequences is bounded in all.
    const int64_t used = allowed - std::max<int64_t>(allowance.bytes, 0);
    if (waiting.chained) {
        cascade.bytes -= used;
    }
    if (allowance.passed) {
        if (allowed >= MAX_CONSEQUENCE_BYTES) {
            WarnTooLarge(consequence);
            return nullptr;
        }
        cascade.bytes_spent = true;
        WarnCascadeSpent(cascade, consequence, MAX_CASCADE_BYTES, " bytes");
        return nullptr;
    }
    // What the event will take: its own objects, and each value's beside
    // its key and text.
    const int64_t holds = HELD_EVENT_BYTES + used + allowance.values * (HELD_VALUE_BYTES - VALUE_BYTES);
    if (!held_.empty()) {
        ForgetLetGo(false);
    }
    if (held_bytes_ + holds > MAX_HELD_BYTES) {
        ForgetLetGo(true);
        if (held_bytes_ + holds > MAX_HELD_BYTES) {
            waiting.refused = true;
            WarnHeldSpent(consequence, MAX_HELD_BYTES);
            return nullptr;
        }
    }
    std::shared_ptr<Event> sent =
        EventBuilder(consequence.GetName(), consequence.GetEventType(), consequence.GetEventSource())
            .SetData(std::make_shared<EventData>(std::move(expanded)))
            .Build();
    sent_.emplace(sent.get(), SentEvent{sent, waiting.cascade, waiting.rules[index], waiting.ancestry});
    held_.push_back(HeldEvent{sent, holds});
    held_bytes_ += holds;
    return sent;
}

void RulesEngine::ForgetLetGo(bool all) {
    while (!held_.empty() && held_.front().event.expired()) {
        held_bytes_ -= held_.front().bytes;
        held_.pop_front();
    }
    if (!all) {
        return;
    }
    const auto kept = std::remove_if(held_.begin(), held_.end(), [this](const HeldEvent& held) {
        if (!held.event.expired()) {
            return false;
        }
        held_bytes_ -= held.bytes;
        return true;
    });
    held_.erase(kept, held_.end());
}

bool RulesEngine::ConsequenceOf(const std::shared_ptr<Event>& event, SentEvent& sent) {
    bool found = false;
    const auto entry = sent_.find(event.get());
    if (entry != sent_.end()) {
        // The address of an event that went away unprocessed may be taken
        // again by another.
        if (entry->second.event.lock() == event) {
            sent = std::move(entry->second);
            found = true;
        }
        sent_.erase(entry);
    }
    // Consequence events that never came back (the hub went away first)
    // are forgotten once as many again have been sent.
    if (sent_.size() > 2 * sent_pruned_size_ + 1024) {
        for (auto it = sent_.begin(); it != sent_.end();) {
            it = it->second.event.expired() ? sent_.erase(it) : std::next(it);
        }
        sent_pruned_size_ = sent_.size();
    }
    return found;
}

void RulesEngine::WarnTooLarge(const Event& consequence) {
    LogRateLimiter::ForEventLines().WarningOfKind(
        "Consequences past the limit of " + std::to_string(MAX_CONSEQUENCE_BYTES) + " bytes once expanded",
        kRulesEngineLogTag,
        "Consequence %s is not dispatched: expanded, it passes the limit of %s bytes",
        StringUtils::Quotify(RuleConsequence::ConsequenceIdOf(consequence), kShownIdBytes), MAX_CONSEQUENCE_BYTES);
}

void RulesEngine::WarnCascadeSpent(CascadeAllowance& cascade, const Event& consequence, int64_t limit,
                                   const char* unit) {
    if (std::exchange(cascade.spent, true)) {
        return;
    }
    LogRateLimiter::ForEventLines().WarningOfKind(
        "Consequences past the limit of one event's consequences of " + std::to_string(limit) + unit,
        kRulesEngineLogTag,
        "Consequence %s and those after it are not dispatched: the consequences of one event, and theirs, pass "
        "the limit of %s%s",
        StringUtils::Quotify(RuleConsequence::ConsequenceIdOf(consequence), kShownIdBytes), limit, unit);
}

void RulesEngine::WarnHeldSpent(const Event& consequence, int64_t limit) {
    LogRateLimiter::ForEventLines().WarningOfKind(
        "Consequences past the limit of consequences held of " + std::to_string(limit) + " bytes",
        kRulesEngineLogTag,
        "Consequence %s and those after it are not dispatched: the consequences sent before, not yet handled, "
        "pass the limit of %s bytes",
        StringUtils::Quotify(RuleConsequence::ConsequenceIdOf(consequence), kShownIdBytes), limit);
}

RulesEngine::VariantMap RulesEngine::GetTokenExpandedMap(const VariantMap& map, const std::shared_ptr<Event>& event) {
    VariantMap expanded;
    for (const auto& entry : map) {
        // The key is copied into the new map: it counts before it is.
        if (!CountValue(static_cast<int64_t>(entry.first.size()))) {
            break;
        }
        std::shared_ptr<Variant> value = ExpandValue(entry.second, event);
        if (expansion_ != nullptr && expansion_->passed) {
            break;
        }
        expanded.emplace_hint(expanded.end(), entry.first, std::move(value));
    }
    return expanded;
}

RulesEngine::VariantVector RulesEngine::GetTokenExpandedList(VariantVector list, std::shared_ptr<Event> event) {
    VariantVector expanded;
    expanded.reserve(list.size());
    for (const auto& element : list) {
        if (!CountValue(0)) {
            break;
        }
        std::shared_ptr<Variant> value = ExpandValue(element, event);
        if (expansion_ != nullptr && expansion_->passed) {
            break;
        }
        expanded.push_back(std::move(value));
    }
    return expanded;
}

bool RulesEngine::CountExpanded(int64_t bytes) {
    if (expansion_ == nullptr) {
        return true;
    }
    if (!expansion_->passed) {
        expansion_->bytes -= bytes;
        expansion_->passed = expansion_->bytes < 0;
    }
    return !expansion_->passed;
}

bool RulesEngine::CountValue(int64_t key_bytes) {
    if (expansion_ != nullptr) {
        ++expansion_->values;
    }
    return CountExpanded(key_bytes + VALUE_BYTES);
}

std::shared_ptr<Variant> RulesEngine::ExpandValue(const std::shared_ptr<Variant>& value,
                                                  const std::shared_ptr<Event>& event) {
    if (!value) {
        return value;
    }
    switch (value->GetKind()) {
        case VariantKind::STRING: {
            std::string copy;
            const std::string* text = &VariantPayload::Text(*value, copy);
            if (text->find(kTokenStart) == std::string::npos) {
                // Nothing to expand: the template's own text serves.
                CountExpanded(static_cast<int64_t>(text->size()));
                return value;
            }
            const size_t limit =
                expansion_ != nullptr ? static_cast<size_t>(std::max<int64_t>(expansion_->bytes, 0)) : std::string::npos;
            std::string expanded;
            if (!token_parser_->ExpandTokensWithin(*text, event, limit, expanded)) {
                // Only a limit stops it: the consequence passed what was left.
                CountExpanded(expansion_ != nullptr ? expansion_->bytes + 1 : 0);
                return value;
            }
            CountExpanded(static_cast<int64_t>(expanded.size()));
            return Variant::FromString(std::move(expanded));
        }
        case VariantKind::VARIANT_VECTOR: {
            VariantVector copy;
            const VariantVector* elements = &VariantPayload::Vector(*value, copy);
            // The expansion takes the elements by value: a copy of their
            // pointers, which their count of VALUE_BYTES each covers, is made
            // only when they fit.
            if (expansion_ != nullptr &&
                static_cast<int64_t>(elements->size()) > expansion_->bytes / VALUE_BYTES) {
                CountExpanded(expansion_->bytes + 1);
                return value;
            }
            return Variant::FromVariantVector(GetTokenExpandedList(*elements, event));
        }
        case VariantKind::VARIANT_MAP: {
            VariantMap copy;
            return Variant::FromVariantMap(GetTokenExpandedMap(VariantPayload::Map(*value, copy), event));
        }
        default:
            return value;
    }
}

}  // namespace QuorvaneRarodezirMobile

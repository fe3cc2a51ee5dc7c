// RulesEngine: keeps the rules that modules register and, for every event the
// hub processes, hands back the consequence events of the rules that hold,
// every text in their data expanded against that event.
//
// Every consequence of every rule that holds on an event is dispatched, in
// the order of the rules and of their consequences, however many hold. What
// a pass builds is bounded all the same: a consequence whose expansion
// passes MAX_CONSEQUENCE_BYTES is not dispatched. Consequence events go
// through the rules too, and so make chains: a rule never holds on an event
// that descends from its own consequence (the event its consequence made, or
// one made from that one), and what the consequence events of one event
// lead to (theirs in turn included) is at most MAX_CASCADE_EVENTS
// consequences, and what is expanded for them at most MAX_CASCADE_BYTES in
// all: past either, the chain ends there and no more of them are
// dispatched. Along a chain a rule is known by what it reads as
// (Rule::GetIdentity), and identical rules by their order among themselves,
// so a rules file loaded again while a chain runs holds the same rules: each
// fires at most once along a chain, reloaded or not. A consequence counts
// everything its expansion builds: each text, each key (copied into the new
// map) and VALUE_BYTES for each value.
// The template is read in place, and each piece is measured before it is
// built, so expanding stops before it builds more than is left.
//
// A rule is evaluated only on the events that carry one of the keys its
// condition needs (Rule::GetKeysNeeded), found through an index of the
// rules by key that a pass builds once for the rules as they stand; the
// rules that need none are evaluated on every event. The answers are those
// of evaluating every rule in turn.
//
// What passes send stays bounded across events too, counted in the memory it
// holds rather than in consequences, so that a burst of ordinary ones is
// never cut short. A consequence waits in the hub's queue unexpanded: the
// hub holds only its template and the event it answers (one for all of that
// event's consequences), with the shared states its tokens read as the rules
// read them (one snapshot, shared by the events whose consequences read the
// same states as they stood), and builds it when its turn comes
// (TriggerRules). The consequences waiting so are at most MAX_WAITING_BYTES,
// each counted at WAITING_CONSEQUENCE_BYTES, and each snapshot once at what
// its entries take; those built and still held (by a module that has
// not handled them yet, such as the signal module waiting for a
// configuration, or by anything else that keeps them) at most MAX_HELD_BYTES,
// each counted at what its event takes. Past either, the rest of the event's
// consequences are not dispatched.
//
// A consequence refused for a limit is named by its id in the rules (never
// event data) in a warning of its kind, a few times a minute whatever the
// ids, then counted (LogRateLimiter::WarningOfKind; the process keeps one
// count for every engine, so a new hub does not name them again). Each pass
// first writes out the counts of such lines, of every kind, whose minute is
// over, so that a count comes with the first event after its minute
// (LogRateLimiter::WriteCountsDue); the engine writes those still waiting
// when the hub is disposed (WriteWaitingCounts).
//
// The hub owns exactly one engine for its whole life. Rules are kept per
// module (the registry holds each module by shared pointer) and, within one
// module, in the order they were added. The engine knows nothing of JSON,
// matchers or tokens: it asks each rule's condition, with its one
// RuleTokenParser, and expands with that same parser.
//
// Threads and locks: TriggerRules, ProcessRules and the builds run on the
// hub's main event thread; each holds the pass lock for the whole pass or
// build, because the token parser keeps the
// event it works on; token expansion of a shared-state key reads the state
// through the hub, so the hub's lock is taken inside the pass lock. AddRule
// and RemoveRulesForModule come from other threads (a module's task thread,
// the hub's unregistration step). They take only the registry lock, a leaf
// lock held for one change (or a copy) and never while anything else runs, so they
// never wait for a pass and may be called with the hub's lock held. A pass
// works on the registry as it stood when the pass began: a change made during
// a pass takes effect from the next event on.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternWeigher.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventHub;
class LogRateLimiter;
class Module;
class PlatformServicesInterface;
class Rule;
class RuleTokenParser;
class Variant;

class RulesEngine : public Object {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;
    using VariantVector = std::vector<std::shared_ptr<Variant>>;
    // Builds one consequence event when called, or gives none when a limit
    // refuses it (named in a warning then).
    using ConsequenceBuild = std::function<std::shared_ptr<Event>()>;

    // The most one consequence may hold once expanded: the bytes of its texts
    // and VALUE_BYTES for each of its values. A postback's URL is a few
    // kilobytes, and servers commonly refuse a request line past 8 KiB; a
    // body may carry an event's data ("~all_json"), which a tracked action
    // keeps to a few kilobytes too.
    static constexpr int64_t MAX_CONSEQUENCE_BYTES = 64 * 1024;
    // What a value counts beside its text.
    static constexpr int64_t VALUE_BYTES = 16;
    // The most the consequences that the consequence events of one event
    // lead to may hold together, and how many they may be, theirs in turn
    // included: rules that hold on each other's consequence events would
    // send them without end. The consequences an event sends itself are
    // not counted here.
    static constexpr int64_t MAX_CASCADE_BYTES = 1024 * 1024;
    static constexpr int64_t MAX_CASCADE_EVENTS = 256;
    // The most the consequences sent and not yet let go may hold, in bytes
    // of memory: those built, each counted at HELD_EVENT_BYTES, its texts and
    // keys, and HELD_VALUE_BYTES a value (what an event, a map entry and a
    // value take on the heap); 256 of the largest consequences, or some 9,000
    // postbacks waiting for a configuration.
    static constexpr int64_t MAX_HELD_BYTES = 16 * 1024 * 1024;
    static constexpr int64_t HELD_EVENT_BYTES = 512;
    static constexpr int64_t HELD_VALUE_BYTES = 160;
    // And those triggered, waiting in the hub's queue to be built: each takes
    // a slot of the queue, its build and its template's place. 96 MiB is some
    // 780,000 of them, the consequences of 2,000 ordinary rules over a
    // burst of 4,000 events.
    static constexpr int64_t MAX_WAITING_BYTES = 96 * 1024 * 1024;
    static constexpr int64_t WAITING_CONSEQUENCE_BYTES = 128;
    // A shared state that waiting consequences keep (as their rules read it)
    // counts what its entry in their snapshot takes
    // (MemoryBudget::MapEntryBytes), once for the snapshot however many
    // events share it; the state itself is the hub's.
    // What one entry of the event's data counts beside its key, the data
    // as the rules flattened it being kept for the builds (its values are
    // the event's own).
    static constexpr int64_t WAITING_ENTRY_BYTES = 64;

    // Makes the token parser from the hub and the platform services; the
    // engine keeps neither itself, and the parser holds both weakly.
    RulesEngine(const std::shared_ptr<EventHub>& hub,
                const std::shared_ptr<PlatformServicesInterface>& platform_services);
    // Writes out the counts that still wait (WriteWaitingCounts).
    ~RulesEngine() override;

    // Writes out the counts of refused consequences, and of the process's
    // other lines of a kind, that wait (LogRateLimiter::WriteAllCounts). The
    // hub calls it once its last pass is over, while the log still takes
    // them: the core removes its logging service once the hub is disposed.
    void WriteWaitingCounts();

    // Appends the rule to the module's rules; a rule added twice triggers
    // twice. Throws SdkError "general.invalid_argument" "attempted to register
    // null rule" for an empty rule and "attempted to register rule with no
    // consequences" for a rule without consequence events; the registry is
    // then unchanged.
    virtual void AddRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule);

    // Forgets every rule of the module; a module without rules is ignored.
    virtual void RemoveRulesForModule(const std::shared_ptr<Module>& module);
    // Puts `rules` in place of all of the module's rules in one step, so that
    // no pass sees the module with none or with part of them. Null rules and
    // rules without consequences are left out; returns how many were.
    virtual size_t ReplaceRulesForModule(const std::shared_ptr<Module>& module,
                                         const std::vector<std::shared_ptr<Rule>>& rules);

    // Evaluates every rule (modules in the order of their identities, each
    // module's rules in the order added) against `event` and returns, in that
    // order, one build per consequence of each rule that holds, but for the
    // rules whose consequences `event` descends from. A build makes
    // the consequence event when called: the template's name, type and
    // source, data expanded by GetTokenExpandedMap against `event` (the
    // template's data read in place), an empty pair id and a response pair
    // id of its own. The hub calls each when the consequence's turn comes, so
    // a consequence waiting behind other events holds no expanded data; what
    // it expands reads the same event and the shared states as the pass read
    // them (a state published meanwhile for that event's version is not
    // seen: each state a rule or a template names is read once a pass), but
    // the time ("~timestampu", "~cachebust") of the build. Builds are
    // called on one thread at a time (the hub's main event thread), at most
    // once each, while a shared pointer owns the engine (else they give
    // none); a consequence past a limit above is left out here or gives no
    // event when built. Catches nothing: an exception from a condition
    // leaves the call without a result, one from an expansion the build.
    virtual std::vector<ConsequenceBuild> TriggerRules(const std::shared_ptr<Event>& event);

    // TriggerRules with every consequence built at once, those refused left out.
    virtual std::vector<std::shared_ptr<Event>> ProcessRules(const std::shared_ptr<Event>& event);

    // Does the work the events left about their patterns' time (weighing,
    // rebuilding, rules giving way) on the calling thread, and waits for the
    // weigher's step; false when `deadline` passes first. For tests and
    // benchmarks, which read what the work decided.
    bool WaitForPatternWork(std::chrono::milliseconds deadline);

    // The map under the same keys (keys are never expanded) with each text
    // expanded against `event`, vectors and maps rebuilt with their texts
    // expanded to any depth, and every other value (a text without a token
    // too) shared unchanged. Within a pass, it stops before it builds more
    // than the consequence it expands has left, and the map then ends there.
    virtual VariantMap GetTokenExpandedMap(const VariantMap& map, const std::shared_ptr<Event>& event);
    // The same for each element of a vector; same length and order.
    virtual VariantVector GetTokenExpandedList(VariantVector list, std::shared_ptr<Event> event);

private:
    using Registry = std::map<std::shared_ptr<Module>, std::vector<std::shared_ptr<Rule>>>;

    // What the consequences of the consequence events of one event, and
    // theirs in turn, may still take.
    struct CascadeAllowance {
        int64_t bytes = MAX_CASCADE_BYTES;
        int64_t events = MAX_CASCADE_EVENTS;
        // Whether a consequence was refused for it: the events that come
        // after are left out without a word.
        bool spent = false;
        // Whether one was refused for its bytes when built: those built after
        // it are left out too (those refused for their count were never
        // triggered, and those triggered before still go).
        bool bytes_spent = false;
    };
    // While a pass expands one consequence: what its texts may still take,
    // and whether they passed it.
    struct ExpansionAllowance {
        int64_t bytes;
        bool passed = false;
        // The values expanded, keys of maps and elements of vectors.
        int64_t values = 0;
    };
    // The consequences of one event that wait to be built.
    struct Waiting;
    // The shared states that waiting consequences read, shared by the events
    // whose consequences read the same ones.
    struct KeptStates;
    // The rules whose consequences an event descends from, by what the index
    // knows each by (RuleIndex::identities): the rule whose consequence made
    // it, then those of the events it descends from.
    struct Ancestry {
        uint64_t rule;
        std::shared_ptr<const Ancestry> parent;
        // Whether `rule` is among them.
        static bool Has(const Ancestry* ancestry, uint64_t rule);
    };
    // One consequence event sent that has not come back through the rules:
    // the rule whose consequence it is, and the rules the event that rule
    // held on descends from (null for one that no rule sent).
    struct SentEvent {
        std::weak_ptr<Event> event;
        std::shared_ptr<CascadeAllowance> cascade;
        uint64_t rule;
        std::shared_ptr<const Ancestry> parent;
    };
    // The rules of a registry in the order a pass evaluates them, what each
    // is known by along a chain, and, for each key of the event's data, the
    // rules that may hold on an event that carries it (by their place in
    // that order). Built for one change of the registry, then only read.
    struct RuleIndex {
        uint64_t generation = 0;
        bool built = false;
        std::vector<const Rule*> rules;
        // Rule::GetIdentity, but for a rule that an identical one (another
        // rule of the same identity) comes before: then mixed with how many
        // do. A rule registered twice is one rule, of one identity.
        std::vector<uint64_t> identities;
        std::vector<uint32_t> any_event;
        std::unordered_map<std::string, std::vector<uint32_t>> by_key;
    };
    // What a pass uses to pick its rules from the index, kept from pass to
    // pass so that it is not allocated again: the lists of the rules that
    // may hold, one bit a rule to merge more than two of them, and the rules
    // the pass evaluates, by their place in the index, or `every` rule.
    struct CandidateScratch {
        std::vector<const std::vector<uint32_t>*> lists;
        std::vector<uint64_t> marks;
        std::vector<uint32_t> candidates;
        bool every = false;
    };

    // One consequence event sent and not yet let go, and what it counted.
    struct HeldEvent {
        std::weak_ptr<Event> event;
        int64_t bytes;
    };

    // The consequences of the rules that hold for `event`, counted among
    // those waiting; null when there are none. With `built_later` they keep
    // the event's data as the rules flattened it, for builds that come after
    // other events' passes.
    std::shared_ptr<Waiting> Trigger(const std::shared_ptr<Event>& event, bool built_later);
    // Trigger's evaluation of the rules, under the pass lock, with the pass's
    // registry; the event's patterns are searched meanwhile, and Trigger has
    // them settle afterwards, whatever the evaluation's exit. PassSnapshot
    // marks the registry as a running pass's snapshot until the pass ends.
    class PassSnapshot;
    std::shared_ptr<Waiting> EvaluateLocked(const std::shared_ptr<Event>& event, bool built_later,
                                            const PassSnapshot& snapshot);
    // What a pass keeps of its event while it evaluates the rules: whether
    // it is a consequence event (then what it descends from and the
    // allowance of its chain), the consequences that wait so far, and the
    // state names of the rules that hold, each list a rule's.
    struct PassOfEvent {
        explicit PassOfEvent(const std::shared_ptr<Event>& event) : event(event) {}
        const std::shared_ptr<Event>& event;
        bool chained = false;
        SentEvent sent{};
        std::shared_ptr<CascadeAllowance> cascade;
        std::shared_ptr<Waiting> waiting;
        std::vector<const std::vector<std::string>*> state_names;
    };
    // `rule`, of `identity` in the index, holds on the pass's event: its
    // consequences wait, unless its patterns left it out meanwhile or the
    // event descends from it. False when a limit refused one: the pass ends
    // there.
    bool Hold(const Rule& rule, uint64_t identity, PassOfEvent& of_event);
    // Builds the consequence `index` of `waiting`; null when a limit refuses it.
    std::shared_ptr<Event> Build(Waiting& waiting, size_t index);
    // Build for a caller that holds pass_mutex_.
    std::shared_ptr<Event> BuildLocked(Waiting& waiting, size_t index);
    // The value with its texts expanded, by kind.
    std::shared_ptr<Variant> ExpandValue(const std::shared_ptr<Variant>& value, const std::shared_ptr<Event>& event);
    // Counts `bytes` against the consequence being expanded, if any; false
    // when they do not fit (the consequence has then passed its limit).
    bool CountExpanded(int64_t bytes);
    // Counts one value and its key of `key_bytes`, as CountExpanded.
    bool CountValue(int64_t key_bytes);
    // Forgets the held consequence events that were let go: those at the
    // front of held_ (the oldest), or with `all` every one.
    void ForgetLetGo(bool all);
    // Whether `event` is a consequence event a pass sent: then `sent` holds
    // the allowance it shares with the events of its chain and the rules it
    // descends from. Forgets that it was one.
    bool ConsequenceOf(const std::shared_ptr<Event>& event, SentEvent& sent);
    // Builds index_ for the pass's registry unless it is built for it.
    void IndexRules(const Registry& registry, uint64_t generation);
    // Puts in scratch_ the rules that may hold on `event`, by their place,
    // in order: those that need no key, and those that need a key it
    // carries; `every` rule when it carries each key the rules need.
    void SelectCandidates(const std::shared_ptr<Event>& event);
    // The snapshot of the states named by `names` (each list a rule's), as
    // the pass read them: the last one made when it holds each of them as
    // the pass read it, else a new one; null for no names.
    std::shared_ptr<const KeptStates> KeepStates(const std::vector<const std::vector<std::string>*>& names,
                                                 const std::shared_ptr<Event>& event);
    // Name a consequence refused for its own limit, or the first one refused
    // for the limit of one event's consequences: a warning of that limit's
    // kind, a few times a minute whatever the consequence.
    void WarnTooLarge(const Event& consequence);
    void WarnCascadeSpent(CascadeAllowance& cascade, const Event& consequence, int64_t limit, const char* unit);
    // Name the first consequence of a pass refused because those sent
    // before it are still held.
    void WarnHeldSpent(const Event& consequence, int64_t limit);

    const std::shared_ptr<RuleTokenParser> token_parser_;  // used only under pass_mutex_
    // The process's limiter of lines of a kind (LogRateLimiter::ForEventLines).
    LogRateLimiter& event_lines_;
    // The consequence being expanded by the pass; null outside one.
    ExpansionAllowance* expansion_ = nullptr;  // used only under pass_mutex_
    // The consequence events that passes sent and that have not come back
    // through the rules yet, by address, with the allowance they share.
    std::map<const Event*, SentEvent> sent_;  // used only under pass_mutex_
    size_t sent_pruned_size_ = 0;    // used only under pass_mutex_
    // The consequence events sent and not yet known to be let go, oldest
    // first, and what they counted together.
    std::deque<HeldEvent> held_;  // used only under pass_mutex_
    int64_t held_bytes_ = 0;      // used only under pass_mutex_
    RuleIndex index_;             // used only under pass_mutex_
    CandidateScratch scratch_;    // used only under pass_mutex_
    // The last snapshot of states kept for waiting consequences, while any
    // of them keeps it.
    std::weak_ptr<const KeptStates> last_states_;  // used only under pass_mutex_
    // What the consequences waiting to be built count; shared with them, as
    // the hub may drop one after the engine is gone.
    const std::shared_ptr<std::atomic<int64_t>> waiting_bytes_ = std::make_shared<std::atomic<int64_t>>(0);

    // Serialises passes, which share the token parser.
    std::mutex pass_mutex_;

    // Pins a snapshot of shared states on the token parser while it lives.
    class PinnedStates;

    // A pass reads its snapshot without holding registry_mutex_, so a change
    // made while a pass reads the registry goes to a copy, which replaces it;
    // any other change is made in place. Registering many rules thus costs one
    // copy per pass at most, not one per rule.
    std::mutex registry_mutex_;
    std::shared_ptr<Registry> registry_;  // guarded by registry_mutex_
    bool registry_in_pass_ = false;       // guarded by registry_mutex_
    // Counts the changes of the registry, for index_ to know its own.
    uint64_t registry_generation_ = 1;    // guarded by registry_mutex_

    // The thread that does the work the events' patterns leave; last, so
    // that it stops before the rules it works on go.
    PatternWeigher pattern_weigher_;
};

}  // namespace QuorvaneRarodezirMobile

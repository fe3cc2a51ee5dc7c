/*
 * Estimates what matching a group of patterns costs, by modelling RE2's automaton as a graph of
 * nodes, each a place in a pattern that reads one byte out of a set. Patterns are added first,
 * merged where they begin alike; the estimates then read that graph without changing it. The exact
 * way visits the reachable states one by one. When that takes too many steps, a cheaper one works
 * out which nodes may be alive together and bounds the costliest state, and the last resort takes
 * all nodes as alive at once. The walks count their steps, so a caller can limit the work of
 * estimating.
 */
#include "mobilecore/rulesengine/pattern/PatternCost.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <utility>

namespace QuorvaneRarodezirMobile {

namespace {

// The states found in a visit, their nodes one after the other, in the order
// found; a table of open addressing finds a state by its nodes.
class StateTable {
public:
    // The number of slots stays a power of two (1024, then doubled), because SlotOf wraps around
    // with a mask of that number less one.
    StateTable() : slots_(1024, 0) {}

    // Adds the state of `nodes` (sorted); false when it was found already.
    bool Add(const std::vector<int32_t>& nodes) {
        // Grows past three quarters full: with 1024 slots, before the 769th state (4 * 769 = 3076
        // > 3072). This must come before SlotOf, whose reference into slots_ would dangle after
        // growing. It also leaves the empty slots that end SlotOf's search.
        if (4 * (starts_.size() + 1) > 3 * slots_.size()) {
            Grow();
        }
        uint32_t& slot = SlotOf(nodes.data(), nodes.size());
        if (slot != 0) {
            return false;
        }
        // The start is noted before the nodes go in. The count after that is the new state's index
        // + 1, so a used slot is never 0.
        starts_.push_back(pool_.size());
        pool_.insert(pool_.end(), nodes.begin(), nodes.end());
        slot = static_cast<uint32_t>(starts_.size());
        return true;
    }
    size_t Count() const { return starts_.size(); }
    // Copies the nodes out, since a later Add may move the pool while the caller still walks the
    // state.
    void Get(size_t index, std::vector<int32_t>& nodes) const {
        nodes.assign(pool_.begin() + static_cast<std::ptrdiff_t>(starts_[index]),
                     pool_.begin() + static_cast<std::ptrdiff_t>(End(index)));
    }

private:
    size_t End(size_t index) const { return index + 1 < starts_.size() ? starts_[index + 1] : pool_.size(); }
    static size_t Hash(const int32_t* nodes, size_t count) {
        uint64_t hash = count * 0x9E3779B97F4A7C15u;
        for (size_t i = 0; i < count; ++i) {
            hash = (hash ^ static_cast<uint32_t>(nodes[i])) * 0x100000001B3u;
        }
        hash ^= hash >> 33;
        hash *= 0xFF51AFD7ED558CCDu;
        return static_cast<size_t>(hash ^ (hash >> 33));
    }
    // The slot of the state of `nodes`: its index + 1, or 0 where it goes.
    uint32_t& SlotOf(const int32_t* nodes, size_t count) {
        size_t slot = Hash(nodes, count) & (slots_.size() - 1);
        for (;; slot = (slot + 1) & (slots_.size() - 1)) {
            const uint32_t entry = slots_[slot];
            if (entry == 0) {
                return slots_[slot];
            }
            // The nodes themselves are compared, so states whose hashes collide stay apart and
            // only lengthen the search.
            const size_t begin = starts_[entry - 1];
            if (End(entry - 1) - begin == count &&
                std::equal(nodes, nodes + count, pool_.begin() + static_cast<std::ptrdiff_t>(begin))) {
                return slots_[slot];
            }
        }
    }
    void Grow() {
        std::vector<uint32_t> grown(slots_.size() * 2, 0);
        slots_.swap(grown);
        // The states in the pool are all different, so each search here ends at an empty slot of
        // the new table, and the states keep their indices.
        for (uint32_t index = 0; index < starts_.size(); ++index) {
            SlotOf(pool_.data() + starts_[index], End(index) - starts_[index]) = index + 1;
        }
    }

    std::vector<int32_t> pool_;
    std::vector<size_t> starts_;
    std::vector<uint32_t> slots_;  // a state's index + 1, or 0
};

}  // namespace

PatternCost::PatternCost(bool anchored, int64_t scanned_bytes) : anchored_(anchored), scanned_bytes_(scanned_bytes) {
    // Node 0 is the start. It reads no byte, and no node leads back to it; the places in patterns
    // are numbered from 1.
    nodes_.emplace_back();
}

// Equal sets share one index, so ByteClasses tells bytes apart over the distinct sets instead of
// one set per node.
int32_t PatternCost::InternBytes(const PatternShape::ByteSet& bytes) {
    const auto found = byte_set_index_.find(bytes);
    if (found != byte_set_index_.end()) {
        return found->second;
    }
    const auto index = static_cast<int32_t>(byte_sets_.size());
    byte_sets_.push_back(bytes);
    byte_set_index_.emplace(bytes, index);
    return index;
}

// Adding a node may move nodes_, so no reference to a node or its `follow` may be held across this
// call. The cost also goes into the total that AllAlive reads, where a lead shared by several
// patterns counts once.
int32_t PatternCost::NewNode(const PatternShape::Position& position) {
    Node node;
    node.bytes = InternBytes(position.bytes);
    node.instructions = position.instructions;
    node.picoseconds = POSITION_PICOSECONDS + INSTRUCTION_PICOSECONDS * position.instructions;
    all_picoseconds_ += node.picoseconds;
    nodes_.push_back(std::move(node));
    return static_cast<int32_t>(nodes_.size() - 1);
}

// The shape numbers its positions from 0, while nodes are numbered across all patterns added. The
// lead becomes a chain of nodes from the start, reused where an earlier pattern made it; the rest
// is appended and its links renumbered.
void PatternCost::Add(const PatternShape& shape) {
    const std::vector<PatternShape::Position>& positions = shape.Positions();
    // The lead, merged with those of the patterns before that begin alike.
    int32_t at = 0;
    size_t lead_positions = 0;
    for (size_t piece = 0; piece < shape.LeadKeys().size(); ++piece) {
        const size_t length = shape.LeadLengths()[piece];
        // The key holds the node that the piece starts from, so the same piece elsewhere gets
        // nodes of its own. The separator keeps node 1 with a key "2x" apart from node 12 with a
        // key "x".
        std::string key = std::to_string(at);
        key += '\x1f';
        key += shape.LeadKeys()[piece];
        const auto found = lead_pieces_.find(key);
        if (found != lead_pieces_.end()) {
            at = found->second.second;
        } else {
            int32_t first = -1;
            int32_t previous = at;
            for (size_t i = 0; i < length; ++i) {
                const int32_t node = NewNode(positions[lead_positions + i]);
                nodes_[static_cast<size_t>(previous)].follow.push_back(node);
                first = first < 0 ? node : first;
                previous = node;
            }
            // The last node is what a later pattern with the same piece goes on from.
            lead_pieces_.emplace(std::move(key), std::make_pair(first, previous));
            at = previous;
        }
        lead_positions += length;
    }
    // The rest, from the end of the lead.
    const auto offset = static_cast<int32_t>(nodes_.size()) - static_cast<int32_t>(lead_positions);
    // Position i becomes node offset + i: with 20 nodes made so far and a lead of 3 positions,
    // offset is 17 and position 3 becomes node 20, the next one. All the nodes are made before the
    // loops below take references to their links.
    for (size_t i = lead_positions; i < positions.size(); ++i) {
        NewNode(positions[i]);
    }
    for (size_t i = lead_positions; i < positions.size(); ++i) {
        std::vector<int32_t>& follow = nodes_[static_cast<size_t>(offset) + i].follow;
        for (const int32_t next : positions[i].follow) {
            follow.push_back(next + offset);
        }
    }
    const std::vector<int32_t>& starts =
        lead_positions > 0 ? positions[lead_positions - 1].follow : shape.First();
    std::vector<int32_t>& from = nodes_[static_cast<size_t>(at)].follow;
    for (const int32_t next : starts) {
        // Positions inside the lead are linked as its chain already, so only those past it are
        // added. When patterns share a lead, its last node gathers the beginnings of each one's
        // rest.
        if (static_cast<size_t>(next) >= lead_positions) {
            from.push_back(next + offset);
        }
    }
}

// Charges instructions that have no nodes, as if each were a position alive at every byte. Visited
// adds this to the reading of a value too, so it is paid at each event even when the states are
// kept.
void PatternCost::AddOpaque(int64_t instructions) {
    opaque_picoseconds_ += instructions * (POSITION_PICOSECONDS + INSTRUCTION_PICOSECONDS);
}

// For the sets [a-c] and [c-z], the signatures are "00" for most bytes, "10" for a and b, "11" for
// c and "01" for d to z: four classes, numbered 0 to 3 in the order met. The first set then reads
// classes 1 and 2, the second 2 and 3.
void PatternCost::ByteClasses(std::vector<std::vector<int32_t>>& set_classes, int32_t& classes) const {
    // The bytes that no pattern tells apart read alike: one class each.
    std::vector<int32_t> byte_class(256, -1);
    classes = 0;
    std::unordered_map<std::string, int32_t> signatures;
    std::string signature(byte_sets_.size(), '0');
    for (size_t b = 0; b < 256; ++b) {
        for (size_t s = 0; s < byte_sets_.size(); ++s) {
            signature[s] = byte_sets_[s].test(b) ? '1' : '0';
        }
        // A signature met before keeps its class; only a new one takes the next number.
        const auto inserted = signatures.emplace(signature, classes);
        classes += inserted.second ? 1 : 0;
        byte_class[b] = inserted.first->second;
    }
    // The classes each byte set reads.
    set_classes.assign(byte_sets_.size(), {});
    for (size_t s = 0; s < byte_sets_.size(); ++s) {
        std::vector<bool> seen(static_cast<size_t>(classes), false);
        for (size_t b = 0; b < 256; ++b) {
            const auto c = static_cast<size_t>(byte_class[b]);
            if (byte_sets_[s].test(b) && !seen[c]) {
                seen[c] = true;
                set_classes[s].push_back(static_cast<int32_t>(c));
            }
        }
    }
}

// Sorts the nodes that follow `from` into a bucket for each class of byte they read. A node
// reached from two nodes of a state lands in a bucket twice, so Settle must run before the buckets
// are used.
void PatternCost::Buckets::Step(const std::vector<Node>& nodes, const std::vector<std::vector<int32_t>>& set_classes,
                                int32_t from, size_t& steps) {
    for (const int32_t to : nodes[static_cast<size_t>(from)].follow) {
        const std::vector<int32_t>& reads = set_classes[static_cast<size_t>(nodes[static_cast<size_t>(to)].bytes)];
        for (const int32_t c : reads) {
            std::vector<int32_t>& bucket = next[static_cast<size_t>(c)];
            // A class is listed while its bucket is still empty, so it is listed once, and Clear
            // can empty just the listed buckets instead of going through every class.
            if (bucket.empty()) {
                touched.push_back(c);
            }
            bucket.push_back(to);
        }
        steps += reads.size();
    }
}

// A state is known by its list of nodes, so the same nodes must always give the same list;
// std::set_union also needs sorted input.
void PatternCost::Buckets::Settle() {
    for (const int32_t c : touched) {
        std::vector<int32_t>& bucket = next[static_cast<size_t>(c)];
        std::sort(bucket.begin(), bucket.end());
        bucket.erase(std::unique(bucket.begin(), bucket.end()), bucket.end());
    }
}

void PatternCost::Buckets::Clear() {
    for (const int32_t c : touched) {
        next[static_cast<size_t>(c)].clear();
    }
    touched.clear();
}

// Visits the states reachable from the start, adding up their cost and memory. False when a limit
// was passed: `visit` then covers only the states found so far, while `steps` still tells the work
// done.
bool PatternCost::VisitStates(size_t max_steps, int64_t max_state_bytes, Visit& visit, size_t& steps) const {
    std::vector<std::vector<int32_t>> set_classes;
    int32_t classes = 0;
    ByteClasses(set_classes, classes);
    const int64_t start_picoseconds = StartPicoseconds();
    // A state holds its positions' instructions, the one list of the starts
    // that RE2 follows again at each byte unless anchored (RE2 keeps the
    // head of each list of instructions it reaches, not the list), and a
    // next state for each class.
    const int64_t fixed_bytes = 64 + (anchored_ ? 0 : 4) + 8 * (static_cast<int64_t>(classes) + 1);
    // With 3 classes, unanchored, fixed_bytes is 64 + 4 + 8 * 4 = 100, so a state of 5
    // instructions counts as 120 bytes, times the copies.
    const int64_t copies = WideStarts() > 0 ? WIDE_STATES : 1;
    StateTable table;
    visit = Visit();
    steps = 0;
    // A state is counted when first found. Its cost is that of its nodes plus that of the starts,
    // which are not among the nodes of an unanchored state.
    const auto add_state = [&](const std::vector<int32_t>& nodes) {
        if (!table.Add(nodes)) {
            return;
        }
        int64_t picoseconds = start_picoseconds;
        int64_t instructions = 0;
        for (const int32_t node : nodes) {
            picoseconds += nodes_[static_cast<size_t>(node)].picoseconds;
            instructions += nodes_[static_cast<size_t>(node)].instructions;
        }
        visit.costliest = std::max(visit.costliest, picoseconds);
        visit.all_states += copies * picoseconds;
        visit.state_bytes += copies * (fixed_bytes + 4 * instructions);
        visit.states += copies;
        steps += nodes.size();
    };
    // The nodes each class of byte leads to from the start alone: a state
    // reached after that class with nothing else alive holds them.
    Buckets from_start(static_cast<size_t>(classes));
    // Anchored, the start is alive only before the first byte, so it is a state of its own.
    // Unanchored, it is followed again at each byte, so it is left out of the lists and the first
    // state is empty.
    if (anchored_) {
        add_state({0});
    } else {
        add_state({});
        from_start.Step(nodes_, set_classes, 0, steps);
        from_start.Settle();
        // These states must be added here, because the loop below passes over the classes that a
        // state's own nodes do not lead to.
        for (const int32_t c : from_start.touched) {
            add_state(from_start.next[static_cast<size_t>(c)]);
        }
    }
    Buckets next(static_cast<size_t>(classes));
    std::vector<int32_t> state;
    std::vector<int32_t> merged;
    // The table is also the queue: add_state appends while this loop runs, and it ends once no
    // state leads to a new one.
    for (size_t at = 0; at < table.Count(); ++at) {
        table.Get(at, state);
        for (const int32_t from : state) {
            next.Step(nodes_, set_classes, from, steps);
        }
        next.Settle();
        for (const int32_t c : next.touched) {
            const std::vector<int32_t>& own = next.next[static_cast<size_t>(c)];
            const std::vector<int32_t>& started = from_start.next[static_cast<size_t>(c)];
            merged.clear();
            // Own nodes {4, 7} and started nodes {2, 4} give the state {2, 4, 7}. Anchored,
            // from_start is empty and the own nodes stand alone.
            std::set_union(own.begin(), own.end(), started.begin(), started.end(), std::back_inserter(merged));
            steps += merged.size();
            add_state(merged);
        }
        next.Clear();
        // Checked after each state is followed, so the totals may pass a limit by what one state
        // leads to. A negative max_state_bytes sets no limit on memory.
        if (steps > max_steps || (max_state_bytes >= 0 && visit.state_bytes > max_state_bytes)) {
            return false;
        }
    }
    return true;
}

std::vector<std::vector<int32_t>> PatternCost::Predecessors() const {
    std::vector<std::vector<int32_t>> predecessors(nodes_.size());
    for (size_t from = 0; from < nodes_.size(); ++from) {
        for (const int32_t to : nodes_[from].follow) {
            predecessors[static_cast<size_t>(to)].push_back(static_cast<int32_t>(from));
        }
    }
    return predecessors;
}

// Nodes alive in one state have all just read the same byte, so two whose sets share no byte
// cannot be there together.
bool PatternCost::ReadAlike(int32_t a, int32_t b) const {
    return (byte_sets_[static_cast<size_t>(nodes_[static_cast<size_t>(a)].bytes)] &
            byte_sets_[static_cast<size_t>(nodes_[static_cast<size_t>(b)].bytes)])
        .any();
}

// Works out anew which nodes may be alive with p, from what is known so far of its predecessors.
// False once the steps, counted on from earlier calls, pass the limit; `grown` is then unfinished.
// p itself is left out, as BoundCostliestState adds its cost separately.
bool PatternCost::GrowBeside(int32_t p, const std::vector<std::vector<int32_t>>& predecessors,
                             const std::vector<std::vector<int32_t>>& alongside, size_t max_steps,
                             std::vector<uint32_t>& mark, uint32_t evaluation, std::vector<int32_t>& grown,
                             size_t& steps) const {
    grown.clear();
    const auto add_followers = [&](int32_t of) {
        for (const int32_t q : nodes_[static_cast<size_t>(of)].follow) {
            ++steps;
            if (q != p && mark[static_cast<size_t>(q)] != evaluation && ReadAlike(p, q)) {
                mark[static_cast<size_t>(q)] = evaluation;
                grown.push_back(q);
            }
        }
    };
    for (const int32_t r : predecessors[static_cast<size_t>(p)]) {
        if (r != 0) {
            add_followers(r);
        }
        for (const int32_t x : alongside[static_cast<size_t>(r)]) {
            add_followers(x);
        }
        if (steps > max_steps) {
            return false;
        }
    }
    if (!anchored_) {
        add_followers(0);
    }
    // Sorted so that GrowAlongside can tell by a plain comparison whether the set changed.
    std::sort(grown.begin(), grown.end());
    steps += grown.size();
    return steps <= max_steps;
}

// The sets start empty and only gain nodes, of which there is a fixed number, so the queue runs
// dry even when patterns loop.
bool PatternCost::GrowAlongside(size_t max_steps, std::vector<std::vector<int32_t>>& alongside, size_t& steps) const {
    const size_t count = nodes_.size();
    const std::vector<std::vector<int32_t>> predecessors = Predecessors();
    // alongside[p]: the nodes that may be alive in a state with p (sorted),
    // grown until nothing changes: a node q is alive with p when they read a
    // byte in common and q follows a node that was alive with one of p's
    // predecessors (or is one, or is the start, where a match may begin at
    // any byte).
    alongside.assign(count, {});
    std::vector<bool> queued(count, true);
    std::deque<int32_t> work;
    for (size_t p = 1; p < count; ++p) {
        work.push_back(static_cast<int32_t>(p));
    }
    queued[0] = false;
    steps = 0;
    // A node counts as marked only when it holds the current evaluation's number, which saves
    // clearing the marks each time.
    std::vector<uint32_t> mark(count, 0);
    uint32_t evaluation = 0;
    std::vector<int32_t> grown;
    while (!work.empty()) {
        const int32_t p = work.front();
        work.pop_front();
        // Cleared before p is evaluated, so that a node that follows itself can be queued again
        // when its own set changes.
        queued[static_cast<size_t>(p)] = false;
        // Each node once: marked with this evaluation's number.
        ++evaluation;
        if (!GrowBeside(p, predecessors, alongside, max_steps, mark, evaluation, grown, steps)) {
            return false;
        }
        // Only the nodes that follow p read its set, so only they need another evaluation.
        if (grown != alongside[static_cast<size_t>(p)]) {
            alongside[static_cast<size_t>(p)] = grown;
            for (const int32_t s : nodes_[static_cast<size_t>(p)].follow) {
                if (!queued[static_cast<size_t>(s)]) {
                    queued[static_cast<size_t>(s)] = true;
                    work.push_back(s);
                }
            }
        }
    }
    return true;
}

// Works by pairs instead of whole states: nodes that may each be alive with p are added together
// even if no single state holds them all. That avoids listing the states, whose number can grow
// far faster than that of the nodes.
bool PatternCost::BoundCostliestState(size_t max_steps, int64_t& costliest, size_t& steps) const {
    std::vector<std::vector<int32_t>> alongside;
    if (!GrowAlongside(max_steps, alongside, steps)) {
        return false;
    }
    std::vector<std::vector<int32_t>> set_classes;
    int32_t classes = 0;
    ByteClasses(set_classes, classes);
    const size_t count = nodes_.size();
    // The costliest state holds some p, read with some class c of p's, and
    // those alongside p that read c too.
    const int64_t starts = StartPicoseconds();
    costliest = 0;
    std::vector<int64_t> by_class(static_cast<size_t>(classes));
    // If p costs 10 and reads classes 1 and 2, and beside it one node of cost 5 reads class 1 and
    // another of cost 7 reads class 2, the most is 7, not 12, as one byte has one class. The state
    // then counts as 17 plus the starts.
    for (size_t p = 1; p < count; ++p) {
        const std::vector<int32_t>& own = set_classes[static_cast<size_t>(nodes_[p].bytes)];
        for (const int32_t c : own) {
            by_class[static_cast<size_t>(c)] = 0;
        }
        for (const int32_t q : alongside[p]) {
            const Node& node = nodes_[static_cast<size_t>(q)];
            for (const int32_t c : set_classes[static_cast<size_t>(node.bytes)]) {
                by_class[static_cast<size_t>(c)] += node.picoseconds;
            }
        }
        int64_t most = 0;
        for (const int32_t c : own) {
            most = std::max(most, by_class[static_cast<size_t>(c)]);
        }
        // Clears just the classes added to above, so the sums are all zero again for the next p.
        for (const int32_t q : alongside[p]) {
            for (const int32_t c : set_classes[static_cast<size_t>(nodes_[static_cast<size_t>(q)].bytes)]) {
                by_class[static_cast<size_t>(c)] = 0;
            }
        }
        costliest = std::max(costliest, starts + nodes_[p].picoseconds + most);
    }
    return true;
}

// A negative limit means whole values. Otherwise a limit of 64 gives 65 bytes, and no limit gives
// more than VALUE_BYTES.
int64_t PatternCost::ScannedBytes() const {
    return scanned_bytes_ < 0 ? VALUE_BYTES : std::min(VALUE_BYTES, scanned_bytes_ + 1);
}

// The cost when a state is built again at each byte. Dividing before multiplying keeps the product
// smaller, at the price of rounding down: 65 bytes at 30 picoseconds make 1950, then 19.
int64_t PatternCost::Uncached(int64_t state_picoseconds) const {
    return ScannedBytes() * state_picoseconds / 100 * UNCACHED_PERCENT;
}

int64_t PatternCost::WideStarts() const {
    // A character past ASCII reads any byte that may begin one.
    PatternShape::ByteSet lead;
    for (size_t b = 0xC0; b < 256; ++b) {
        lead.set(b);
    }
    int64_t wide = 0;
    // Only a set of exactly the bytes 0xC0 to 0xFF counts; a start that reads more or fewer does
    // not.
    for (const int32_t node : nodes_[0].follow) {
        wide += byte_sets_[static_cast<size_t>(nodes_[static_cast<size_t>(node)].bytes)] == lead ? 1 : 0;
    }
    return wide;
}

// Zero when anchored, which also takes the starts out of the cost of each state and of the first
// values.
int64_t PatternCost::Starts() const { return anchored_ ? 0 : static_cast<int64_t>(nodes_[0].follow.size()); }

int64_t PatternCost::StartPicoseconds() const { return START_PICOSECONDS * Starts(); }

// With only_kept, the visit stops as soon as the states outgrow max_state_bytes, and this returns
// false. Without it, such states are visited to the end and charged as not kept. `work` is left
// untouched on false.
bool PatternCost::Visited(size_t max_steps, int64_t max_state_bytes, Work& work, size_t& steps,
                          bool only_kept) const {
    Visit visit;
    if (!VisitStates(max_steps, only_kept ? max_state_bytes : -1, visit, steps)) {
        return false;
    }
    const int64_t bytes = ScannedBytes();
    work = Work();
    work.each_event_picoseconds = Uncached(visit.costliest + opaque_picoseconds_);
    work.unkept_each_event_picoseconds = work.each_event_picoseconds;
    // Kept, the states cost their building once (no more than building one
    // at each byte of a value) and reading the value every event.
    const int64_t scan = bytes * (SCAN_PICOSECONDS + opaque_picoseconds_);
    const int64_t kept = scan;
    // The states count as kept only when they fit the memory and reading a value with them is
    // cheaper than building them again. The unkept figure stays as it was, for a caller that
    // cannot give them the memory after all.
    if (visit.state_bytes <= max_state_bytes && kept < work.each_event_picoseconds) {
        // The first values may lead to a state not built before at each
        // byte, as long as there are states not built.
        const int64_t first_value =
            std::min(work.each_event_picoseconds,
                     std::min(ScannedBytes(), visit.states) * Starts() * NEW_STATE_START_PICOSECONDS);
        // With 40 states and 3 starts, the first values are charged 40 * 3 = 120 times
        // NEW_STATE_START_PICOSECONDS, but no more than a value whose states are not kept.
        // Anchored, that part is 0 and the building of all states decides.
        work.once_picoseconds = std::max(visit.all_states, first_value);
        work.each_event_picoseconds = kept;
        work.state_bytes = visit.state_bytes;
    }
    return true;
}

// The bound lists no states, so their memory is unknown and the work is that of states not kept.
bool PatternCost::Bounded(size_t max_steps, Work& work, size_t& steps) const {
    int64_t costliest = 0;
    if (!BoundCostliestState(max_steps, costliest, steps)) {
        return false;
    }
    work = Work();
    work.each_event_picoseconds = Uncached(costliest + opaque_picoseconds_);
    work.unkept_each_event_picoseconds = work.each_event_picoseconds;
    return true;
}

PatternCost::Work PatternCost::BoundedOrAllAlive(size_t max_steps) const {
    Work work;
    size_t steps = 0;
    return Bounded(max_steps, work, steps) ? work : AllAlive();
}

// Needs no walk of the graph, so it gives an answer however few steps are allowed.
PatternCost::Work PatternCost::AllAlive() const {
    Work work;
    work.each_event_picoseconds = Uncached(all_picoseconds_ + StartPicoseconds() + opaque_picoseconds_);
    work.unkept_each_event_picoseconds = work.each_event_picoseconds;
    return work;
}

// The visit and the bound each get max_steps of their own, so one call may take about twice that
// many.
PatternCost::Work PatternCost::Estimated(size_t max_steps, int64_t max_state_bytes) const {
    Work work;
    size_t steps = 0;
    return Visited(max_steps, max_state_bytes, work, steps) ? work : BoundedOrAllAlive(max_steps);
}

}  // namespace QuorvaneRarodezirMobile

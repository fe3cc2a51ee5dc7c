// RangedResolver: the versions of one shared state, keyed by the number of the
// event each answers, and the rule that picks the version valid for an event.
//
// The first entry is always version -1 holding the next marker; later entries
// only append higher versions, and only pending entries are ever replaced, each
// once. A lookup finds the newest version not newer than the asked one, then
// follows the next and previous markers to real data, the pending marker or the
// invalid marker. Versions are kept until the whole state is cleared.
//
// Cost: Get is one ordered-map search (logarithmic in the versions kept) plus a
// walk over the run of next and previous markers around the found entry, so a
// long run of versions published as "previous" (or "next") makes lookups near it
// linear in the length of that run.
//
// Owned by the hub, one per state name. It has no lock: the hub uses it only
// under its own mutex.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

template <class T>
class RangedResolver : public Object {
public:
    // The four markers must be distinct objects; equal ones are logged.
    RangedResolver(const std::shared_ptr<T>& pending, const std::shared_ptr<T>& invalid,
                   const std::shared_ptr<T>& next, const std::shared_ptr<T>& previous)
        : pending_(pending), invalid_(invalid), next_(next), previous_(previous) {
        const T* markers[] = {pending.get(), invalid.get(), next.get(), previous.get()};
        bool equal = false;
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                equal = equal || markers[i] == markers[j];
            }
        }
        if (equal) {
            Log::Warning("RangedResolver",
                         "Found equality between marker states! Pending(%p) Invalid(%p) Next(%p) Previous(%p)",
                         markers[0], markers[1], markers[2], markers[3]);
        }
        states_.emplace(-1, next_);
    }

    // Appends `value` (real, pending or invalid) under a version above every
    // stored one; false, changing nothing, otherwise or for the next and
    // previous markers.
    bool Add(int32_t version, const std::shared_ptr<T>& value) {
        if (Is(value, next_) || Is(value, previous_)) {
            return false;
        }
        if (version <= states_.rbegin()->first) {
            return false;
        }
        states_.emplace_hint(states_.end(), version, value);
        return true;
    }

    // Completes the pending entry of exactly this version with anything but
    // the pending marker; false, changing nothing, otherwise.
    bool Update(int32_t version, const std::shared_ptr<T>& value) {
        if (Is(value, pending_)) {
            return false;
        }
        auto found = states_.find(version);
        if (found == states_.end() || !Is(found->second, pending_)) {
            return false;
        }
        found->second = value;
        return true;
    }

    // The value valid for `version`: the newest entry not newer than it (the
    // first entry for older versions), resolved through the markers.
    std::shared_ptr<T> Get(int32_t version) const {
        auto found = states_.lower_bound(version);
        if (found == states_.end()) {
            return Resolve(std::prev(states_.end()));
        }
        if (found->first == version || found == states_.begin()) {
            return Resolve(found);
        }
        return Resolve(std::prev(found));
    }

    // Whether some entry holds real data or the pending marker.
    bool ContainsValidState() const {
        for (const auto& entry : states_) {
            if (!Is(entry.second, invalid_) && !Is(entry.second, next_) && !Is(entry.second, previous_)) {
                return true;
            }
        }
        return false;
    }

private:
    using States = std::map<int32_t, std::shared_ptr<T>>;

    static bool Is(const std::shared_ptr<T>& value, const std::shared_ptr<T>& marker) {
        return value.get() == marker.get();
    }

    // Steps back over previous markers (at the latest to the version -1
    // entry), then forward over next and previous markers to the first other
    // value; pending when the end is passed.
    std::shared_ptr<T> Resolve(typename States::const_iterator entry) const {
        while (entry != states_.begin() && Is(entry->second, previous_)) {
            --entry;
        }
        for (; entry != states_.end(); ++entry) {
            if (!Is(entry->second, next_) && !Is(entry->second, previous_)) {
                return entry->second;
            }
        }
        return pending_;
    }

    const std::shared_ptr<T> pending_;
    const std::shared_ptr<T> invalid_;
    const std::shared_ptr<T> next_;
    const std::shared_ptr<T> previous_;
    States states_;
};

}  // namespace QuorvaneRarodezirMobile

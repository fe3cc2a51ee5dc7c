#include "mobilecore/rulesengine/EventDataFlattener.h"

#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/Variant.h"
#include "mobilecore/util/VariantPayload.h"

namespace QuorvaneRarodezirMobile {

namespace {
const char* const LOG_TAG = "EventDataFlattener";
}

EventDataFlattener::EventDataFlattener(const std::shared_ptr<const EventData>& data) {
    // Frozen data (an event's, a shared state's) never changes and is read in
    // place; other data may, and is copied.
    if (data && data->IsFrozen()) {
        frozen_ = data;
    } else if (data) {
        data_ = data->AsMapCopy();
    }
}

EventDataFlattener::VariantMap EventDataFlattener::GetFlattenedDataMap() const {
    VariantMap result;
    bool whole = true;
    for (const auto& entry : frozen_ ? frozen_->Entries() : data_) {
        whole = Flatten(entry.first, entry.second, 1, result) && whole;
    }
    if (!whole) {
        // Event data may be so nested at every event: a few lines a minute.
        LogRateLimiter::ForEventLines().WarningOfKind("Event data nested too deep", LOG_TAG,
                                                      "Event data nested deeper than %d levels was left out",
                                                      MAX_DEPTH);
    }
    return result;
}

bool EventDataFlattener::Flatten(const std::string& key, const std::shared_ptr<Variant>& value, size_t depth,
                                 VariantMap& out) {
    if (!value || value->GetKind() != VariantKind::VARIANT_MAP) {
        // The keys come mostly in order: the hint spares most look-ups.
        out.insert_or_assign(out.end(), key, value);
        return true;
    }
    if (depth >= MAX_DEPTH) {
        return false;
    }
    // A nested map is read in place where it can be.
    VariantMap copy;
    bool whole = true;
    for (const auto& entry : VariantPayload::Map(*value, copy)) {
        whole = Flatten(key + "." + entry.first, entry.second, depth + 1, out) && whole;
    }
    return whole;
}

}  // namespace QuorvaneRarodezirMobile

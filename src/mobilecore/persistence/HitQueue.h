// The typed hit queue an extension instantiates with its hit, schema and processor
// classes: the entry points of HitQueueBase for its own hit class. Ownership and
// threads are those of HitQueueBase.
#pragma once

#include <memory>
#include <type_traits>

#include "mobilecore/persistence/HitQueueBase.h"

namespace QuorvaneRarodezirMobile {

template <class Hit, class Schema, class Processor>
class HitQueue : public HitQueueBase {
    static_assert(std::is_base_of<DatabaseHitBase, Hit>::value, "a hit derives from DatabaseHitBase");
    static_assert(std::is_base_of<DatabaseHitSchema<Hit>, Schema>::value, "a schema derives from DatabaseHitSchema");
    static_assert(std::is_base_of<HitProcessorBase, Processor>::value, "a processor derives from HitProcessorBase");

public:
    HitQueue(const std::shared_ptr<PlatformServicesInterface>& platformServices, const std::shared_ptr<Schema>& schema,
             const std::shared_ptr<Processor>& processor)
        : HitQueueBase(platformServices, schema, processor) {}

    // Empty when there is no row or the row's hit is not a Hit.
    virtual std::shared_ptr<Hit> QueryHit(const std::shared_ptr<Query>& query) {
        return std::dynamic_pointer_cast<Hit>(HitQueueBase::QueryHit(query));
    }

    virtual bool Queue(const std::shared_ptr<Hit>& hit) { return HitQueueBase::Queue(hit); }

    virtual std::shared_ptr<Hit> SelectOldestHit() {
        return std::dynamic_pointer_cast<Hit>(HitQueueBase::SelectOldestHit());
    }

    virtual bool UpdateHit(const std::shared_ptr<Hit>& hit) { return HitQueueBase::UpdateHit(hit); }
};

}  // namespace QuorvaneRarodezirMobile

// The sender's side of a hit queue: what to do with one stored hit. The queue's worker
// thread calls it, one hit at a time, never on the sender's module thread. It returns
// RETRY_HIT to keep the hit and try it again after the queue's pause; any other value
// means the hit is finished and its row is deleted.
#pragma once

#include <cstdint>
#include <memory>

#include "mobilecore/persistence/DatabaseHitBase.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class HitProcessorBase : public Object {
public:
    static constexpr int32_t HIT_DONE = 0;
    static constexpr int32_t RETRY_HIT = 1;

    virtual int32_t ProcessBase(const std::shared_ptr<DatabaseHitBase>& hit) = 0;
};

template <class Hit>
class HitProcessor : public HitProcessorBase {
public:
    // A hit of another class reaches Process as an empty pointer, so Process must accept one.
    int32_t ProcessBase(const std::shared_ptr<DatabaseHitBase>& hit) override {
        return Process(std::dynamic_pointer_cast<Hit>(hit));
    }

    virtual int32_t Process(const std::shared_ptr<Hit>& hit) = 0;
};

}  // namespace QuorvaneRarodezirMobile

// Test double of the encoding service: forwards to a target when it has one,
// otherwise decodes everything to empty text. Safe from any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/EncodingServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeEncodingService : public Object, public virtual EncodingServiceInterface {
public:
    explicit FakeEncodingService(std::shared_ptr<EncodingServiceInterface> target = nullptr)
        : target_(std::move(target)) {}

    std::string Base64Decode(const std::string& text) const override {
        return target_ ? target_->Base64Decode(text) : std::string();
    }

protected:
    const std::shared_ptr<EncodingServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

// Test double of the crypto service: forwards to a target when it has one,
// otherwise makes no identifier (an empty pointer) and an empty digest. Safe
// from any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/CryptoServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeCryptoService : public Object, public virtual CryptoServiceInterface {
public:
    explicit FakeCryptoService(std::shared_ptr<CryptoServiceInterface> target = nullptr)
        : target_(std::move(target)) {}

    std::shared_ptr<UuidInterface> GetRandomUuid() const override {
        return target_ ? target_->GetRandomUuid() : nullptr;
    }
    std::string GetSha256Hash(const std::string& text) const override {
        return target_ ? target_->GetSha256Hash(text) : std::string();
    }

protected:
    const std::shared_ptr<CryptoServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

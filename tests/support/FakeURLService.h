// Test double of the URL service: forwards to a target when it has one,
// otherwise finds no component in any URL (empty text). Safe from any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/URLServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeURLService : public Object, public virtual URLServiceInterface {
public:
    explicit FakeURLService(std::shared_ptr<URLServiceInterface> target = nullptr) : target_(std::move(target)) {}

    std::string GetQuery(const std::string& url) const override {
        return target_ ? target_->GetQuery(url) : std::string();
    }
    std::string GetPath(const std::string& url) const override {
        return target_ ? target_->GetPath(url) : std::string();
    }
    std::string GetScheme(const std::string& url) const override {
        return target_ ? target_->GetScheme(url) : std::string();
    }
    std::string GetHost(const std::string& url) const override {
        return target_ ? target_->GetHost(url) : std::string();
    }

protected:
    const std::shared_ptr<URLServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

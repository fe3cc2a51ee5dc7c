// IdentityObject: one parsed reply of the identity service (blob, mid, location
// hint, error text, time to live and the global opt-out list). The identity
// hit processor makes it on the request queue's worker thread and hands it to
// the identity module, which reads it only in its own task; it is not changed
// after it is handed over. Held by shared pointer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class IdentityObject : public Object {
public:
    virtual void SetBlob(const std::string& blob) { blob_ = blob; }
    virtual const std::string& GetBlob() const { return blob_; }
    virtual void SetMid(const std::string& mid) { mid_ = mid; }
    virtual const std::string& GetMid() const { return mid_; }
    virtual void SetHint(const std::string& hint) { hint_ = hint; }
    virtual const std::string& GetHint() const { return hint_; }
    virtual void SetError(const std::string& error) { error_ = error; }
    virtual const std::string& GetError() const { return error_; }
    virtual void SetTtl(int64_t ttl) { ttl_ = ttl; }
    virtual int64_t GetTtl() const { return ttl_; }
    virtual void SetOptOut(const std::vector<std::string>& opt_out) { opt_out_ = opt_out; }
    virtual const std::vector<std::string>& GetOptOut() const { return opt_out_; }

private:
    std::string blob_;
    std::string mid_;
    std::string hint_;
    std::string error_;
    int64_t ttl_ = 0;
    std::vector<std::string> opt_out_;
};

}  // namespace QuorvaneRarodezirMobile

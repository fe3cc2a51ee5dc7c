// SignalHit: one stored postback or personal-data request, a row of the table
// "HITS" in "QLXMobileSignals.sqlite": the URL, the body (a non-empty body
// makes the request a POST), the body's content type and the connect and read
// time-out in seconds.
//
// A plain record: made on the signal module's thread (from a template) or by
// the hit queue's worker (read back from its row) and handed on, never changed
// by two threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "mobilecore/persistence/DatabaseHitBase.h"
#include "mobilecore/platformShim/NetworkServiceInterface.h"

namespace QuorvaneRarodezirMobile {

class SignalHit : public DatabaseHitBase {
public:
    std::string url;
    // "" for none.
    std::string body;
    // "" for none; the processor then sends the form content type.
    std::string contentType;
    int64_t timeout = 0;

    // POST when there is a body, else GET.
    HttpCommandType GetHttpCommand() const { return body.empty() ? HttpCommandType::GET : HttpCommandType::POST; }
};

}  // namespace QuorvaneRarodezirMobile

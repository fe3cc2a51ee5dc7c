// AnalyticsRequestSerializer: turns the three parts of a measurement hit (the
// visitor's customer identifiers, the context data and the hit variables) into
// the one text that the hit database stores and later posts as the request
// body; also makes the customer-identifier block on its own, which every
// AnalyticsState does once when it reads the identity shared state.
//
// All nesting and value encoding is the common context-data codec's: keys are
// cleaned and never percent-encoded, values are percent-encoded, entries with
// an empty value are left out.
//
// Ownership and threads: the analytics module and every AnalyticsState own one
// (made with std::make_shared). It holds no state and never logs: any thread
// may call it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsState;

class AnalyticsRequestSerializer : public Object {
public:
    static constexpr const char* LOG_PREFIX = "AnalyticsRequestSerializer";

    // The body: "ndh=1", then the state's customer-identifier block when the
    // state is not null and has an organisation identifier, then "&c." + the
    // context data + "&.c" when any context data is left, then the variables.
    // Context-data entries with an empty key are dropped; those whose key starts
    // with "&&" move, without the prefix, into the variables, replacing a
    // variable of that name. The maps themselves are not changed.
    std::string SerializeAnalyticsRequest(const std::shared_ptr<AnalyticsState>& state,
                                          const std::map<std::string, std::string>& context_data,
                                          const std::map<std::string, std::string>& variables) const;

    // "&cid." + the encoded map of type + ".id" to identifier and type + ".as"
    // to the authentication state's number + "&.cid"; null entries are skipped
    // and a later identifier of the same type wins. Empty for an empty vector.
    std::string GenerateAnalyticsCustomerIdString(
        const std::vector<std::shared_ptr<VisitorId>>& visitor_ids) const;

    // id_type + ".id".
    std::string SerializeIdentifierKeyForAnalyticsId(const std::string& id_type) const;

    // id_type + ".as".
    std::string SerializeAuthenticationKeyForAnalyticsId(const std::string& id_type) const;
};

}  // namespace QuorvaneRarodezirMobile

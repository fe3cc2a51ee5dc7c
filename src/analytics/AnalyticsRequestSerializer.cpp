/*
 * Builds the request body of a hit by sorting the context data into two maps and appending the
 * parts in a fixed order: marker, customer identifiers, nested context data, variables. The
 * identifier block is not built during that call: AnalyticsState prepares it beforehand with
 * GenerateAnalyticsCustomerIdString, and the body only copies it in.
 */
#include "analytics/AnalyticsRequestSerializer.h"

#include <cstddef>
#include <cstdint>

#include "analytics/AnalyticsConstants.h"
#include "analytics/AnalyticsState.h"
#include "mobilecore/util/ContextData.h"

namespace QuorvaneRarodezirMobile {

namespace AnalyticsRequestSerializerText {
// sizeof counts the terminating null, so "&&" gives 3 - 1 = 2. This works only while the prefix is
// declared as an array; for a pointer, sizeof would give the size of the pointer.
constexpr std::size_t ESCAPE_PREFIX_LENGTH = sizeof(AnalyticsConstants::VAR_ESCAPE_PREFIX) - 1;
}  // namespace AnalyticsRequestSerializerText

std::string AnalyticsRequestSerializer::SerializeAnalyticsRequest(
    const std::shared_ptr<AnalyticsState>& state, const std::map<std::string, std::string>& context_data,
    const std::map<std::string, std::string>& variables) const {
    std::map<std::string, std::string> remaining_context_data;
    std::map<std::string, std::string> all_variables = variables;
    for (const auto& entry : context_data) {
        const std::string& key = entry.first;
        if (key.empty()) {
            continue;
        }
        if (key.compare(0, AnalyticsRequestSerializerText::ESCAPE_PREFIX_LENGTH,
                        AnalyticsConstants::VAR_ESCAPE_PREFIX) == 0) {
            // For example, "&&events" becomes the variable "events". A lone "&" is shorter than
            // the prefix, does not match and stays context data.
            all_variables[key.substr(AnalyticsRequestSerializerText::ESCAPE_PREFIX_LENGTH)] = entry.second;
        } else {
            // The source map is walked in key order, so each entry belongs at the end and the hint
            // spares a search.
            remaining_context_data.emplace_hint(remaining_context_data.end(), entry);
        }
    }

    std::string body = "ndh=1";
    if (state && state->IsVisitorIdServiceEnabled()) {
        body += state->GetSerializedVisitorIdsList();
    }
    if (!remaining_context_data.empty()) {
        body += "&";
        body += AnalyticsConstants::ANALYTICS_REQUEST_CONTEXT_DATA_KEY;
        body += ".";
        body += ContextData::EncodeContextData(remaining_context_data);
        body += "&.";
        body += AnalyticsConstants::ANALYTICS_REQUEST_CONTEXT_DATA_KEY;
    }
    body += ContextData::EncodeContextData(all_variables);
    return body;
}

std::string AnalyticsRequestSerializer::GenerateAnalyticsCustomerIdString(
    const std::vector<std::shared_ptr<VisitorId>>& visitor_ids) const {
    if (visitor_ids.empty()) {
        return "";
    }
    std::map<std::string, std::string> identifiers;
    for (const auto& visitor_id : visitor_ids) {
        if (!visitor_id) {
            continue;
        }
        // Type "crm" with identifier "42" and state number 1 gives "crm.id" = "42" here and
        // "crm.as" = "1" below.
        identifiers[SerializeIdentifierKeyForAnalyticsId(visitor_id->id_type)] = visitor_id->id;
        identifiers[SerializeAuthenticationKeyForAnalyticsId(visitor_id->id_type)] =
            std::to_string(static_cast<int32_t>(visitor_id->authentication_state));
    }
    // A vector of nothing but null pointers still gets this frame, as only an empty vector returns
    // early.
    return "&cid." + ContextData::EncodeContextData(identifiers) + "&.cid";
}

std::string AnalyticsRequestSerializer::SerializeIdentifierKeyForAnalyticsId(
    const std::string& id_type) const {
    return id_type + ".id";
}

std::string AnalyticsRequestSerializer::SerializeAuthenticationKeyForAnalyticsId(
    const std::string& id_type) const {
    return id_type + ".as";
}

}  // namespace QuorvaneRarodezirMobile

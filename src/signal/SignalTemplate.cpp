#include "signal/SignalTemplate.h"

#include <algorithm>
#include <cstdint>

#include "mobilecore/platformShim/URLServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/UrlRefusal.h"
#include "mobilecore/util/Variant.h"
#include "signal/Consequence.h"
#include "signal/SignalConstants.h"
#include "signal/SignalHit.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kSignalTemplateTag = SignalConstants::LOG_PREFIX;
// The longest part of a consequence's identifier that a warning shows.
constexpr uint64_t kSignalTemplateShownIdBytes = 256;

// The text under `key`, or "" when it is absent or not text.
std::string SignalTemplateText(const Consequence::VariantMap& detail, const char* key) {
    std::string text;
    const auto found = detail.find(key);
    if (found != detail.end() && found->second) {
        found->second->GetString(text);
    }
    return text;
}

// Why a URL that passes the kit's URL rule still does not read as a URL: it
// holds what a URL carries only percent-encoded (as a value expanded without
// urlenc may). Names the kind of character, never the character itself.
std::string SignalTemplateUnreadableReason(const std::string& url) {
    const bool past_ascii =
        std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (past_ascii) {
        return "it holds a byte past ASCII, which a URL carries only percent-encoded";
    }
    return "it holds a character that a URL carries only percent-encoded (a control character, a second \"#\", one "
           "of \" < > [ \\ ] ^ ` { | }, or a \"%\" not followed by two hexadecimal digits)";
}

}  // namespace

SignalTemplate::SignalTemplate(const std::string& id, const std::string& url, const std::string& body,
                               const std::string& content_type, int64_t timeout)
    : id_(id), url_(url), body_(body), content_type_(content_type), timeout_(timeout) {}

std::shared_ptr<SignalHit> SignalTemplate::GetSignalHit() const {
    auto hit = std::make_shared<SignalHit>();
    hit->url = url_;
    hit->body = body_;
    hit->contentType = content_type_;
    hit->timeout = timeout_;
    return hit;
}

std::shared_ptr<SignalTemplate> SignalTemplate::CreateSignalTemplateFromConsequence(
    const std::shared_ptr<Consequence>& consequence, const std::shared_ptr<URLServiceInterface>& url_service) {
    if (!consequence || !url_service) {
        return nullptr;
    }
    const Consequence::VariantMap& detail = consequence->GetDetail();
    if (detail.empty()) {
        Log::Debug(kSignalTemplateTag, "No detail found for the consequence with id %s", consequence->GetId());
        return nullptr;
    }
    if (detail.find(SignalConstants::TEMPLATE_CALLBACK_URL) == detail.end()) {
        // The same rule lacks it at every event it matches.
        LogRateLimiter::ForEventLines().WarningOfKind("Postback templates without \"templateUrl\"",
                                                      kSignalTemplateTag,
                                                      "Unable to create signal template, \"templateUrl\" is missing");
        return nullptr;
    }
    const std::string url = SignalTemplateText(detail, SignalConstants::TEMPLATE_CALLBACK_URL);
    if (url.empty() || !IsValidTemplateUrl(url, consequence->GetType(), url_service)) {
        // The same rules refuse it for every event they match, under as many
        // consequence ids as they hold: a rule's consequence and why are
        // named a few times a minute, then counted, each refusal at the debug
        // level. The URL was expanded from event data, any part of it (a
        // template may be one token): the warning shows none of it.
        Log::Debug(kSignalTemplateTag,
                   "Unable to create signal template, \"templateUrl\" is invalid, it should use https");
        std::string reason = UrlRefusal::ForRequest(url);
        if (reason.empty()) {
            // The kit's URL rule holds, so the URL service found no scheme
            // because the text is no URL.
            reason = SignalTemplateUnreadableReason(url);
        }
        UrlRefusal::WarnMadeFromEventData(
            kSignalTemplateTag, "Postback templates refused",
            "Consequence " + StringUtils::Quotify(consequence->GetId(), kSignalTemplateShownIdBytes) +
                ": the template URL",
            reason + "; no request is made");
        return nullptr;
    }

    int64_t timeout = SignalConstants::TEMPLATE_TIMEOUT_DEFAULT;
    const auto timeout_entry = detail.find(SignalConstants::TEMPLATE_CALLBACK_TIMEOUT);
    int64_t named = 0;
    if (timeout_entry != detail.end() && timeout_entry->second && timeout_entry->second->GetLong(named) &&
        named >= 1) {
        timeout = named;
    }

    const std::string body = SignalTemplateText(detail, SignalConstants::TEMPLATE_CALLBACK_BODY);
    std::string content_type;
    if (!body.empty()) {
        content_type = SignalTemplateText(detail, SignalConstants::TEMPLATE_CALLBACK_CONTENT_TYPE);
        if (HasControlCharacter(content_type)) {
            // It becomes a request header: a line break would add headers of
            // the event data's choosing.
            LogRateLimiter::ForEventLines().WarningOfKind(
                "Postback templates with a control character in \"contenttype\"", kSignalTemplateTag,
                "Unable to create signal template, \"contenttype\" holds a control character");
            return nullptr;
        }
    }
    return std::make_shared<SignalTemplate>(consequence->GetId(), url, body, content_type, ClampTimeout(timeout));
}

bool SignalTemplate::IsValidTemplateUrl(const std::string& url, const std::string& type,
                                        const std::shared_ptr<URLServiceInterface>& url_service) {
    if (!url_service) {
        return false;
    }
    const std::string scheme = url_service->GetScheme(url);
    if (scheme.empty()) {
        return false;
    }
    if (type == SignalConstants::EventDataKeys::Signal::RULES_CONSEQUENCE_TYPE_PII) {
        return scheme == "https";
    }
    return true;
}

bool SignalTemplate::HasControlCharacter(const std::string& content_type) {
    return std::any_of(content_type.begin(), content_type.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

int64_t SignalTemplate::ClampTimeout(int64_t timeout) {
    return std::min(std::max(timeout, SignalConstants::TEMPLATE_TIMEOUT_MIN), SignalConstants::TEMPLATE_TIMEOUT_MAX);
}

}  // namespace QuorvaneRarodezirMobile

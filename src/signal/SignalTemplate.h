// SignalTemplate: the request that a postback ("pb") or personal-data ("pii")
// consequence asks for, read from the consequence's detail: the URL template
// (already token-expanded by the rules engine), an optional body with its
// content type, and the time-out. GetSignalHit turns it into a hit to store.
//
// A template refuses what could make its request do more than the rule's
// author asked: a personal-data URL that is not "https", and a content type
// holding a line break or another control character (event data expanded into
// it could otherwise add request headers). The time-out is held to 1..60 s.
//
// Made and used on the signal module's thread; immutable once made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Consequence;
class SignalHit;
class URLServiceInterface;

class SignalTemplate : public Object {
public:
    SignalTemplate(const std::string& id, const std::string& url, const std::string& body,
                   const std::string& content_type, int64_t timeout);

    // A new hit with the template's URL, body, content type and time-out; its
    // identifier and timestamp are filled when it is stored.
    virtual std::shared_ptr<SignalHit> GetSignalHit() const;

    // The template of `consequence`, or an empty pointer (with a log line) when
    // it has no detail, no usable "templateurl" or an unsafe content type, or
    // when either argument is empty.
    static std::shared_ptr<SignalTemplate> CreateSignalTemplateFromConsequence(
        const std::shared_ptr<Consequence>& consequence, const std::shared_ptr<URLServiceInterface>& url_service);

    // Whether `url` has a scheme; for "pii" it must be exactly "https".
    static bool IsValidTemplateUrl(const std::string& url, const std::string& type,
                                   const std::shared_ptr<URLServiceInterface>& url_service);

    // Whether `content_type` holds a character below 0x20 other than tab, or 0x7F.
    static bool HasControlCharacter(const std::string& content_type);

    // `timeout` held to TEMPLATE_TIMEOUT_MIN..TEMPLATE_TIMEOUT_MAX.
    static int64_t ClampTimeout(int64_t timeout);

    const std::string& GetId() const { return id_; }
    const std::string& GetUrl() const { return url_; }
    const std::string& GetBody() const { return body_; }
    const std::string& GetContentType() const { return content_type_; }
    int64_t GetTimeout() const { return timeout_; }

private:
    const std::string id_;
    const std::string url_;
    const std::string body_;
    const std::string content_type_;
    const int64_t timeout_;
};

}  // namespace QuorvaneRarodezirMobile

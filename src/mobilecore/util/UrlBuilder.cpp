#include "mobilecore/util/UrlBuilder.h"

#include <utility>

#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/UrlEncoder.h"

namespace QuorvaneRarodezirMobile {

UrlBuilder::UrlBuilder() : ssl_(false), built_(false) {}

void UrlBuilder::ThrowIfBuilt() const {
    if (built_) {
        QRM_THROW("general.unexpected", "attempted to call methods on UrlBuilder after Build() was called");
    }
}

UrlBuilder& UrlBuilder::EnableSsl(bool ssl) {
    ThrowIfBuilt();
    ssl_ = ssl;
    return *this;
}

UrlBuilder& UrlBuilder::SetHost(const std::string& host) {
    ThrowIfBuilt();
    host_ = StringUtils::ToLower(host);
    return *this;
}

UrlBuilder& UrlBuilder::AddPath(const std::string& segment) {
    ThrowIfBuilt();
    if (!segment.empty()) {
        path_ += "/";
        path_ += UrlEncoder::Encode(segment);
    }
    return *this;
}

UrlBuilder& UrlBuilder::AddQueryParameter(const std::string& key, const std::string& value) {
    ThrowIfBuilt();
    if (!key.empty() && !value.empty()) {
        AddQuery(UrlEncoder::Encode(key) + "=" + UrlEncoder::Encode(value), EncodeType::PRESERVE);
    }
    return *this;
}

UrlBuilder& UrlBuilder::AddQueryParameters(const std::map<std::string, std::string>& parameters) {
    ThrowIfBuilt();
    for (const auto& entry : parameters) {
        AddQueryParameter(entry.first, entry.second);
    }
    return *this;
}

UrlBuilder& UrlBuilder::AddQuery(const std::string& query, EncodeType type) {
    ThrowIfBuilt();
    if (query.empty()) {
        return *this;
    }
    if (!query_.empty()) {
        query_ += "&";
    }
    query_ += type == EncodeType::ENCODE ? UrlEncoder::Encode(query) : query;
    return *this;
}

UrlBuilder& UrlBuilder::AddQuery(const std::string& query) {
    return AddQuery(query, EncodeType::ENCODE);
}

std::string UrlBuilder::Build() {
    return Build(nullptr);
}

std::string UrlBuilder::Build(Refusal* refusal) {
    ThrowIfBuilt();
    built_ = true;
    if (host_.empty()) {
        return "";
    }
    url_ = ssl_ ? "https://" : "http://";
    url_.reserve(url_.size() + host_.size() + path_.size() + 1 + query_.size());
    url_ += host_;
    url_ += path_;
    if (!query_.empty()) {
        url_ += '?';
        url_ += query_;
    }
    std::string reason = StringUtils::UrlRefusalReason(url_);
    if (reason.empty()) {
        return url_;
    }
    if (refusal != nullptr) {
        refusal->url = url_;
        refusal->reason = std::move(reason);
    }
    return "";
}

}  // namespace QuorvaneRarodezirMobile

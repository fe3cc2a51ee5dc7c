// A one-shot builder of request URLs: scheme, lower-cased host, encoded path
// segments and query parts, checked by StringUtils::StringIsUrl when built.
// The caller owns it and uses it on one thread; after Build every member
// throws, so one builder makes one URL.
#pragma once

#include <map>
#include <string>

namespace QuorvaneRarodezirMobile {

class UrlBuilder {
public:
    // How AddQuery treats its text.
    enum class EncodeType {
        PRESERVE = 1,  // appended as it stands
        ENCODE = 2,    // percent-encoded first
    };

    UrlBuilder();

    // Every member below throws SdkError "general.unexpected" once Build has
    // been called.

    // Scheme "https" when set, "http" otherwise (the default).
    UrlBuilder& EnableSsl(bool ssl);

    // The host, lower-cased; replaces an earlier one. Text that is not valid
    // UTF-8 raises std::range_error.
    UrlBuilder& SetHost(const std::string& host);

    // Appends "/" and the percent-encoded segment ("/" inside it becomes
    // "%2F"); an empty segment is ignored.
    UrlBuilder& AddPath(const std::string& segment);

    // Appends the part "key=value", both percent-encoded; ignored when either
    // is empty.
    UrlBuilder& AddQueryParameter(const std::string& key, const std::string& value);

    // AddQueryParameter for each entry, in key order.
    UrlBuilder& AddQueryParameters(const std::map<std::string, std::string>& parameters);

    // Appends a query part, joined to earlier ones by "&"; ignored when empty.
    // A type other than ENCODE keeps the text as it stands.
    UrlBuilder& AddQuery(const std::string& query, EncodeType type);

    // AddQuery with EncodeType::ENCODE.
    UrlBuilder& AddQuery(const std::string& query);

    // The URL, or the empty text when there is no host or the result is not a
    // URL that StringUtils::StringIsUrl accepts.
    std::string Build();

    // A URL that Build answered with the empty text although it had a host:
    // the text it made, and why StringUtils::StringIsUrl refuses it.
    struct Refusal {
        std::string url;
        std::string reason;
    };

    // Build; when the URL made is refused, `refusal` (when not null) says
    // which and why, else it is left as it was.
    std::string Build(Refusal* refusal);

private:
    void ThrowIfBuilt() const;

    bool ssl_;
    std::string path_;
    std::string host_;
    std::string query_;
    std::string url_;
    bool built_;
};

}  // namespace QuorvaneRarodezirMobile

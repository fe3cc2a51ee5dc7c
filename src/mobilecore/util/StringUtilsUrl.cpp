// The URL test of StringUtils: a hand-written scanner, linear in the length of
// the text, so that no input (however long) can exhaust the stack.
//
// Accepted: a lower-case scheme http, https or ftp and "://"; optional user
// information ending in "@"; a host; an optional port of 2 to 5 digits; an
// optional path, query or fragment starting with "/", "?" or "#". Nothing may
// contain white space. The host is a name of lower-case letters, digits, bytes
// 0xA1 to 0xFF and inner hyphens in dot-separated labels, with an optional
// final dot. A host made of four numeric labels is an IPv4 address and must be
// a public unicast one: private, link-local, multicast and broadcast ranges are
// refused, loopback is accepted (the kit's tests and demo talk to 127.0.0.1).
// The network reads one to four numbers in decimal, octal or hexadecimal
// ("10.1", "167772161", "0xa.0.0.1") as an IPv4 address too, so a host made
// only of such labels is refused unless it is that checked dotted form.
//
// The authority (user information, host and port) ends at the first "/", "?"
// or "#", and the host follows the last "@" within it, as in the URL parser
// that sends the request; so no text can show one host to this test and
// another to the network.
//
// The scanner finds the first part that fails; StringIsUrl asks whether there
// is one, UrlRefusalReason says which in words, so the two never disagree.

#include <string>
#include <string_view>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

// The part of a text that the URL test refuses; kNone when it accepts it.
enum class UrlFault {
    kNone,
    kScheme,
    kBlank,
    kEmptyUserInformation,
    kNoHost,
    kUpperCaseHost,
    kHostCharacter,
    kEmptyLabel,
    kHyphenAtLabelEdge,
    kPrivateIpv4,
    kIpv4OutsideRange,
    kIpv4OtherNotation,
    kPort,
};

bool IsBlank(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool IsHostChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || IsDigit(c) || c >= 0xA1;
}

// Why `c`, which is neither a host character nor an inner hyphen, is refused.
UrlFault HostCharacterFault(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? UrlFault::kUpperCaseHost : UrlFault::kHostCharacter;
}

bool ContainsBlank(std::string_view text) {
    for (const char c : text) {
        if (IsBlank(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!IsDigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// A label that an IPv4 parser reads as a number: decimal digits (octal with a
// leading zero), or "0x" and hexadecimal digits (host labels are lower-case).
bool IsNumberLabel(std::string_view label) {
    if (label.size() >= 2 && label[0] == '0' && label[1] == 'x') {
        for (const char c : label.substr(2)) {
            if (!IsDigit(static_cast<unsigned char>(c)) && !(c >= 'a' && c <= 'f')) {
                return false;
            }
        }
        return true;
    }
    return AllDigits(label);
}

// A label: host characters, with hyphens only between them.
UrlFault LabelFault(std::string_view label) {
    if (label.empty()) {
        return UrlFault::kEmptyLabel;
    }
    for (const unsigned char edge :
         {static_cast<unsigned char>(label.front()), static_cast<unsigned char>(label.back())}) {
        if (!IsHostChar(edge)) {
            return edge == '-' ? UrlFault::kHyphenAtLabelEdge : HostCharacterFault(edge);
        }
    }
    for (const char c : label) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (!IsHostChar(byte) && byte != '-') {
            return HostCharacterFault(byte);
        }
    }
    return UrlFault::kNone;
}

// Value of a one- to three-digit octet, or -1 when it is longer or, with
// `allow_leading_zero` false, written with a leading zero.
int OctetValue(std::string_view digits, bool allow_leading_zero) {
    if (digits.size() > 3 || (!allow_leading_zero && digits.size() > 1 && digits.front() == '0')) {
        return -1;
    }
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// A dotted IPv4 address in the public unicast range, in the written form that
// the kit has always accepted: first and last octet without leading zeros, the
// two middle octets as one or two digits, or three digits from 100 to 255.
UrlFault Ipv4Fault(const std::string_view octets[4]) {
    const int first = OctetValue(octets[0], false);
    const int last = OctetValue(octets[3], false);
    int middle[2];
    for (int k = 0; k < 2; ++k) {
        const std::string_view text = octets[k + 1];
        middle[k] = OctetValue(text, text.size() < 3);
        if (middle[k] > 255 || (text.size() == 3 && middle[k] < 100)) {
            return UrlFault::kIpv4OutsideRange;
        }
    }
    if (first < 1 || first > 223 || last < 1 || last > 254 || middle[0] < 0 || middle[1] < 0) {
        return UrlFault::kIpv4OutsideRange;
    }
    const int second = middle[0];
    if (first == 10 || (first == 169 && second == 254) || (first == 192 && second == 168) ||
        (first == 172 && second >= 16 && second <= 31)) {
        return UrlFault::kPrivateIpv4;
    }
    return UrlFault::kNone;
}

UrlFault HostFault(std::string_view host) {
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    if (host.empty()) {
        return UrlFault::kNoHost;
    }
    std::string_view labels[4];
    size_t label_count = 0;
    bool all_numeric = true;
    bool all_numbers = true;
    size_t start = 0;
    while (true) {
        const size_t dot = host.find('.', start);
        const std::string_view label =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        const UrlFault fault = LabelFault(label);
        if (fault != UrlFault::kNone) {
            return fault;
        }
        all_numeric = all_numeric && AllDigits(label);
        all_numbers = all_numbers && IsNumberLabel(label);
        if (label_count < 4) {
            labels[label_count] = label;
        }
        ++label_count;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (all_numeric && label_count == 4) {
        return Ipv4Fault(labels);
    }
    // Another notation of an IPv4 address, which could name any address.
    return all_numbers && label_count <= 4 ? UrlFault::kIpv4OtherNotation : UrlFault::kNone;
}

UrlFault HostAndPortFault(std::string_view host_port) {
    const size_t colon = host_port.find(':');
    if (colon == std::string_view::npos) {
        return HostFault(host_port);
    }
    const UrlFault host = HostFault(host_port.substr(0, colon));
    if (host != UrlFault::kNone) {
        return host;
    }
    const std::string_view port = host_port.substr(colon + 1);
    return port.size() >= 2 && port.size() <= 5 && AllDigits(port) ? UrlFault::kNone : UrlFault::kPort;
}

UrlFault FindUrlFault(const std::string& text) {
    std::string_view rest(text);
    bool has_scheme = false;
    for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (rest.substr(0, scheme.size()) == scheme) {
            rest.remove_prefix(scheme.size());
            has_scheme = true;
            break;
        }
    }
    if (!has_scheme) {
        return UrlFault::kScheme;
    }
    if (ContainsBlank(rest)) {
        return UrlFault::kBlank;
    }
    const size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        if (at == 0) {
            return UrlFault::kEmptyUserInformation;
        }
        authority.remove_prefix(at + 1);
    }
    return HostAndPortFault(authority);
}

}  // namespace

bool StringUtils::StringIsUrl(const std::string& text) {
    return FindUrlFault(text) == UrlFault::kNone;
}

std::string StringUtils::UrlRefusalReason(const std::string& text) {
    switch (FindUrlFault(text)) {
        case UrlFault::kNone:
            return std::string();
        case UrlFault::kScheme:
            return "it does not start with \"http://\", \"https://\" or \"ftp://\" in lower case";
        case UrlFault::kBlank:
            return "it holds white space";
        case UrlFault::kEmptyUserInformation:
            return "the user information before \"@\" is empty";
        case UrlFault::kNoHost:
            return "it has no host";
        case UrlFault::kUpperCaseHost:
            return "the host holds an upper-case letter; host names are written in lower case";
        case UrlFault::kHostCharacter:
            return "the host holds a character other than lower-case letters, digits, hyphens, dots and bytes "
                   "0xA1 to 0xFF";
        case UrlFault::kEmptyLabel:
            return "the host has an empty label (a dot at its start or two dots in a row)";
        case UrlFault::kHyphenAtLabelEdge:
            return "a label of the host starts or ends with a hyphen";
        case UrlFault::kPrivateIpv4:
            return "the host is a private or link-local IPv4 address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, "
                   "169.254.0.0/16)";
        case UrlFault::kIpv4OutsideRange:
            return "the host is not a public unicast IPv4 address (first number 1 to 223, last 1 to 254, none "
                   "above 255, written without leading zeros)";
        case UrlFault::kIpv4OtherNotation:
            return "the host is an IPv4 address written otherwise than as four decimal numbers (such as 10.1 or "
                   "167772161)";
        case UrlFault::kPort:
            return "the port is not 2 to 5 digits";
    }
    return std::string();
}

}  // namespace QuorvaneRarodezirMobile

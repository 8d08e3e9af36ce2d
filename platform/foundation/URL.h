#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ns {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // absent: "name" without "="
    bool operator==(const QueryItem&) const = default;
};

// Character sets for percent-encoding: a byte outside the set is encoded.
enum class CharacterSet {
    Unreserved,       // ALPHA DIGIT - . _ ~   (RFC 3986)
    URLQueryAllowed,  // the platform's query set: unreserved, sub-delims, ":", "@", "/", "?"
    URLPathAllowed,
    URLHostAllowed,
    URLFragmentAllowed,
    URLUserAllowed,
};

std::string percentEncode(std::string_view text, CharacterSet allowed);
// Encodes every byte not in `allowed` (ASCII characters listed explicitly).
std::string percentEncode(std::string_view text, std::string_view allowedAsciiChars);
// Absent when an escape is malformed or the result is not valid UTF-8 (as the
// platform's stringByRemovingPercentEncoding).
std::optional<std::string> percentDecode(std::string_view text);

// An absolute or relative URL (RFC 3986). Parsing fails on spaces, control
// characters and malformed escapes, as the platform's URLWithString: does.
class URL {
public:
    URL() = default;
    static std::optional<URL> parse(std::string_view text);
    // The platform's fileURLWithPath:.
    static URL fileURL(std::string_view path);

    const std::string& absoluteString() const { return text_; }
    bool isEmpty() const { return text_.empty(); }
    std::string scheme() const;       // lower-case, "" for a relative URL
    std::string host() const;         // lower-case, without brackets
    std::optional<int> port() const;
    std::string user() const;
    std::string password() const;
    std::string path() const;         // percent-decoded
    // The path as the file system names it (the platform's file system
    // representation): its escapes decoded to whatever bytes they stand
    // for. A folder's name need not be UTF-8, which path() keeps encoded.
    std::string fileSystemPath() const;
    std::string percentEncodedPath() const;
    std::optional<std::string> query() const;     // percent-encoded, without "?"
    std::optional<std::string> fragment() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;             // of the last path component, "" when none
    bool isFileURL() const { return scheme() == "file"; }
    std::vector<QueryItem> queryItems() const;     // decoded; "+" stays "+"

    // RFC 3986 reference resolution against this base.
    std::optional<URL> resolve(std::string_view reference) const;
    URL appendingPathComponent(std::string_view component) const;
    // Replaces the query with the items, each name and value encoded with
    // unreserved characters only.
    URL withQueryItems(const std::vector<QueryItem>& items) const;

    bool operator==(const URL& o) const { return text_ == o.text_; }
    bool operator<(const URL& o) const { return text_ < o.text_; }

private:
    std::string text_;
    struct Parts {
        std::string scheme, userinfo, host, port, path, query, fragment;
        bool hasAuthority = false, hasQuery = false, hasFragment = false, hasPort = false;
    } parts_;
    static std::string compose(const Parts& p);
};

// A query string from items, each name and value encoded with unreserved
// characters only ("a=1&b=x%26y").
std::string encodeQuery(const std::vector<QueryItem>& items);

// The user information of an address as a person or a server may write it,
// not only as URL::parse reads it: with a scheme ("http://u:p@h/"),
// scheme-relative ("//u:p@h/"), without a scheme ("u:p@h/x", where what
// looks like a scheme is the user), with backslashes or more or fewer
// slashes ("http:\\u:p@h", "http:u:p@h"), after leading blanks, and with a
// "/", "?" or "#" typed into the password ("http://u:se/cret@h/",
// "http://u:se?cret@h/"). Where an "@" in a query could as well end such a
// password, the password is taken to run to it: a query's text is hidden
// rather than a password shown. Positions in the text:
// the user information is [begin, at); its password, with the ":" before it,
// is [colon, at), colon being npos when there is none.
struct AddressUserInfo {
    std::size_t begin = 0;
    std::size_t colon = std::string_view::npos;
    std::size_t at = 0;
};
std::optional<AddressUserInfo> userInfoInAddress(std::string_view text);

// The address as the console or the log may show it: its password removed,
// whatever form it was written in ("http://user:secret@host/x" shows as
// "http://user@host/x", "//user:secret@host/x" as "//user@host/x"). Text
// without a password comes back as it is.
std::string addressWithoutPassword(std::string_view text);

}  // namespace ns

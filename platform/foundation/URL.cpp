/*
 * Parses address text into its RFC 3986 parts (scheme, user info, host, port, path, query,
 * fragment), checking each part's characters and keeping the original text beside the parts. Every
 * derived URL (fileURL, resolve, appendingPathComponent, withQueryItems) rebuilds its text from
 * parts with compose. Most accessors percent-decode and fall back to the escaped text when the
 * bytes are not valid UTF-8, and scheme and host come back lowercased. Encoding goes through one
 * routine that keeps allowed ASCII characters and escapes every other byte in uppercase hex.
 * Separate helpers find the user name and password in an address typed by hand, including one
 * parse would reject, and addressWithoutPassword uses them to cut the password out.
 */
#include "foundation/URL.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace ns {

namespace {

// Character classes of RFC 3986, as bit flags per ASCII byte.
enum : std::uint8_t {
    kUnreserved = 1 << 0,  // ALPHA DIGIT - . _ ~
    kSubDelim = 1 << 1,    // ! $ & ' ( ) * + , ; =
    kGenDelim = 1 << 2,    // : / ? # [ ] @
    kSchemeTail = 1 << 3,  // ALPHA DIGIT + - .
    kHex = 1 << 4,
};

// Built at compile time into kClasses. A byte can carry several flags: '5' is unreserved,
// scheme-tail and hex, while 'g' is unreserved and scheme-tail only. Bytes at or above 0x80 get no
// flag, so they fail every class test.
constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= kUnreserved | kSchemeTail;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kUnreserved | kSchemeTail;
    for (int c = '0'; c <= '9'; ++c) t[c] |= kUnreserved | kSchemeTail | kHex;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHex;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHex;
    for (char c : std::string_view("-._~")) t[static_cast<unsigned char>(c)] |= kUnreserved;
    for (char c : std::string_view("!$&'()*+,;=")) t[static_cast<unsigned char>(c)] |= kSubDelim;
    for (char c : std::string_view(":/?#[]@")) t[static_cast<unsigned char>(c)] |= kGenDelim;
    for (char c : std::string_view("+-.")) t[static_cast<unsigned char>(c)] |= kSchemeTail;
    return t;
}
constexpr auto kClasses = makeClasses();

// Indexes by the unsigned byte, so a negative char from UTF-8 text reads the table's all-zero
// upper half instead of going out of range.
bool is(char c, std::uint8_t cls) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// -1 for any non-hex byte, which decodeEscapes takes as a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII only: bytes of UTF-8 text are left as they are, whatever the C locale is.
std::string lowercased(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Every byte of `text` is either a percent escape or in the class (or one of
// the extra characters); false on a malformed escape or a stray byte.
bool validComponent(std::string_view text, std::uint8_t cls, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two bytes after the "%". A text ending in "%4" (i + 2 == size) is
            // rejected, while "%41" passes.
            if (i + 2 >= text.size()) return false;
            if (!is(text[i + 1], kHex) || !is(text[i + 2], kHex)) return false;
            i += 2;
            continue;
        }
        if (is(c, cls)) continue;
        if (extra.find(c) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

// pchar = unreserved / pct-encoded / sub-delims / ":" / "@"
bool validPath(std::string_view p) { return validComponent(p, kUnreserved | kSubDelim, ":@/"); }
// Query and fragment also allow "?", so a second "?" after the first stays part of the query.
bool validQueryOrFragment(std::string_view q) { return validComponent(q, kUnreserved | kSubDelim, ":@/?"); }
bool validUserinfo(std::string_view u) { return validComponent(u, kUnreserved | kSubDelim, ":"); }
// A host name may hold escapes but no ":", "/" or "@", since those already split the authority.
bool validRegName(std::string_view h) { return validComponent(h, kUnreserved | kSubDelim, ""); }

// IP-literal = "[" ( IPv6address / IPv6addrz / IPvFuture ) "]" (RFC 3986, RFC 6874).
bool validIPLiteral(std::string_view h) {
    // The shortest literal is "[", one character and "]".
    if (h.size() < 3 || h.front() != '[' || h.back() != ']') return false;
    std::string_view inner = h.substr(1, h.size() - 2);
    // "[v1.x]" passes: hex digits "1", a ".", then at least one allowed character. "[v.x]" and
    // "[v1.]" both fail.
    if (inner[0] == 'v' || inner[0] == 'V') {
        // IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        std::size_t i = 1;
        while (i < inner.size() && is(inner[i], kHex)) ++i;
        if (i == 1 || i >= inner.size() || inner[i] != '.' || i + 1 >= inner.size()) return false;
        for (++i; i < inner.size(); ++i)
            if (!is(inner[i], kUnreserved | kSubDelim) && inner[i] != ':') return false;
        return true;
    }
    std::string address(inner);
    // The zone id follows an escaped "%25". For "fe80::1%25en0", "en0" is checked as the zone and
    // only "fe80::1" goes to inet_pton, which returns 1 only for a complete IPv6 address in text
    // form.
    if (auto zone = address.find("%25"); zone != std::string::npos) {
        // ZoneID = 1*( unreserved / pct-encoded )
        std::string_view id = std::string_view(address).substr(zone + 3);
        if (id.empty() || !validComponent(id, kUnreserved, "")) return false;
        address.resize(zone);
    }
    in6_addr out{};
    return inet_pton(AF_INET6, address.c_str(), &out) == 1;
}

// Two uppercase hex digits: a space (0x20) becomes "%20" and byte 0xE9 becomes "%E9".
void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += '%';
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint32_t cp;
        // The lead byte sets the length and its payload bits. A stray continuation byte (10xxxxxx)
        // or a lead of 0xF8 or above fails at once.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms fail: "\xC0\x80" decodes to 0 in two bytes, below the 0x80 that a
        // two-byte form needs.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        // Surrogates fail, and so does anything above U+10FFFF, such as every sequence led by
        // 0xF5..0xF7.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
    // Trace of "/a/b/../c": "/a" and then "/b" move to out, "/../" turns the input into "/c" and
    // cuts out back to "/a", and "/c" is appended, giving "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // "/./x" drops two bytes and leaves "/x", so the slash stays for the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            // A final "/.." leaves "/", so the result still ends in a slash. Both forms also drop
            // the last segment already written, back to its "/", or all of out when it has no "/".
            if (in.size() == 3)
                in = "/";
            else
                in.remove_prefix(3);
            auto slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Searching from 1 keeps a leading "/" with its segment, so each segment moves to out
            // together with the slash before it.
            std::size_t next = in.find('/', 1);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

// encodeWith adds the letters and digits itself, so these lists hold only the other ASCII
// characters each set keeps.
std::string_view allowedChars(CharacterSet set) {
    // Beside ASCII letters and digits; the tables of the platform's URL
    // character sets.
    switch (set) {
        case CharacterSet::Unreserved: return "-._~";
        case CharacterSet::URLQueryAllowed: return "!$&'()*+,-./:;=?@_~";
        case CharacterSet::URLPathAllowed: return "!$&'()*+,-./:=@_~";
        case CharacterSet::URLHostAllowed: return "!$&'()*+,-.:;=[]_~";
        case CharacterSet::URLFragmentAllowed: return "!$&'()*+,-./:;=?@_~";
        case CharacterSet::URLUserAllowed: return "!$&'()*+,-.;=_~";
    }
    return "";
}

// Every byte at or above 0x80 is escaped, whatever the list says, so UTF-8 text encodes byte by
// byte ("é" becomes "%C3%A9"). With alnum false, letters and digits are escaped too unless listed.
std::string encodeWith(std::string_view text, std::string_view extra, bool alnum) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        bool keep = u < 0x80 && ((alnum && (isAlpha(c) || (c >= '0' && c <= '9'))) ||
                                 extra.find(c) != std::string_view::npos);
        if (keep)
            out += c;
        else
            appendEscaped(out, u);
    }
    return out;
}

// Gives the decoded text only when the escapes are well formed and the result is valid UTF-8. The
// accessors fall back to the raw text otherwise.
std::optional<std::string> decodeOrNothing(std::string_view text) { return percentDecode(text); }

}  // namespace

// Keeps ASCII letters and digits plus the set's list, e.g. "a b" with Unreserved gives "a%20b".
std::string percentEncode(std::string_view text, CharacterSet allowed) {
    return encodeWith(text, allowedChars(allowed), true);
}

// Only the listed ASCII characters are kept here; letters and digits get no automatic pass.
std::string percentEncode(std::string_view text, std::string_view allowedAsciiChars) {
    return encodeWith(text, allowedAsciiChars, false);
}

namespace {

// The bytes the escapes stand for, whatever they are.
std::optional<std::string> decodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" with fewer than two bytes after it fails the whole decode instead of passing
        // through.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a "/".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

// Escapes that decode to invalid UTF-8, such as "%FF", give nullopt here, while fileSystemPath's
// call of decodeEscapes keeps the raw byte.
std::optional<std::string> percentDecode(std::string_view text) {
    auto out = decodeEscapes(text);
    if (!out || !isValidUTF8(*out)) return std::nullopt;
    return out;
}

// Splits in a fixed order: scheme, then the fragment at the first "#", then the query at the first
// "?" before it, then an authority after "//" up to the next "/", and what remains is the path. A
// forbidden character in any part rejects the whole text.
std::optional<URL> URL::parse(std::string_view text) {
    Parts p;
    std::string_view rest = text;

    // scheme ":" — only when the text before the first ":" is a scheme and
    // no "/", "?" or "#" comes first.
    if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0 && isAlpha(rest[0])) {
        std::string_view candidate = rest.substr(0, colon);
        bool scheme = candidate.find_first_of("/?#") == std::string_view::npos;
        for (char c : candidate) scheme = scheme && is(c, kSchemeTail);
        if (scheme) {
            p.scheme = std::string(candidate);
            rest.remove_prefix(colon + 1);
        }
    }

    // The fragment is cut first because it may hold a "?": "x?q#f?g" gives query "q" and fragment
    // "f?g".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        p.hasFragment = true;
        p.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
        if (!validQueryOrFragment(p.fragment)) return std::nullopt;
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        p.hasQuery = true;
        p.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
        if (!validQueryOrFragment(p.query)) return std::nullopt;
    }

    if (rest.starts_with("//")) {
        p.hasAuthority = true;
        rest.remove_prefix(2);
        std::size_t end = rest.find('/');
        if (end == std::string_view::npos) end = rest.size();
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);

        // The last "@" ends the user info, so in "a@b@host" the user info is "a@b", which
        // validUserinfo then rejects because "@" is not in its class.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            p.userinfo = std::string(authority.substr(0, at));
            if (!validUserinfo(p.userinfo)) return std::nullopt;
            authority.remove_prefix(at + 1);
        }
        std::string_view hostPort = authority;
        std::size_t hostEnd;
        if (hostPort.starts_with('[')) {
            auto close = hostPort.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            hostEnd = close + 1;
            if (!validIPLiteral(hostPort.substr(0, hostEnd))) return std::nullopt;
            // Only ":" and a port may follow the "]", so "[::1]x" is rejected.
            if (hostEnd < hostPort.size() && hostPort[hostEnd] != ':') return std::nullopt;
        } else {
            hostEnd = hostPort.find(':');
            if (hostEnd == std::string_view::npos) hostEnd = hostPort.size();
            if (!validRegName(hostPort.substr(0, hostEnd))) return std::nullopt;
        }
        p.host = std::string(hostPort.substr(0, hostEnd));
        if (hostEnd < hostPort.size()) {
            p.hasPort = true;
            p.port = std::string(hostPort.substr(hostEnd + 1));
            // A port has at most five digits and is at most 65535, so stoi cannot overflow.
            // "host:" leaves an empty port, which port() reports as none.
            if (p.port.size() > 5) return std::nullopt;
            for (char c : p.port)
                if (c < '0' || c > '9') return std::nullopt;
            if (!p.port.empty() && std::stoi(p.port) > 65535) return std::nullopt;
        }
    }

    p.path = std::string(rest);
    if (!validPath(p.path)) return std::nullopt;
    // A path without authority cannot begin with "//" (it would read back as
    // an authority).
    if (!p.hasAuthority && p.path.starts_with("//")) return std::nullopt;

    // text_ keeps the input exactly as given, scheme case included, while the accessors read
    // parts_.
    URL url;
    url.text_ = std::string(text);
    url.parts_ = std::move(p);
    return url;
}

// A relative path is joined to the current directory, and stays relative when that cannot be read.
URL URL::fileURL(std::string_view path) {
    std::filesystem::path fsPath(path);
    if (!fsPath.is_absolute()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) fsPath = cwd / fsPath;
    }
    Parts p;
    p.scheme = "file";
    p.hasAuthority = true;
    p.path = percentEncode(fsPath.string(), CharacterSet::URLPathAllowed);
    URL url;
    url.parts_ = std::move(p);
    url.text_ = compose(url.parts_);
    return url;
}

std::string URL::scheme() const { return lowercased(parts_.scheme); }

std::string URL::host() const {
    std::string_view h = parts_.host;
    if (h.starts_with('[') && h.ends_with(']')) {
        // Keep the zone's escape readable ("fe80::1%25en0" -> "fe80::1%en0").
        auto inner = lowercased(std::string(h.substr(1, h.size() - 2)));
        if (auto zone = inner.find("%25"); zone != std::string::npos) inner.erase(zone + 1, 2);
        return inner;
    }
    // A host name is decoded and then lowercased. When its escapes give no valid UTF-8, the
    // escaped text is lowercased as it stands.
    auto decoded = decodeOrNothing(h);
    return lowercased(decoded ? *decoded : std::string(h));
}

std::optional<int> URL::port() const {
    // Both a missing port and an empty one after ":" give nullopt, so stoi only ever gets one to
    // five digits that parse already checked.
    if (!parts_.hasPort || parts_.port.empty()) return std::nullopt;
    return std::stoi(parts_.port);
}

std::string URL::user() const {
    std::string_view u = parts_.userinfo;
    // Everything before the first ":" of the user info, or all of it when it has no ":".
    u = u.substr(0, u.find(':'));
    auto decoded = decodeOrNothing(u);
    return decoded ? *decoded : std::string(u);
}

std::string URL::password() const {
    std::string_view u = parts_.userinfo;
    auto colon = u.find(':');
    // No ":" means no password, and the result is empty, the same as an empty password written
    // after ":".
    if (colon == std::string_view::npos) return {};
    u.remove_prefix(colon + 1);
    auto decoded = decodeOrNothing(u);
    return decoded ? *decoded : std::string(u);
}

std::string URL::path() const {
    std::string_view raw = parts_.path;
    // As the platform's path: no trailing slash except for the root.
    if (raw.size() > 1 && raw.ends_with('/')) raw.remove_suffix(1);
    auto decoded = decodeOrNothing(raw);
    return decoded ? *decoded : std::string(raw);
}

std::string URL::fileSystemPath() const {
    std::string_view raw = parts_.path;
    if (raw.size() > 1 && raw.ends_with('/')) raw.remove_suffix(1);
    // Unlike path(), there is no UTF-8 check: escapes for bytes outside UTF-8 decode to those
    // bytes, and only a malformed escape leaves the raw text.
    auto decoded = decodeEscapes(raw);
    return decoded ? *decoded : std::string(raw);
}

std::string URL::percentEncodedPath() const { return parts_.path; }

std::optional<std::string> URL::query() const {
    if (!parts_.hasQuery) return std::nullopt;
    return parts_.query;
}

std::optional<std::string> URL::fragment() const {
    if (!parts_.hasFragment) return std::nullopt;
    return parts_.fragment;
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    // The root is its own last component.
    if (p == "/") return p;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // ".hidden" (dot at 0), "name." (dot last) and a name with no dot have no extension;
    // "song.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

// "a=1&b&=2" yields ("a", "1"), ("b", no value) and ("", "2"), each name and value decoded on its
// own, raw when decoding fails. An empty query gives no items, but "&" gives two items with empty
// names.
std::vector<QueryItem> URL::queryItems() const {
    std::vector<QueryItem> items;
    if (!parts_.hasQuery || parts_.query.empty()) return items;
    std::string_view q = parts_.query;
    while (true) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        QueryItem item;
        auto eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        auto decodedName = decodeOrNothing(name);
        item.name = decodedName ? *decodedName : std::string(name);
        if (eq != std::string_view::npos) {
            std::string_view value = pair.substr(eq + 1);
            auto decodedValue = decodeOrNothing(value);
            item.value = decodedValue ? *decodedValue : std::string(value);
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return items;
}

// A reference with a scheme or an authority replaces the base apart from dot removal. An empty
// reference path keeps the base path, and also the base query when the reference has none.
// Otherwise the path is absolute or merged with the base's directory, and the query comes from the
// reference.
std::optional<URL> URL::resolve(std::string_view reference) const {
    auto ref = parse(reference);
    if (!ref) return std::nullopt;
    const Parts& b = parts_;
    const Parts& r = ref->parts_;
    Parts t;
    if (!r.scheme.empty()) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t = r;
            t.path = removeDotSegments(r.path);
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.hasQuery = r.hasQuery ? true : b.hasQuery;
                t.query = r.hasQuery ? r.query : b.query;
            } else {
                if (r.path.starts_with('/')) {
                    t.path = removeDotSegments(r.path);
                } else {
                    // Merge (5.2.3).
                    std::string merged;
                    if (b.hasAuthority && b.path.empty()) {
                        merged = "/" + r.path;
                    } else {
                        // Base "/dir/file" with "x/../y" merges to "/dir/x/../y", which
                        // removeDotSegments turns into "/dir/y".
                        auto slash = b.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
            t.hasAuthority = b.hasAuthority;
            t.userinfo = b.userinfo;
            t.host = b.host;
            t.hasPort = b.hasPort;
            t.port = b.port;
        }
        t.scheme = b.scheme;
    }
    // The fragment always comes from the reference, even when it has none, so the base's fragment
    // never carries over.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    // A path with no authority may not start with "//"; keep it readable as
    // a path (RFC 3986 5.2.4 leaves this to the implementation).
    if (!t.hasAuthority && t.path.starts_with("//")) t.path = "/." + t.path;
    // Against a relative base the result stays relative; a first segment
    // with ":" would then read as a scheme ("a:b" from "./a:b").
    if (t.scheme.empty() && !t.hasAuthority && !t.path.starts_with('/')) {
        const auto colon = t.path.find(':');
        // "a:b" becomes "./a:b", while "x/a:b" is left alone because its "/" comes before the ":".
        if (colon != std::string::npos && colon < t.path.find('/')) t.path = "./" + t.path;
    }
    URL url;
    // The text is composed from the resolved parts, not copied from the reference.
    url.text_ = compose(t);
    url.parts_ = std::move(t);
    return url;
}

// The component is encoded with URLPathAllowed, which keeps "/", so "a/b" adds two segments.
// Exactly one "/" joins the parts: "/dir" + "x" and "/dir/" + "/x" both give "/dir/x".
URL URL::appendingPathComponent(std::string_view component) const {
    Parts p = parts_;
    std::string encoded = percentEncode(component, CharacterSet::URLPathAllowed);
    if (p.path.empty()) {
        p.path = p.hasAuthority ? "/" + encoded : encoded;
        if (p.hasAuthority && encoded.starts_with('/')) p.path = encoded;
    } else if (p.path.ends_with('/')) {
        p.path += encoded.starts_with('/') ? encoded.substr(1) : encoded;
    } else {
        p.path += encoded.starts_with('/') ? encoded : "/" + encoded;
    }
    URL url;
    url.text_ = compose(p);
    url.parts_ = std::move(p);
    return url;
}

URL URL::withQueryItems(const std::vector<QueryItem>& items) const {
    Parts p = parts_;
    // An empty list drops the query, its "?" included. A list whose only item has an empty name
    // and no value still writes "?".
    p.hasQuery = !items.empty();
    p.query = encodeQuery(items);
    URL url;
    url.text_ = compose(p);
    url.parts_ = std::move(p);
    return url;
}

// Writes each part with its delimiter. User info and its "@" appear only when the user info is
// non-empty, while ":" appears whenever hasPort is set, so "host:" reads back the same. "?" and
// "#" are written for a present but empty query or fragment.
std::string URL::compose(const Parts& p) {
    std::string out;
    if (!p.scheme.empty()) {
        out += p.scheme;
        out += ':';
    }
    if (p.hasAuthority) {
        out += "//";
        if (!p.userinfo.empty()) {
            out += p.userinfo;
            out += '@';
        }
        out += p.host;
        if (p.hasPort) {
            out += ':';
            out += p.port;
        }
    }
    out += p.path;
    if (p.hasQuery) {
        out += '?';
        out += p.query;
    }
    if (p.hasFragment) {
        out += '#';
        out += p.fragment;
    }
    return out;
}

// Names and values keep only letters, digits and "-._~", so "&", "=" and spaces inside them are
// escaped: ("a b", "x=y") becomes "a%20b=x%3Dy".
std::string encodeQuery(const std::vector<QueryItem>& items) {
    std::string out;
    for (const auto& item : items) {
        // Separated by position, not by what was written: an item with an
        // empty name and no value writes nothing but is still an item.
        if (&item != &items.front()) out += '&';
        out += percentEncode(item.name, CharacterSet::Unreserved);
        if (item.value) {
            out += '=';
            out += percentEncode(*item.value, CharacterSet::Unreserved);
        }
    }
    return out;
}

namespace {

// Schemes whose addresses always have a host, so that a URL reader takes
// "http:host" and "http:\\host" as "http://host".
bool isSpecialSchemeForUserInfo(std::string_view scheme) {
    // Compared without regard to case, so "HTTPS" matches.
    for (std::string_view special : {"http", "https", "ftp", "ws", "wss", "file"}) {
        if (scheme.size() != special.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(scheme[i])) == special[i];
        if (same) return true;
    }
    return false;
}

// Where the authority of an address written by hand begins.
std::size_t authorityStartForUserInfo(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
    std::size_t i = start;
    if (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                                   text[i] == '-' || text[i] == '.'))
            ++i;
    }
    // i > start requires at least one scheme character before the ":".
    const bool hasScheme = i > start && i < text.size() && text[i] == ':';
    const std::size_t afterScheme = hasScheme ? i + 1 : start;
    std::size_t afterSlashes = afterScheme;
    while (afterSlashes < text.size() && (text[afterSlashes] == '/' || text[afterSlashes] == '\\')) ++afterSlashes;
    if (afterSlashes > afterScheme) return afterSlashes;
    if (hasScheme && isSpecialSchemeForUserInfo(text.substr(start, i - start))) return afterScheme;
    // "user:secret@host": no slashes after what looks like a scheme, so it
    // is the user's name.
    return start;
}

}  // namespace

std::optional<AddressUserInfo> userInfoInAddress(std::string_view text) {
    constexpr auto npos = std::string_view::npos;
    const std::size_t begin = authorityStartForUserInfo(text);
    // Where a reader of the address (RFC 3986) ends the authority: at the
    // first "?" or "#", else at the first "/" (or "\\").
    const std::size_t query = std::min(text.size(), text.find_first_of("?#", begin));
    const std::size_t path = std::min(text.size(), text.find_first_of("/\\", begin));
    const std::size_t authorityEnd = std::min(query, path);
    const std::string_view authority = text.substr(begin, authorityEnd - begin);
    // A password typed with a "?" or "#" in it ends that authority inside
    // the password: its "@" comes later, before the path. Which "@" ends it
    // cannot be told from one that starts a query, so the last one before
    // the path does: a query's text is hidden rather than a password shown.
    const bool endedInsidePassword = authorityEnd == query && query < path;
    const std::size_t lastAtBeforePath = endedInsidePassword ? text.substr(0, path).rfind('@') : npos;
    if (const std::size_t at = authority.rfind('@'); at != npos) {
        const std::size_t colon = authority.substr(0, at).find(':');
        // An "@" with no ":" before it is a user name without a password, so the colon position is
        // npos.
        if (colon == npos) return AddressUserInfo{begin, npos, begin + at};
        return AddressUserInfo{begin, begin + colon, lastAtBeforePath != npos ? lastAtBeforePath : begin + at};
    }
    const std::size_t colon = authority.find(':');
    // The colons of a bracketed host are no password, and with no ":" at all there is no user
    // info.
    if (colon == npos || authority.find('[') != npos) return std::nullopt;
    const std::string_view afterColon = authority.substr(colon + 1);
    const bool port = !afterColon.empty() && std::all_of(afterColon.begin(), afterColon.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    if (port) {
        // "user:12?34@host": digits then a "?" may be a port or a password.
        if (lastAtBeforePath == npos) return std::nullopt;
        return AddressUserInfo{begin, begin + colon, lastAtBeforePath};
    }
    // A ":" that starts no port (nor a bracketed host) with an "@" after
    // the authority marks a password typed unencoded, holding a "/", a "?"
    // or a "#": it runs to the last "@", wherever that is.
    const std::size_t at = text.rfind('@');
    // The "@" must lie at or past the authority's end; an "@" inside the authority was handled
    // above.
    if (at == npos || at < authorityEnd) return std::nullopt;
    return AddressUserInfo{begin, begin + colon, at};
}

std::string addressWithoutPassword(std::string_view text) {
    const auto info = userInfoInAddress(text);
    if (!info || info->colon == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, info->colon)) + std::string(text.substr(info->at));
}

}  // namespace ns

/*
 * Reads and writes XML property lists. parseXML checks size and attribute counts, has libxml2
 * build a tree under a build bound, and Converter walks that tree into a Value. write renders a
 * Value as tab-indented XML, and toXML wraps it in the plist header. toXMLReadingBack parses that
 * output again, so writeFile only stores text the reader accepts. readFile and readHomeFile read
 * at most kMaxDocumentSize bytes and retry once with U+FFFE and U+FFFF replaced.
 */
#include <charconv>
#include <cmath>
#include <mutex>

#include "foundation/Archive.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/XMLAttributeBound.h"
#include "foundation/XMLBuildBound.h"
#include "foundation/XMLLibrary.h"

namespace ns::PropertyList {

namespace {

// 32 << 20 is 33,554,432 bytes (32 MiB). parseXML refuses longer text, and both file readers pass
// this as their read limit.
constexpr std::size_t kMaxDocumentSize = 32u << 20;
// Converter::value and write both refuse a value whose depth counter exceeds this. Parsing starts
// the top value at 1, writing at 0.
constexpr int kMaxDepth = 128;

// Only the four XML whitespace characters count, and an empty string is blank.
bool isBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// Strips those same four characters from both ends, so "  42\n" inside <integer> reads as 42. A
// <string> is never trimmed.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// libxml2 names are unsigned xmlChar strings, so they are viewed as chars to compare them with
// literals.
std::string_view nameOf(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Turns a libxml2 element tree into Values. The deepest failure calls fail first and its callers
// only pass nullopt up, so error names the innermost problem.
class Converter {
public:
    std::string error;

    // Dispatches on the element name. <true/> and <false/> ignore any content, and the scalar
    // types read their text only after text() has refused child elements.
    std::optional<Value> value(const xmlNode* n, int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        std::string_view name = nameOf(n);
        if (name == "dict") return dict(n, depth);
        if (name == "array") return array(n, depth);
        if (name == "true") return Value(true);
        if (name == "false") return Value(false);
        std::string t;
        if (!text(n, t)) return std::nullopt;
        if (name == "string") return Value(std::move(t));
        if (name == "integer") return integer(t);
        if (name == "real") return real(t);
        if (name == "date") {
            auto d = Codec::parseISO8601UTC(trim(t));
            if (!d) return fail("bad date");
            return Value(*d);
        }
        if (name == "data") {
            auto d = Codec::base64Decode(t);
            if (!d) return fail("bad base64 data");
            return Value(std::move(*d));
        }
        return fail("unknown element <" + std::string(name) + ">");
    }

    // Element children, skipping comments, processing instructions and blank
    // text; false for stray text or an unexpanded entity.
    bool elements(const xmlNode* parent, std::vector<const xmlNode*>& out) {
        for (const xmlNode* c = parent->children; c; c = c->next) {
            switch (c->type) {
                case XML_ELEMENT_NODE: out.push_back(c); break;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (c->content && !isBlank(reinterpret_cast<const char*>(c->content)))
                        return fail("unexpected text"), false;
                    break;
                case XML_COMMENT_NODE:
                case XML_PI_NODE: break;
                default: return fail("unexpected node"), false;
            }
        }
        return true;
    }

private:
    // Keeps the first message only and returns nullopt, so optional-returning members can write
    // return fail(...). Bool members pair it with the comma operator.
    std::nullopt_t fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return std::nullopt;
    }

    // Appends every text and CDATA child to out, so a<!--c-->b reads as "ab". Any child element or
    // other node ends the read with false.
    bool text(const xmlNode* n, std::string& out) {
        for (const xmlNode* c = n->children; c; c = c->next) {
            switch (c->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (c->content) out += reinterpret_cast<const char*>(c->content);
                    break;
                case XML_COMMENT_NODE:
                case XML_PI_NODE: break;
                default: fail("unexpected content in <" + std::string(nameOf(n)) + ">"); return false;
            }
        }
        return true;
    }

    // Keys and values alternate, and an odd count is refused before any entry converts. With two
    // <key>a</key> entries holding 1 and then 2, insert_or_assign leaves a = 2.
    std::optional<Value> dict(const xmlNode* n, int depth) {
        std::vector<const xmlNode*> kids;
        if (!elements(n, kids)) return std::nullopt;
        if (kids.size() % 2) return fail("dictionary key without value");
        Dictionary d;
        for (std::size_t i = 0; i < kids.size(); i += 2) {
            if (nameOf(kids[i]) != "key") return fail("dictionary entry without key");
            std::string key;
            if (!text(kids[i], key)) return std::nullopt;
            auto v = value(kids[i + 1], depth + 1);
            if (!v) return std::nullopt;
            d.insert_or_assign(std::move(key), std::move(*v));
        }
        return Value(std::move(d));
    }

    // One failing element discards the whole array.
    std::optional<Value> array(const xmlNode* n, int depth) {
        std::vector<const xmlNode*> kids;
        if (!elements(n, kids)) return std::nullopt;
        Array a;
        a.reserve(kids.size());
        for (const xmlNode* k : kids) {
            auto v = value(k, depth + 1);
            if (!v) return std::nullopt;
            a.push_back(std::move(*v));
        }
        return Value(std::move(a));
    }

    // The sign is stripped first because from_chars for an unsigned type takes no sign. "0x" needs
    // at least one digit after it; a bare "0x" stays base 10 and fails at the x as a bad integer.
    std::optional<Value> integer(std::string_view t) {
        t = trim(t);
        bool negative = false;
        std::string_view digits = t;
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        std::uint64_t u = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
        // Empty digits or trailing text is a bad integer. The exception is a digit run too large
        // for 64 bits, which reports out of range.
        if (digits.empty() || r.ptr != digits.data() + digits.size()) {
            if (r.ec == std::errc::result_out_of_range) return fail("integer out of range");
            return fail("bad integer");
        }
        if (r.ec != std::errc()) return fail("integer out of range");
        if (negative) {
            // The magnitude may reach 2^63. For "-9223372036854775808", u = 2^63, 0 - u wraps to
            // 2^63 in unsigned arithmetic, and the cast gives INT64_MIN.
            if (u > static_cast<std::uint64_t>(INT64_MAX) + 1) return fail("integer out of range");
            return Value(static_cast<std::int64_t>(0 - u));
        }
        // Positive values from 2^63 to 2^64-1 fit no int64, so they become a double, which keeps
        // only 53 bits of precision.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
        return Value(static_cast<std::int64_t>(u));
    }

    // The sign is handled here because from_chars refuses a leading '+'. This lets "+infinity", as
    // realText writes it, read back. Negating after parsing makes "-0" give -0.0.
    std::optional<Value> real(std::string_view t) {
        t = trim(t);
        bool negative = false;
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
            negative = t.front() == '-';
            t.remove_prefix(1);
        }
        if (t == "infinity" || t == "inf") return Value(negative ? -HUGE_VAL : HUGE_VAL);
        double d = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
        if (t.empty() || r.ptr != t.data() + t.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            return fail("bad real");
        return Value(negative ? -d : d);
    }
};

// One tab per nesting level.
void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// The UTF-8 encoding of U+FFFD.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// U+FFFE and U+FFFF, the two characters of valid UTF-8 above U+001F that
// XML 1.0 refuses (surrogates are no valid UTF-8): each becomes U+FFFD.
// Gives how many were replaced.
std::size_t replaceRefusedNoncharacters(std::string& s) {
    std::size_t replaced = 0;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF, so only the third byte changes, to BD.
    // Searching again from at + 1 also finds overlapping starts.
    for (std::size_t at = s.find("\xEF\xBF"); at != std::string::npos && at + 2 < s.size();
         at = s.find("\xEF\xBF", at + 1)) {
        if (s[at + 2] != '\xBE' && s[at + 2] != '\xBF') continue;
        s[at + 2] = '\xBD';
        ++replaced;
    }
    return replaced;
}

// Text content that reads back the same: markup characters escaped, a
// carriage return kept as a reference (parsers fold it into a line feed),
// characters XML cannot carry and malformed UTF-8 replaced by U+FFFD, as
// other writers of the format replace them, so that every reader takes the
// file.
void appendEscaped(std::string& out, std::string_view raw) {
    // Malformed UTF-8 is sanitized before anything else, so the byte-level passes below only see
    // valid UTF-8.
    std::string s = Codec::isValidUTF8(raw) ? std::string(raw) : Codec::sanitizeUTF8(raw);
    replaceRefusedNoncharacters(s);
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default:
                // The unsigned copy keeps bytes 0x80 and above, which are negative as a signed
                // char, out of the control test. A byte such as 0x01 is written as EF BF BD.
                if (u < 0x20 && c != '\t' && c != '\n')
                    out += kReplacementCharacter;
                else
                    out += c;
        }
    }
}

// NaN and the infinities are written as words. Plain to_chars gives the shortest text that reads
// back to the same double, so 0.1 becomes "0.1".
std::string realText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-infinity" : "+infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Appends indented XML to out and stops at the first value that cannot be written, setting error.
// Callers then discard the partial out.
bool write(const Value& v, std::string& out, int depth, std::string& error) {
    if (depth > kMaxDepth) return error = "nesting too deep", false;
    switch (v.type()) {
        case Value::Type::Null: return error = "null cannot be written in a property list", false;
        case Value::Type::Object:
            return error = "object " + v.getObject()->className() + " cannot be written in a property list", false;
        case Value::Type::Bool:
            indent(out, depth);
            out += *v.getBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case Value::Type::Integer:
            indent(out, depth);
            out += "<integer>" + std::to_string(*v.getInt()) + "</integer>\n";
            return true;
        case Value::Type::Double:
            indent(out, depth);
            out += "<real>" + realText(*v.getDouble()) + "</real>\n";
            return true;
        case Value::Type::String:
            indent(out, depth);
            out += "<string>";
            appendEscaped(out, *v.getString());
            out += "</string>\n";
            return true;
        case Value::Type::Date: {
            // The format's dates are whole seconds: readers of the format
            // refuse a fraction. Cut down, never up, so a date stays in its
            // second, and so in its minute and its day.
            const double seconds = v.getDate()->timeIntervalSince1970();
            indent(out, depth);
            // The floor keeps a date inside its second: 12.7 becomes 12, and -0.3 becomes -1.
            // Non-finite values reach the formatter unchanged.
            out += "<date>" + Codec::formatISO8601UTC(Date(std::isfinite(seconds) ? std::floor(seconds) : seconds)) +
                   "</date>\n";
            return true;
        }
        case Value::Type::Data:
            indent(out, depth);
            out += "<data>" + Codec::base64Encode(*v.getData()) + "</data>\n";
            return true;
        case Value::Type::Array: {
            const Array& a = *v.getArray();
            indent(out, depth);
            // An empty array is self-closing. An empty dictionary is still written as an open and
            // close pair.
            if (a.empty()) return out += "<array/>\n", true;
            out += "<array>\n";
            for (const auto& e : a)
                if (!write(e, out, depth + 1, error)) return false;
            indent(out, depth);
            out += "</array>\n";
            return true;
        }
        case Value::Type::Dictionary: {
            indent(out, depth);
            out += "<dict>\n";
            for (const auto& [k, e] : *v.getDictionary()) {
                if (e.isNull()) continue;  // an absent key reads the same as null
                indent(out, depth + 1);
                out += "<key>";
                appendEscaped(out, k);
                out += "</key>\n";
                if (!write(e, out, depth + 1, error)) return false;
            }
            indent(out, depth);
            out += "</dict>\n";
            return true;
        }
    }
    // Reached only for a type value outside the enumeration.
    return error = "unknown value", false;
}

}  // namespace

// The cheap checks run before libxml2 is loaded or a context made. Any failure stores its message
// in *error when error is non-null.
std::optional<Value> parseXML(std::string_view xml, std::string* error) {
    auto failWith = [&](std::string message) -> std::optional<Value> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    if (xml.size() > kMaxDocumentSize) return failWith("property list is too large");
    if (xml.empty()) return failWith("empty property list");
    // What libxml2 would check in n * n steps for an element of n attributes
    // is counted first.
    if (std::string why = markupOverAttributeBound(xml, MarkupSyntax::XML); !why.empty())
        return failWith("property list refused: " + why);
    std::string unavailable;
    const XMLFunctions* xml2 = xmlFunctions(&unavailable);
    if (!xml2) return failWith("XML cannot be read: " + unavailable);
    quietXMLReportsOnThisThread();
    // From here the context must be freed on every return path.
    xmlParserCtxtPtr ctxt = xml2->newParserCtxt();
    if (!ctxt) return failWith("out of memory");
    // No network, no external DTD or entity loading, no entity substitution.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc = nullptr;
    std::string refusal;
    {
        // What the parser builds is counted as it builds it; a property list
        // declares no entities and no defaults.
        XMLBuildBound bound(ctxt, xml.size(), XMLBuildBound::Subset::RefuseDeclarations);
        // The bound's scope ends before its refusal is read. A refusal wins even when a document
        // was built, and that document is freed.
        doc = xml2->ctxtReadMemory(ctxt, xml.data(), static_cast<int>(xml.size()), "plist.xml", nullptr, options);
        refusal = bound.refusal();
    }
    if (!refusal.empty()) {
        if (doc) xml2->freeDoc(doc);
        xml2->freeParserCtxt(ctxt);
        return failWith("property list refused: " + refusal);
    }
    if (!doc) {
        std::string message = "malformed XML";
        // libxml2 messages end in line feeds, which are stripped from the copied text.
        if (const xmlError* e = xml2->ctxtGetLastError(ctxt); e && e->message) {
            message += ": ";
            message += e->message;
            while (!message.empty() && message.back() == '\n') message.pop_back();
        }
        xml2->freeParserCtxt(ctxt);
        return failWith(message);
    }
    Converter conv;
    std::optional<Value> result;
    const xmlNode* root = xml2->docGetRootElement(doc);
    if (!root) {
        conv.error = "no root element";
    } else if (nameOf(root) == "plist") {
        std::vector<const xmlNode*> kids;
        if (conv.elements(root, kids)) {
            if (kids.size() == 1)
                result = conv.value(kids[0], 1);
            else if (kids.empty())
                result = Value(Dictionary{});  // an empty <plist/> reads as an empty dictionary
            else
                conv.error = "more than one root value";
        }
    } else {
        result = conv.value(root, 1);
    }
    xml2->freeDoc(doc);
    xml2->freeParserCtxt(ctxt);
    // A failure that recorded no message gets the generic one.
    if (!result) return failWith(conv.error.empty() ? "malformed property list" : conv.error);
    return result;
}

// Returns an empty string on failure after logging why. toXMLReadingBack relies on that emptiness
// as its signal.
std::string toXML(const Value& v) {
    std::string body, error;
    if (!write(v, body, 0, error)) {
        Log::error("PropertyList", "cannot write property list: " + error);
        return {};
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "</plist>\n";
}

// Renders into a scratch string only to run write's checks. It never parses the result back.
bool isValid(const Value& v) {
    std::string body, error;
    return write(v, body, 0, error);
}

// Parses its own output, so a document that parseXML would refuse is reported here and not stored.
std::optional<std::string> toXMLReadingBack(const Value& v, std::string* error) {
    std::string xml = toXML(v);
    if (xml.empty()) {
        if (error) *error = "the value cannot be written in a property list";
        return std::nullopt;
    }
    std::string refused;
    if (!parseXML(xml, &refused)) {
        if (error) *error = "the property list written would not read back (" + refused + ")";
        return std::nullopt;
    }
    return xml;
}

namespace {

// A missing bytes value means the read gave nothing, and nullopt returns without a log here.
// *repaired is cleared first so every path leaves it set.
std::optional<Value> readDocument(const std::filesystem::path& path, std::optional<std::string> bytes, bool* repaired) {
    if (repaired) *repaired = false;
    if (!bytes) return std::nullopt;
    std::string error;
    auto v = parseXML(*bytes, &error);
    // Older versions wrote U+FFFE and U+FFFF as they came (a genre's name
    // from the service), which every reader refuses, and kept that file as
    // the copy too: such a file reads with them replaced, as it is now
    // written.
    if (!v && replaceRefusedNoncharacters(*bytes) > 0) {
        // The retry passes no error pointer, so a second failure logs the first parse's message.
        if ((v = parseXML(*bytes))) {
            Log::warning("PropertyList", "read " + path.filename().string() +
                                             " with the characters XML refuses replaced by U+FFFD");
            if (repaired) *repaired = true;
            return v;
        }
    }
    if (!v) Log::warning("PropertyList", "ignoring " + path.filename().string() + ": " + error);
    return v;
}

}  // namespace

std::optional<Value> readFile(const std::filesystem::path& path, bool* repaired) {
    // Both readers cap the read at the same size that parseXML accepts.
    return readDocument(path, ns::readFile(path, kMaxDocumentSize), repaired);
}

std::optional<Value> readHomeFile(const std::filesystem::path& path, bool* repaired, FileRead* outcome) {
    return readDocument(path, ns::readHomeFile(path, kMaxDocumentSize, outcome), repaired);
}

// Mode 0600 gives read and write to the owner only.
bool writeFile(const std::filesystem::path& path, const Value& v) { return writeFile(path, v, 0600); }

bool writeFile(const std::filesystem::path& path, const Value& v, unsigned mode,
               const std::filesystem::path& previous) {
    std::string error;
    // When writing or reading back fails, nothing is written and any existing file stays as it
    // was.
    auto xml = toXMLReadingBack(v, &error);
    if (!xml) {
        Log::error("PropertyList", "not writing " + path.filename().string() + ": " + error);
        return false;
    }
    return writeFileAtomically(path, *xml, mode, previous);
}

}  // namespace ns::PropertyList

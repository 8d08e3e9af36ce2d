/*
 * Reads a written message back into headers and decoded parts without using the writer's code.
 * splitHead unfolds and splits a header block, and decodeWords turns encoded words back into text.
 * parseMail walks multipart boundaries and runs each part through splitHead and decodeBase64.
 * Finish is a delegate that appends every reported result, so a test can compare the whole
 * sequence at once.
 */
#pragma once

// A reader for what the composer writes, and a recorder of the answers it
// gives its delegate (tests of the engine and of its screen).

#include <cctype>
#include <optional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Codec.h"
#include "foundation/Error.h"
#include "mail/MailComposeViewController.h"

namespace mailtest {

// The results the composer reported, in order.
class Finish : public mail::MailComposeViewControllerDelegate {
public:
    std::vector<mail::MailComposeResult> results;
    void mailComposeControllerDidFinish(mail::MailComposeViewController&, mail::MailComposeResult r,
                                        const std::optional<ns::Error>&) override {
        results.push_back(r);
    }
};

// Written from RFC 5322 / 2045 / 2047 rather than from the writer.
struct ParsedMail {
    std::multimap<std::string, std::string> headers;
    std::vector<std::pair<std::string, std::string>> parts;  // content type, decoded body

    // Returns a value stored under exactly this name, or an empty string when the header is
    // absent, so tests can compare without checking presence first.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// Whitespace is stripped first because encoded bodies arrive split into lines. A decode failure
// yields a marker string, so the test's comparison fails visibly.
inline std::string decodeBase64(std::string text) {
    std::string clean;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
    auto d = ns::Codec::base64Decode(clean);
    return d ? std::string(d->begin(), d->end()) : "<bad base64>";
}

// Only the UTF-8, B-encoded form is recognised, with its markers matched case-insensitively; other
// text passes through unchanged. For "=?UTF-8?B?QQ==?= =?UTF-8?B?Qg==?=" the space between the two
// words is dropped and the result is "AB".
inline std::string decodeWords(const std::string& value) {
    static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)", std::regex::icase);
    std::string out, rest = value;
    std::smatch m;
    bool encoded = false;
    while (std::regex_search(rest, m, word)) {
        std::string between = m.prefix().str();
        // Whitespace between two encoded words is not part of the text.
        if (!(encoded && between.find_first_not_of(" \t") == std::string::npos)) out += between;
        out += decodeBase64(m[1].str());
        rest = m.suffix().str();
        encoded = true;
    }
    return out + rest;
}

inline std::pair<std::multimap<std::string, std::string>, std::string> splitHead(const std::string& text) {
    auto end = text.find("\r\n\r\n");
    // Without a blank line the whole text is header and the body is empty.
    std::string head = text.substr(0, end), body = end == std::string::npos ? "" : text.substr(end + 4);
    // Unfolding: a line break followed by a space or tab becomes a single space, so a folded
    // header is read as one line.
    head = std::regex_replace(head, std::regex("\r\n[ \t]"), " ");
    std::multimap<std::string, std::string> headers;
    std::size_t pos = 0;
    while (pos < head.size()) {
        auto eol = head.find("\r\n", pos);
        std::string line = head.substr(pos, eol - pos);
        pos = eol == std::string::npos ? head.size() : eol + 2;
        auto colon = line.find(':');
        // Lines without a colon are skipped rather than stored.
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // If the value is all spaces, find_first_not_of gives npos and erase clears it.
        value.erase(0, value.find_first_not_of(' '));
        headers.emplace(line.substr(0, colon), decodeWords(value));
    }
    return {headers, body};
}

inline ParsedMail parseMail(const std::string& text) {
    ParsedMail mail;
    auto [headers, body] = splitHead(text);
    mail.headers = headers;
    std::string type = mail.header("Content-Type");
    std::smatch m;
    // Only a quoted boundary parameter is recognised. Otherwise the whole body is read as one
    // base64 part under the top-level Content-Type.
    if (std::regex_search(type, m, std::regex("boundary=\"([^\"]+)\""))) {
        std::string sep = "--" + m[1].str();
        std::size_t at = body.find(sep);
        while (at != std::string::npos) {
            std::size_t start = at + sep.size();
            // A delimiter followed by "--" closes the multipart body and ends the walk.
            if (body.compare(start, 2, "--") == 0) break;
            std::size_t next = body.find(sep, start);
            // Adding 2 to start skips the line break after the delimiter. The part runs to where
            // the next delimiter begins, and its trailing line break is whitespace that
            // decodeBase64 drops.
            auto [ph, pb] = splitHead(body.substr(start + 2, next - start - 2));
            mail.parts.emplace_back(ph.find("Content-Type")->second, decodeBase64(pb));
            at = next;
        }
    } else {
        mail.parts.emplace_back(type, decodeBase64(body));
    }
    return mail;
}

// Splits on each comma plus any whitespace after it and drops empty pieces, so "a, b,,c" gives a,
// b and c.
inline std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::regex sep(",\\s*");
    for (std::sregex_token_iterator it(s.begin(), s.end(), sep, -1), end; it != end; ++it)
        if (!it->str().empty()) out.push_back(*it);
    return out;
}

}  // namespace mailtest

/*
 * Turns a composer's fields into an RFC 5322 message and writes it as a file in the outbox instead
 * of transmitting it. send() checks the recipients, takes the sender from the environment or user
 * defaults, and passes a copy of the message to formatMessage. formatMessage folds header text
 * through headerText and encodes every body part as base64 lines. A composer ends once, through
 * finish(), which marks it finished before telling the delegate. The can-send override is
 * process-wide state behind its own mutex.
 */
#include "mail/MailComposeViewController.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "foundation/Calendar.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

namespace mail {
namespace {

std::mutex gMutex;
// Set by setCanSendMailForTesting. When it holds a value, it decides canSendMail ahead of the
// environment and the defaults; nullopt hands the decision back to them.
std::optional<bool> gCanSendOverride;

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool hasControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// An address as the fields take it: printable, one line, with an "@",
// without the characters that separate or group addresses.
bool isAcceptableAddress(std::string_view a) {
    if (a.empty() || hasControl(a) || !ns::Codec::isValidUTF8(a)) return false;
    if (a.find_first_of(",;<>\"()\\[] ") != std::string_view::npos) return false;
    // Exactly one "@", neither first nor last: "a@b" passes, while "@b", "a@" and "a@b@c" fail.
    auto at = a.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < a.size() && a.find('@', at + 1) == std::string_view::npos;
}

// Wraps the base64 text at 76 characters and ends each line with CRLF. For example, 100 bytes give
// 136 characters, so lines of 76 and 60; empty data gives an empty string.
std::string base64Lines(const ns::Data& data) {
    std::string b = ns::Codec::base64Encode(data);
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
    return out;
}

ns::Data bytes(std::string_view s) { return ns::Data(s.begin(), s.end()); }

// RFC 2047 encoded words, each short enough for a folded line.
std::string encodedWords(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // 45 bytes encode to 60 base64 characters. With the 12 characters of "=?UTF-8?B?" and
        // "?=", each word is 72 characters.
        std::size_t n = std::min<std::size_t>(45, text.size() - i);
        // Do not split a UTF-8 sequence.
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) --n;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + ns::Codec::base64Encode(bytes(text.substr(i, n))) + "?=";
        i += n;
    }
    return out;
}

std::string headerText(std::string text) {
    // Line breaks and tabs become spaces so a subject cannot end its header line and start
    // another.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    text = ns::Codec::sanitizeUTF8(text);
    // Plain ASCII goes out as it is; anything else becomes one or more base64 encoded words.
    return isAscii(text) ? text : encodedWords(text);
}

std::string rfc5322Date(ns::Date date) {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    ns::DateComponents c = ns::Calendar::components(date);
    // The offset is kept in minutes: -19800 seconds becomes -330, written "-0530" once the sign is
    // taken and the value made positive.
    long offset = ns::Calendar::timeZoneOffsetSeconds(date) / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char buf[64];
    // The indexes take weekday 1 as Sunday and month 1 as January. Weekday 1 gives (1+6)%7 = 0,
    // "Sun"; month 1 gives (1+11)%12 = 0, "Jan".
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[(c.weekday + 6) % 7], c.day,
                  kMonths[(c.month + 11) % 12], c.year, c.hour, c.minute, c.second, sign, offset / 60, offset % 60);
    return buf;
}

std::string randomToken() {
    std::random_device rd;
    char buf[33];
    for (int i = 0; i < 4; ++i) std::snprintf(buf + i * 8, 9, "%08x", rd());
    return buf;
}

std::string quotedParameter(std::string v) {
    std::string out;
    for (char c : headerText(std::move(v)))
        if (c != '"' && c != '\\') out += c;
    return out;
}

// A source whose value is not an acceptable address is skipped without a report, and the next
// source is tried.
std::string senderAddress() {
    if (const char* env = std::getenv("VANTUO_MAIL_FROM"); env && isAcceptableAddress(env)) return env;
    if (auto s = ns::UserDefaults::standard().stringForKey(kMailFromPreferenceKey); s && isAcceptableAddress(*s))
        return *s;
    return "listener@localhost";
}

}  // namespace

std::string formatMessage(const MailMessage& m, ns::Date date, const std::string& messageId) {
    std::string out;
    auto list = [](const std::vector<std::string>& a) {
        std::string s;
        for (const auto& x : a) s += (s.empty() ? "" : ", ") + x;
        return s;
    };
    out += "From: " + m.from + "\r\n";
    if (!m.to.empty()) out += "To: " + list(m.to) + "\r\n";
    if (!m.cc.empty()) out += "Cc: " + list(m.cc) + "\r\n";
    if (!m.bcc.empty()) out += "Bcc: " + list(m.bcc) + "\r\n";
    out += "Subject: " + headerText(m.subject) + "\r\n";
    out += "Date: " + rfc5322Date(date) + "\r\n";
    out += "Message-ID: <" + messageId + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    const std::string bodyType = std::string(m.bodyIsHTML ? "text/html" : "text/plain") + "; charset=utf-8";
    const std::string body = base64Lines(bytes(ns::Codec::sanitizeUTF8(m.body)));
    if (m.attachments.empty()) {
        out += "Content-Type: " + bodyType + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body;
        return out;
    }
    // A fresh random boundary for each message. Base64 lines never contain "-", so no line inside
    // a part can begin with the "--" that marks a boundary.
    const std::string boundary = "=_vantuo_" + randomToken();
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\nContent-Type: " + bodyType + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body;
    for (const auto& a : m.attachments) {
        // An empty type, or one with control bytes, falls back to application/octet-stream.
        std::string type = a.mimeType.empty() || hasControl(a.mimeType) ? "application/octet-stream" : a.mimeType;
        out += "--" + boundary + "\r\nContent-Type: " + quotedParameter(type) + "\r\n";
        out += "Content-Disposition: attachment; filename=\"" + quotedParameter(a.fileName) + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(a.data);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

bool MailComposeViewController::canSendMail() {
    {
        std::lock_guard lock(gMutex);
        if (gCanSendOverride) return *gCanSendOverride;
    }
    // An empty variable counts as unset. "0", "no" and "false" mean no; any other text means yes.
    if (const char* env = std::getenv("VANTUO_CAN_SEND_MAIL"); env && *env)
        return !(std::strcmp(env, "0") == 0 || std::strcmp(env, "no") == 0 || std::strcmp(env, "false") == 0);
    if (auto v = ns::UserDefaults::standard().objectForKey(kCanSendMailPreferenceKey)) return v->asBool(true);
    return true;
}

void MailComposeViewController::setCanSendMailForTesting(std::optional<bool> can) {
    std::lock_guard lock(gMutex);
    gCanSendOverride = can;
}

std::filesystem::path MailComposeViewController::outboxFolder() { return ns::Paths::home() / "Outbox"; }

std::shared_ptr<MailComposeViewController> MailComposeViewController::create() {
    return std::make_shared<MailComposeViewController>();
}

void MailComposeViewController::addAttachmentData(ns::Data data, std::string mimeType, std::string fileName) {
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

std::optional<std::filesystem::path> MailComposeViewController::send() {
    if (finished_) return std::nullopt;
    auto failed = [&](const char* why) -> std::optional<std::filesystem::path> {
        finish(MailComposeResult::Failed, ns::Error(kMailComposeErrorDomain, kMailComposeErrorSendFailed, why));
        return std::nullopt;
    };
    if (!canSendMail()) return failed("This device cannot send mail");
    for (const auto* list : {&message_.to, &message_.cc, &message_.bcc})
        for (const auto& a : *list)
            if (!isAcceptableAddress(a)) return failed("A recipient is not a mail address");
    if (message_.to.empty() && message_.cc.empty() && message_.bcc.empty()) return failed("The mail has no recipient");

    // The sender goes into a copy, so message() keeps only the fields the screens set.
    MailMessage m = message_;
    m.from = senderAddress();
    const ns::Date now = ns::Date::now();
    // One token serves both the Message-ID and the file name, whose first 12 characters tie the
    // two together.
    const std::string token = randomToken();
    std::string text = formatMessage(m, now, token + "@vantuo.invalid");

    std::error_code ec;
    const auto folder = outboxFolder();
    std::filesystem::create_directories(folder, ec);
    // chmod runs even when the folder already existed, so an outbox made earlier is narrowed to
    // 0700 as well.
    if (ec || ::chmod(folder.c_str(), 0700) != 0) return failed("The outbox cannot be made");
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.0f", now.timeIntervalSince1970());
    auto file = folder / (std::string(stamp) + "-" + token.substr(0, 12) + ".eml");
    if (!ns::writeFileAtomically(file, text, 0600)) return failed("The mail cannot be written");
    ns::Log::info("mail", "mail written to the outbox");
    finish(MailComposeResult::Sent, std::nullopt);
    return file;
}

void MailComposeViewController::cancel() {
    if (finished_) return;
    finish(MailComposeResult::Cancelled, std::nullopt);
}

// finished_ is set before the delegate runs, so a send() or cancel() made from inside the callback
// does nothing.
void MailComposeViewController::finish(MailComposeResult result, std::optional<ns::Error> error) {
    finished_ = true;
    if (auto d = delegate_.lock()) d->mailComposeControllerDidFinish(*this, result, error);
}

}  // namespace mail

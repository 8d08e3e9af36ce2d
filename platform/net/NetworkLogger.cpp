/*
 * Removes secrets from addresses, header fields, bodies and free text, and logs each URL session
 * task when it resumes and when it completes. The redaction is layered: redactEmails replaces
 * addresses, redactPairs handles query and form pairs, redactText finds sensitive "name=value" and
 * "name: value" pairs, and redactJSON walks parsed JSON. redactURL, redactHeaders and redactBody
 * choose among these by part or by content type. taskDidResume stores a monotonic start time per
 * task id, and taskDidComplete takes it out to print the elapsed seconds. mutex_ guards the level,
 * tokens, start times and withheld endings; level() takes mutex_ itself, so callers read the level
 * before locking.
 */
#include "net/NetworkLogger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/Clock.h"
#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "foundation/URL.h"
#include "foundation/TerminalText.h"
#include "net/CancelReason.h"
#include "net/URLSession.h"

namespace net {

namespace {

constexpr const char* kCategory = "http";

// Drops '-', '_', ' ' and '.' and lowercases the rest, so "X-Api-Key" becomes "xapikey" and
// "Set-Cookie" becomes "setcookie".
std::string normalized(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '.') continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool isEmailLocalChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

bool isEmailDomainChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

// Replaces every e-mail address ("a@b.cc", also with the "@" written as
// "%40") by the redaction mark.
std::string redactEmails(std::string_view text) {
    // copied marks how much of text has already gone to out; the gap up to a match is appended
    // before the mark.
    std::string out;
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t atLength = 0;
        if (text[i] == '@') atLength = 1;
        else if (text.compare(i, 3, "%40") == 0) atLength = 3;
        if (!atLength) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (start > copied && isEmailLocalChar(text[start - 1])) --start;
        std::size_t end = i + atLength;
        while (end < text.size() && isEmailDomainChar(text[end])) ++end;
        // Domain: at least one dot with two or more letters after the last.
        std::string_view domain = text.substr(i + atLength, end - i - atLength);
        while (!domain.empty() && (domain.back() == '.' || domain.back() == '-')) {
            domain.remove_suffix(1);
            --end;
        }
        const auto dot = domain.rfind('.');
        const bool isEmail = start < i && dot != std::string_view::npos && dot > 0 && domain.size() - dot - 1 >= 2 &&
                             std::all_of(domain.begin() + dot + 1, domain.end(),
                                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        if (!isEmail) {
            // Not an address: scanning resumes after the "@" or "%40", so a later one can still
            // match.
            i += atLength;
            continue;
        }
        out.append(text.substr(copied, start - copied));
        out += NetworkLogger::kRedacted;
        copied = end;
        i = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Any change made by redactEmails means the text held an address.
bool containsEmail(std::string_view text) { return redactEmails(text) != text; }

// "a=1&password=x" with sensitive values (and values holding an e-mail
// address) replaced.
std::string redactPairs(std::string_view query) {
    std::string out;
    std::size_t start = 0;
    // The test is <=, so a trailing '&' yields one final empty pair, and "a=1&" comes back as
    // "a=1&".
    while (start <= query.size()) {
        auto amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view pair = query.substr(start, amp - start);
        const auto eq = pair.find('=');
        const std::string_view rawName = pair.substr(0, eq);
        // The name is checked after percent decoding, so "api%5Fkey" still counts as "apikey". An
        // undecodable name is checked raw.
        const std::string name = ns::percentDecode(rawName).value_or(std::string(rawName));
        // Every pair after the first gets a '&', including empty ones, so the pair layout is kept.
        if (!out.empty() || start > 0) out += '&';
        if (eq == std::string_view::npos) {
            // A bare name with no '=' is replaced whole when sensitive; otherwise only the
            // addresses in it are.
            out += NetworkLogger::isSensitiveName(name) ? std::string(NetworkLogger::kRedacted) : redactEmails(pair);
        } else {
            const std::string_view rawValue = pair.substr(eq + 1);
            std::string value = ns::percentDecode(rawValue).value_or(std::string(rawValue));
            std::replace(value.begin(), value.end(), '+', ' ');
            out.append(rawName);
            out += '=';
            // Both the decoded and the raw value are searched for addresses, so one hidden behind
            // "%40" or '+' is caught either way. A value that is kept is written raw, as it was
            // sent.
            if (NetworkLogger::isSensitiveName(name) || containsEmail(value) || containsEmail(rawValue))
                out += NetworkLogger::kRedacted;
            else
                out.append(rawValue);
        }
        start = amp + 1;
    }
    return out;
}

bool isKeyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

ns::Value redactJSON(const ns::Value& v) {
    if (const ns::Dictionary* d = v.getDictionary()) {
        ns::Dictionary out;
        for (const auto& [k, sub] : *d) {
            // A sensitive key whose value is null stays null, so the log still shows the field as
            // empty. Any other value under it, including objects, numbers and arrays, becomes the
            // mark.
            out[k] = NetworkLogger::isSensitiveName(k) && !sub.isNull() ? ns::Value(NetworkLogger::kRedacted)
                                                                       : redactJSON(sub);
        }
        return ns::Value(std::move(out));
    }
    if (const ns::Array* a = v.getArray()) {
        ns::Array out;
        for (const ns::Value& e : *a) out.push_back(redactJSON(e));
        return ns::Value(std::move(out));
    }
    // Strings at any depth go through redactText, which catches addresses and embedded "token=..."
    // pairs.
    if (const std::string* s = v.getString()) return ns::Value(NetworkLogger::redactText(*s));
    return v;
}

std::string cut(std::string text, std::size_t limit, std::size_t originalSize) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    // The suffix reports the body's full size, not the redacted text's.
    text += "... (" + std::to_string(originalSize) + " bytes)";
    return text;
}

std::string lowerLoggedText(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

// Matching uses the normalized name: any name containing one of the words, such as "x-auth-token"
// or "Set-Cookie", counts as sensitive. "session_uuid" is the only exception to "session".
bool NetworkLogger::isSensitiveName(std::string_view name) {
    const std::string n = normalized(name);
    if (n.empty()) return false;
    static constexpr const char* contained[] = {"apikey", "token",    "password",      "passwd", "secret",
                                                "cookie", "authorization", "credential", "email",  "session"};
    for (const char* word : contained) {
        if (n.find(word) != std::string::npos && n != "sessionuuid") return true;
    }
    // These short words match only the whole name, so "key" matches but "keyboard" and "monkey" do
    // not.
    static constexpr const char* exact[] = {"pwd", "pass", "key", "mail", "auth", "sid", "accesskey"};
    return std::any_of(std::begin(exact), std::end(exact), [&](const char* w) { return n == w; });
}

std::string NetworkLogger::redactText(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // A key starts only at a key character that follows a non-key character, so the middle of
        // a word is never taken as a key.
        if (!isKeyChar(text[i]) || (i > 0 && isKeyChar(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t keyEnd = i;
        while (keyEnd < text.size() && isKeyChar(text[keyEnd])) ++keyEnd;
        const std::string_view key = text.substr(i, keyEnd - i);
        std::size_t p = keyEnd;
        const bool quotedKey = i > 0 && (text[i - 1] == '"' || text[i - 1] == '\'');
        // For a quoted key such as "token", the closing quote is skipped before the ':' is sought.
        if (quotedKey && p < text.size() && text[p] == text[i - 1]) ++p;
        while (p < text.size() && text[p] == ' ') ++p;
        // Unless the key is sensitive and followed by '=' or ':', the scan moves past the whole
        // key.
        if (p >= text.size() || (text[p] != '=' && text[p] != ':') || !isSensitiveName(key)) {
            i = keyEnd;
            continue;
        }
        const char separator = text[p++];
        while (p < text.size() && text[p] == ' ') ++p;
        std::size_t valueStart = p, valueEnd = p;
        if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
            const char quote = text[p];
            valueStart = p + 1;
            valueEnd = valueStart;
            while (valueEnd < text.size() && text[valueEnd] != quote) valueEnd += text[valueEnd] == '\\' ? 2 : 1;
            valueEnd = std::min(valueEnd, text.size());
        } else if (separator == ':' && !quotedKey) {
            // "Authorization: Bearer x": the rest of the line.
            while (valueEnd < text.size() && text[valueEnd] != '\n' && text[valueEnd] != '\r') ++valueEnd;
        } else {
            while (valueEnd < text.size() && !std::strchr("&;, \t\r\n\"'}]", text[valueEnd])) ++valueEnd;
        }
        // An empty value, as in "password=&x", leaves the text unchanged.
        if (valueEnd > valueStart) {
            // The text between matches still gets its e-mail addresses replaced.
            out.append(redactEmails(text.substr(copied, valueStart - copied)));
            out += kRedacted;
            copied = valueEnd;
        }
        // Scanning resumes after the value, so words inside a redacted value are never looked at
        // again.
        i = std::max(valueEnd, keyEnd);
    }
    out.append(redactEmails(text.substr(copied)));
    return out;
}

std::string NetworkLogger::redactURL(std::string_view url) {
    // The user information first, on the whole address, whatever form it
    // has (a Location may be scheme-relative): a password typed with a "?"
    // or "#" in it runs past where the query would begin.
    std::string_view rest = url;
    std::string userInfo;
    if (const auto info = ns::userInfoInAddress(url)) {
        userInfo = std::string(url.substr(0, info->begin)) + kRedacted;
        rest = url.substr(info->at);
    }
    std::string fragment;
    // The fragment is split off before the query, because a '?' inside a fragment does not start a
    // query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = "#" + redactText(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    std::string query;
    bool hasQuery = false;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = redactPairs(rest.substr(q + 1));
        hasQuery = true;
        rest = rest.substr(0, q);
    }
    // An empty "?" is kept, so "h/x?" keeps its shape.
    return userInfo + redactEmails(rest) + (hasQuery ? "?" + query : std::string()) + fragment;
}

HTTPHeaders NetworkLogger::redactHeaders(const HTTPHeaders& headers) {
    HTTPHeaders out;
    for (const auto& [name, value] : headers) {
        // A sensitive field such as "Authorization" or "Cookie" loses its whole value.
        if (isSensitiveName(name)) {
            out.set(name, kRedacted);
        } else if (equalsIgnoringCase(name, "Location") || equalsIgnoringCase(name, "Referer") ||
                   equalsIgnoringCase(name, "Content-Location")) {
            // Address fields can carry tokens and credentials in their query or user information,
            // so they get URL redaction.
            out.set(name, redactURL(value));
        } else {
            out.set(name, redactText(value));
        }
    }
    return out;
}

std::string NetworkLogger::redactBody(const ns::Data& body, std::string_view contentType, std::size_t limit) {
    if (body.empty()) return {};
    // The content type is lowercased, so "Application/JSON; charset=utf-8" still matches "json".
    const std::string type = lowerLoggedText(contentType);
    if (type.rfind("multipart/", 0) == 0) return "<multipart body, " + std::to_string(body.size()) + " bytes>";
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // Invalid UTF-8, or any NUL byte, is treated as binary and only its size is shown.
    if (!ns::Codec::isValidUTF8(text) || text.find('\0') != std::string_view::npos)
        return "<" + std::to_string(body.size()) + " bytes of binary data>";
    std::string shown;
    if (type.find("json") != std::string::npos || type.find("javascript") != std::string::npos) {
        // JSON that parses is rebuilt from the redacted value, so it is logged in re-serialised
        // form. Text that looks like JSON but does not parse falls back to free-text redaction.
        if (auto value = ns::Value::fromJSON(text)) shown = redactJSON(*value).toJSON();
        else shown = redactText(text);
    } else if (type.find("x-www-form-urlencoded") != std::string::npos) {
        shown = redactPairs(text);
    } else {
        shown = redactText(text);
    }
    return cut(std::move(shown), limit, body.size());
}

NetworkLogger& NetworkLogger::shared() {
    // The logger is never deleted, so observers capturing this stay valid until process exit.
    static NetworkLogger* logger = new NetworkLogger();
    return *logger;
}

void NetworkLogger::resetForTesting() {
    auto& logger = shared();
    logger.stopLogging();
    logger.setLevel(Level::Info);
}

namespace {
[[maybe_unused]] const bool kLoggerResetRegistered =
    ns::SingletonResets::add("NetworkLogger", [] { NetworkLogger::resetForTesting(); });
}  // namespace

void NetworkLogger::startLogging() {
    // Restarting drops the old observers and start times, so a task can never be observed twice.
    stopLogging();
    auto& center = ns::NotificationCenter::defaultCenter();
    // The observers are added before the lock is taken; a callback that arrives meanwhile only
    // waits on mutex_.
    auto resume = center.addObserver(kURLSessionTaskDidResumeNotification, nullptr, nullptr,
                                     [this](const ns::Notification& n) { taskDidResume(n); });
    auto complete = center.addObserver(kURLSessionTaskDidCompleteNotification, nullptr, nullptr,
                                       [this](const ns::Notification& n) { taskDidComplete(n); });
    std::lock_guard lock(mutex_);
    resumeToken_ = std::move(resume);
    completeToken_ = std::move(complete);
}

void NetworkLogger::stopLogging() {
    ns::NotificationCenter::Token resume, complete;
    {
        std::lock_guard lock(mutex_);
        // The tokens are moved out under the lock and removed after the lock is released, because
        // the observer callbacks take mutex_ too.
        resume = std::move(resumeToken_);
        complete = std::move(completeToken_);
        startTimes_.clear();
    }
    resume.remove();
    complete.remove();
}

bool NetworkLogger::isLogging() const {
    std::lock_guard lock(mutex_);
    // Logging means a resume observer is held.
    return static_cast<bool>(resumeToken_);
}

NetworkLogger::Level NetworkLogger::level() const {
    std::lock_guard lock(mutex_);
    return level_;
}

void NetworkLogger::setLevel(Level level) {
    std::lock_guard lock(mutex_);
    level_ = level;
}

void NetworkLogger::withholdBodiesForPaths(const std::vector<std::string>& pathEndings) {
    std::lock_guard lock(mutex_);
    // Endings that are already listed are skipped. Shown code never removes an ending, and
    // resetForTesting keeps them.
    for (const auto& ending : pathEndings)
        if (std::find(withheld_.begin(), withheld_.end(), ending) == withheld_.end()) withheld_.push_back(ending);
}

bool NetworkLogger::withholdsBodiesOf(std::string_view path) const {
    std::lock_guard lock(mutex_);
    for (const auto& ending : withheld_)
        if (path.size() >= ending.size() && path.substr(path.size() - ending.size()) == ending) return true;
    return false;
}

namespace {

// A request's or a reply's headers and body, at the debug level: their
// beginning, as much as one log line holds beside its own words.
constexpr std::size_t kDetailsCharacters = 800;

std::string withheldBody(std::size_t size) {
    return size == 0 ? std::string() : "<body withheld: " + std::to_string(size) + " bytes>";
}

}  // namespace

void NetworkLogger::taskDidResume(const ns::Notification& n) {
    auto task = n.object.getObjectAs<URLSessionTask>();
    if (!task) return;
    // The level is read before taking mutex_, because level() locks mutex_ itself.
    const Level level = this->level();
    {
        std::lock_guard lock(mutex_);
        // The start is stored at every level, even Off, so raising the level mid-request still
        // shows a time on completion.
        startTimes_[task->taskIdentifier()] = ns::Clock::current().monotonic();
    }
    // The levels are declared Off, Debug, Info, Error, so Error and Off write no start line.
    if (level != Level::Debug && level != Level::Info) return;
    // The original request is used here, while completion logs the current one, which can differ
    // after a redirect.
    const URLRequest request = task->originalRequest();
    ns::Log::info(kCategory, request.httpMethod() + " " + ns::quotedInLog(redactURL(request.url().absoluteString())));
    if (level != Level::Debug) return;
    std::string details;
    for (const auto& [name, value] : redactHeaders(request.allHTTPHeaderFields())) details += name + ": " + value + "\n";
    // For a withheld path only the size is shown, and an empty body shows nothing.
    const std::string body =
        withholdsBodiesOf(request.url().path())
            ? withheldBody(request.httpBody().size())
            : redactBody(request.httpBody(), request.valueForHTTPHeaderField("Content-Type").value_or(""));
    if (!body.empty()) details += body;
    if (!details.empty()) ns::Log::debug(kCategory, ns::quotedInLog(details, kDetailsCharacters));
}

void NetworkLogger::taskDidComplete(const ns::Notification& n) {
    auto task = n.object.getObjectAs<URLSessionTask>();
    if (!task) return;
    // A task that started before the logging did has no time to tell.
    std::optional<double> elapsed;
    const Level level = this->level();
    {
        std::lock_guard lock(mutex_);
        auto it = startTimes_.find(task->taskIdentifier());
        if (it != startTimes_.end()) {
            elapsed = ns::Clock::current().monotonic() - it->second;
            // The entry is erased even at Off, so startTimes_ does not keep finished tasks.
            startTimes_.erase(it);
        }
    }
    if (level == Level::Off) return;
    const URLRequest request = task->currentRequest();
    const auto response = task->response();
    const auto error = task->error();
    char seconds[32] = "";
    // For example, an elapsed time of 1.5 gives " [1.5000 s]"; a task with no stored start prints
    // no time.
    if (elapsed) std::snprintf(seconds, sizeof seconds, " [%.4f s]", *elapsed);
    // Redacted only for a line that is written: at the error level most
    // requests write none.
    const auto address = [&request] { return ns::quotedInLog(redactURL(request.url().absoluteString())); };
    // The program's own cancel (a screen that no longer needs the answer)
    // is no failure; a cancel because the server's certificate or challenge
    // was refused is one, and says so.
    const bool cancelled = error && error->domain() == ns::kURLErrorDomain && error->code() == ns::kURLErrorCancelled;
    std::string reasonText;
    if (cancelled) {
        const auto reason = error->userInfo().find(kURLErrorCancelledReasonKey);
        // A reason is stored as a string under kURLErrorCancelledReasonKey; a non-string value
        // counts as no reason.
        if (reason != error->userInfo().end() && reason->second.getString()) reasonText = *reason->second.getString();
    }
    // A cancel with no reason is logged as info, and is silent at the Error level.
    if (cancelled && reasonText.empty()) {
        if (level == Level::Error) return;
        ns::Log::info(kCategory, "cancelled '" + address() + "'" + seconds);
    } else if (error || (response && response->statusCode() >= 400)) {
        std::string line = "[Error] " + request.httpMethod() + " '" + address() + "'";
        if (response) line += " (" + std::to_string(response->statusCode()) + ")";
        line += seconds;
        if (error) {
            std::string text = error->localizedDescription();
            if (!reasonText.empty()) text += ": " + reasonText;
            line += ": " + ns::quotedInLog(redactText(text));
        }
        ns::Log::error(kCategory, line);
    } else {
        if (level == Level::Error) return;
        // A completion without a response prints status 0.
        ns::Log::info(kCategory, std::to_string(response ? response->statusCode() : 0) + " '" + address() + "'" + seconds);
    }
    if (level != Level::Debug || !response) return;
    // The response's headers and body, redacted, at the debug level only.
    std::string details;
    for (const auto& [name, value] : redactHeaders(response->allHeaderFields())) details += name + ": " + value + "\n";
    // The reply body comes from the notification's user info, not from the task.
    if (const ns::Value* data = n.userInfo.find(kURLSessionTaskResponseDataKey); data && data->getData()) {
        details += withholdsBodiesOf(request.url().path())
                       ? withheldBody(data->getData()->size())
                       : redactBody(*data->getData(), response->valueForHTTPHeaderField("Content-Type").value_or(""));
    }
    if (!details.empty()) ns::Log::debug(kCategory, ns::quotedInLog(details, kDetailsCharacters));
}

}  // namespace net

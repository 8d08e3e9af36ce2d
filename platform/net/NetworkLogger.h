#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "net/HTTPHeaders.h"

namespace net {

// Logs the requests of every URL session (category "http" of the process
// log): at Info the method, address, status and time; at Debug also the
// header fields and the start of the bodies; at Error only failures. The
// program's own cancel is no failure; a request cancelled because its
// server's certificate or challenge was refused is one.
//
// Secrets never reach the log: values of sensitive parameters and JSON
// keys ("apikey", "password", anything with "token" or "secret", e-mail
// fields, cookies), the "Cookie", "Set-Cookie" and "Authorization" fields,
// and every e-mail address anywhere are replaced by "<redacted>";
// multipart bodies are summarised, never printed.
class NetworkLogger {
public:
    enum class Level { Off, Debug, Info, Error };

    static NetworkLogger& shared();
    // Tests: not logging, at the Info level.
    static void resetForTesting();

    void startLogging();
    void stopLogging();
    bool isLogging() const;
    Level level() const;
    void setLevel(Level level);

    static constexpr const char* kRedacted = "<redacted>";
    static constexpr std::size_t kBodyLimit = 2048;

    // Whether a parameter, JSON key or header field names a secret.
    static bool isSensitiveName(std::string_view name);
    // An address with the values of sensitive query parameters (and any
    // e-mail address) redacted; user and password of the authority too.
    static std::string redactURL(std::string_view url);
    static HTTPHeaders redactHeaders(const HTTPHeaders& headers);
    // A body as text for the log, by content type: form fields and JSON
    // keys redacted by name, e-mail addresses everywhere, multipart and
    // binary bodies summarised; cut at `limit` bytes.
    static std::string redactBody(const ns::Data& body, std::string_view contentType, std::size_t limit = kBodyLimit);
    // Free text (an error message): e-mail addresses and "name=value"
    // pairs of sensitive names redacted.
    static std::string redactText(std::string_view text);

    // Requests whose path ends with one of these (an account's login,
    // registration, reset, deletion) log neither body, whatever its keys:
    // their replies are the account itself. Only the size is logged.
    void withholdBodiesForPaths(const std::vector<std::string>& pathEndings);
    bool withholdsBodiesOf(std::string_view path) const;

private:
    NetworkLogger() = default;
    void taskDidResume(const ns::Notification& n);
    void taskDidComplete(const ns::Notification& n);

    mutable std::mutex mutex_;
    Level level_ = Level::Info;
    ns::NotificationCenter::Token resumeToken_, completeToken_;
    std::map<std::uint64_t, double> startTimes_;  // task id -> monotonic start
    std::vector<std::string> withheld_;
};

}  // namespace net

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/URL.h"
#include "net/HTTPCookie.h"

namespace net {

// Which received cookies a storage (or a session) accepts.
enum class HTTPCookieAcceptPolicy {
    Always = 0,
    Never = 1,
    // Only cookies whose domain covers the main document's host; without a
    // main document (no browsing here) the request's own host counts, so
    // the policy accepts what Always accepts.
    OnlyFromMainDocumentDomain = 2,
};

// The cookie jar. Thread-safe. A cookie replaces the stored one with the same
// name, domain and path (keeping its creation date); an expired one removes
// it. Persistent cookies are written to the storage's file (JSON, mode 0600,
// atomically) after every change; session cookies live in memory only.
class HTTPCookieStorage {
public:
    // Upper bounds so a misbehaving server cannot grow the jar without end;
    // the oldest cookies go first.
    static constexpr std::size_t kMaxCookiesPerDomain = 50;
    static constexpr std::size_t kMaxCookies = 3000;
    // The largest file read back. 3,000 cookies of 4 KB would pass it: the
    // file then keeps the newest cookies that fit, and the others last
    // until the program ends.
    static constexpr std::size_t kMaxFileBytes = 8u << 20;

    // The process's jar, kept in Library/Cookies/Cookies.json under the
    // home folder; read on first use.
    static std::shared_ptr<HTTPCookieStorage> shared();
    // Drops the shared jar; the next shared() reads the file again (tests
    // that simulate a restart or switch homes).
    static void resetSharedForTesting();
    static std::filesystem::path defaultFilePath();

    // A jar backed by `file` (read now; a missing or damaged file counts as
    // empty), or a memory-only jar.
    explicit HTTPCookieStorage(std::optional<std::filesystem::path> file = std::nullopt);

    HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

    // Every cookie that has not expired.
    std::vector<HTTPCookie> cookies() const;
    // The cookies for a request to `url`, longer paths first, then older
    // ones first (RFC 6265 5.4).
    std::vector<HTTPCookie> cookiesForURL(const ns::URL& url) const;

    // Stores one cookie regardless of the accept policy (the platform's
    // setCookie:).
    void setCookie(const HTTPCookie& cookie);
    // Stores cookies received from `url`, as the accept policy allows.
    void setCookies(const std::vector<HTTPCookie>& cookies, const ns::URL& url,
                    const std::optional<ns::URL>& mainDocumentURL = std::nullopt);
    // The same under another accept policy (a session's own).
    void setCookies(const std::vector<HTTPCookie>& cookies, const ns::URL& url,
                    const std::optional<ns::URL>& mainDocumentURL, HTTPCookieAcceptPolicy policy);
    void deleteCookie(const HTTPCookie& cookie);
    void removeAllCookies();

    const std::optional<std::filesystem::path>& file() const { return file_; }

    // Cookies of this name stay out of every storage's file, as session
    // cookies do: the program keeps them with what belongs to them (the
    // service's login cookie in the keychain, in one write with the
    // credentials of the same account). One a file holds (written by an
    // earlier version) is dropped when the file is read, and the file is
    // written again without it. Process-wide; call before the first read.
    static void keepOutOfFiles(const std::string& name);

    // Runs at the first failed write of a run of them (a folder in the
    // file's place, a read-only home), of any storage's file, on the
    // writing thread; a failure met before a handler is installed is told
    // to it when it is. The cookies stand for the running program. Null:
    // none.
    static void setSaveFailureHandler(std::function<void(const std::filesystem::path& file)> handler);

private:
    static bool persists(const HTTPCookie& cookie);
    void storeLocked(const HTTPCookie& cookie, bool& persistentChanged);
    void pruneLocked(bool& persistentChanged) const;
    void load();
    void saveLocked() const;
    ns::Array recordsThatFit() const;

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    mutable std::vector<HTTPCookie> cookies_;
    HTTPCookieAcceptPolicy policy_ = HTTPCookieAcceptPolicy::Always;
};

}  // namespace net

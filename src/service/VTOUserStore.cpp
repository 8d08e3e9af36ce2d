/*
 * Keeps the listener's account for the radio service: it logs in by name and password, Google or
 * Facebook, registers, updates, logs out and deletes accounts, and reports plays. Login replies
 * pass accountReplyFailure, then keepLogin writes credentials, login cookie and account backup to
 * the keychain in one changeItems call, and takeUser maps the reply into currentUser_ and sends it
 * on currentUserSubject_. fetchCurrentUser first restores the saved cookie into the jar, and
 * keepAccountRead then saves whatever the reply changed. sharedStore makes one instance lazily
 * under gUserStoreMutex, while the instance's own fields are guarded by mutex_. Google results
 * come back through delegate callbacks feeding subjects, and each pending sign-in or disconnect
 * takes one value from them.
 */
#include "service/VTOUserStore.h"

#include "net/NetworkLogger.h"

#include "model/AccountBackup.h"

#include <stb_image_write.h>

#include <utility>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "mapping/JSONAdapter.h"
#include "net/HTTPCookieStorage.h"
#include "net/MultipartFormData.h"
#include "sdk/Device.h"
#include "sdk/Keychain.h"
#include "sdk/PushMessaging.h"
#include "sdk/UbiquitousKeyValueStore.h"
#include "service/DiskURLCache.h"
#include "service/NSError+Radio.h"
#include "service/ReachabilityProbe.h"
#include "service/VTORadioSessionManager.h"
#include "service/VTOStoreSupport.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kUserStoreResetRegistered =
    ns::SingletonResets::add("VTOUserStore", [] { VTOUserStore::resetSharedStoreForTesting(); });

constexpr const char* kUserStoreLogCategory = "VTOUserStore";

// The login cookie lives in the keychain, in one write with the account it
// belongs to; in the cookie file too, a run ended between the two writes
// left one account's session beside another's credentials.
[[maybe_unused]] const bool kLoginCookieKeptWithTheAccount =
    (net::HTTPCookieStorage::keepOutOfFiles(kVTOLoginCookieName), true);

// The product's web-client identifier of its Google project: the audience
// of the ID tokens the web service accepts. An identifier, not a secret.
constexpr const char* kGoogleServerClientID = "618025433172-vantuoweb.apps.googleusercontent.com";

// JPEG quality on a 0 to 1 scale; jpegData multiplies it by 100 for stb, so 0.8 becomes 80.
constexpr double kJPEGQuality = 0.8;

// Guards gSharedUserStore and gLoggedInTracker: both are read and written only while it is held.
std::mutex gUserStoreMutex;
std::shared_ptr<VTOUserStore> gSharedUserStore;
// When set, replaces the push-messaging report in trackLoggedIn.
std::function<void(bool)> gLoggedInTracker;

void trackLoggedIn(bool loggedIn) {
    // The tracker is copied under the lock and called after the lock is released, so a tracker
    // that calls setLoggedInTracker or sharedStore does not block on the non-recursive
    // gUserStoreMutex.
    std::function<void(bool)> tracker;
    {
        std::lock_guard lock(gUserStoreMutex);
        tracker = gLoggedInTracker;
    }
    if (tracker) {
        tracker(loggedIn);
        return;
    }
    // Without a tracker, the state goes to push messaging as the string YES or NO.
    sdk::PushMessaging::shared()->updateDeviceInformation({{"user_logged_in", loggedIn ? "YES" : "NO"}});
}

// Builds an error in VTOLoginErrorDomain whose message is looked up by key, with the English text
// passed alongside. A code outside the three cases leaves both key and text empty.
ns::Error loginError(VTOLoginErrorCode code) {
    std::string key, text;
    switch (code) {
        case VTOLoginErrorCodeCancelled:
            key = "vto_error_loginCancelled";
            text = "The login was cancelled.";
            break;
        case VTOLoginErrorCodePermissionsDeclined:
            key = "vto_error_loginPermissionsDeclined";
            text = "The login needs your public profile and e-mail address.";
            break;
        case VTOLoginErrorCodeNoResult:
            key = "vto_error_loginNoResult";
            text = "The login service did not answer.";
            break;
    }
    return ns::Error(VTOLoginErrorDomain, code, ns::Bundle::main().localizedString(key, text));
}

// Replies of the service are JSON: anything else in a backup means it was
// not written by this store.
bool isPlainJSON(const ns::Value& value, int depth = 0) {
    // Nesting is bounded so the recursion stays shallow: a value at depth 33 fails, and with it
    // the whole backup.
    if (depth > 32) return false;
    switch (value.type()) {
        case ns::Value::Type::Null:
        case ns::Value::Type::Bool:
        case ns::Value::Type::Integer:
        case ns::Value::Type::Double:
        case ns::Value::Type::String:
            return true;
        case ns::Value::Type::Array:
            for (const auto& v : *value.getArray())
                if (!isPlainJSON(v, depth + 1)) return false;
            return true;
        case ns::Value::Type::Dictionary:
            for (const auto& [k, v] : *value.getDictionary())
                if (!isPlainJSON(v, depth + 1)) return false;
            return true;
        // Any type other than the JSON kinds above makes the whole value unacceptable.
        default:
            return false;
    }
}

// The last cookie of that name for the address.
std::optional<net::HTTPCookie> loginCookieFor(const ns::URL& url) {
    // Each match overwrites found, so the last matching cookie in the storage's order wins;
    // nothing is returned when none matches.
    std::optional<net::HTTPCookie> found;
    for (const auto& cookie : net::HTTPCookieStorage::shared()->cookiesForURL(url))
        if (cookie.name() == kVTOLoginCookieName) found = cookie;
    return found;
}

// The value the jar would send to the account address, or nothing when the address cannot be built
// or no cookie matches. postForLogin reads it before a request so that keepLogin can tell whether
// the reply set a new session.
std::optional<std::string> loginCookieValue() {
    const auto url = VTOUserStore::accountURL();
    if (!url) return std::nullopt;
    if (auto cookie = loginCookieFor(*url)) return cookie->value();
    return std::nullopt;
}

// The session ended here: its cookie is not sent again, whatever the
// service answered.
void dropLoginCookieFromJar() {
    // Repeats until no cookie of that name matches the address, so several copies (as for
    // different paths) are all removed.
    const auto url = VTOUserStore::accountURL();
    if (!url) return;
    while (auto cookie = loginCookieFor(*url)) net::HTTPCookieStorage::shared()->deleteCookie(*cookie);
}

using KeychainChanges = std::vector<std::pair<std::string, std::optional<ns::Value>>>;

// Keychain changes hold archived bytes as data; this wraps the encoding in that form.
ns::Value archived(const ns::Value& value) {
    const std::string bytes = ns::Archive::encode(value);
    return ns::Value(ns::Data(bytes.begin(), bytes.end()));
}

// The id the service gave the account; absent for one without.
std::optional<ns::Value> accountIdOf(const std::optional<ns::Dictionary>& record) {
    // A missing or null id gives nothing, which keepAccountRead's check treats as a different
    // account from any backup.
    if (!record) return std::nullopt;
    auto id = record->find("id");
    if (id == record->end() || id->second.isNull()) return std::nullopt;
    return id->second;
}

// Only these four codes in VTOErrorDomain count as the service rejecting the credentials.
// loginWithUsername clears the saved name and password only on these.
bool isWrongCredentials(const ns::Error& error) {
    if (error.domain() != VTOErrorDomain) return false;
    switch (error.code()) {
        case VTOErrorCodeAccountDoesNotExist:
        case VTOErrorCodeInvalidCredentials:
        case VTOErrorCodeInvalidUsername:
        case VTOErrorCodeInvalidPassword:
            return true;
        default:
            return false;
    }
}

std::optional<ns::Data> jpegData(const ui::UIImage& image, double quality) {
    // Refuses an empty image or one whose RGBA buffer is shorter than width × height × 4 bytes; a
    // 10 × 10 image needs at least 400 bytes.
    if (image.width() <= 0 || image.height() <= 0 ||
        image.rgba().size() < static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4)
        return std::nullopt;
    ns::Data out;
    // stb may call the sink several times, and each call appends its chunk to the Data passed as
    // context.
    auto sink = [](void* context, void* data, int size) {
        auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<ns::Data*>(context)->insert(static_cast<ns::Data*>(context)->end(), bytes, bytes + size);
    };
    // Four components because the buffer is RGBA; the quality is truncated to an int, so 0.8 gives
    // 80.
    const int ok = stbi_write_jpg_to_func(sink, &out, image.width(), image.height(), 4, image.rgba().data(),
                                          static_cast<int>(quality * 100));
    // A zero return or no bytes written both mean the encoding failed.
    if (!ok || out.empty()) return std::nullopt;
    return out;
}

// Names the connection for the play log: WiFi, WWAN, or None when no probe can be made or the
// status is neither of the two.
std::string connectionName() {
    auto probe = ReachabilityProbe::reachabilityForInternetConnection();
    if (!probe) return "None";
    switch (probe->currentReachabilityStatus()) {
        case NetworkMonitorStatusWiFi:
            return "WiFi";
        case NetworkMonitorStatusMobile:
            return "WWAN";
        default:
            return "None";
    }
}

}  // namespace

// MARK: - Creation

VTOUserStore::VTOUserStore() : playlogSessionID_(sdk::makeUUIDString()) {
    // What these carry and answer is the account itself (password, token,
    // the account reply): the request log shows their sizes only.
    net::NetworkLogger::shared().withholdBodiesForPaths({"user/login", "user/loginFB", "user/loginGP", "user/register",
                                                        "user/resetpassword", "user/delete", "user/account",
                                                        "user/update"});
}

// Concurrent callers all get the same pointer, but only the caller that created the instance runs
// start(). That caller runs it outside the lock, so another caller may receive the store before
// start has finished.
std::shared_ptr<VTOUserStore> VTOUserStore::sharedStore() {
    std::shared_ptr<VTOUserStore> store;
    bool made = false;
    {
        std::lock_guard lock(gUserStoreMutex);
        if (!gSharedUserStore) {
            gSharedUserStore = std::make_shared<VTOUserStore>();
            made = true;
        }
        store = gSharedUserStore;
    }
    if (made) store->start();
    return store;
}

// Only drops the global reference: holders of the old pointer keep it alive, and the next
// sharedStore call builds and starts a new store.
void VTOUserStore::resetSharedStoreForTesting() {
    std::lock_guard lock(gUserStoreMutex);
    gSharedUserStore.reset();
}

// An empty function restores the push-messaging report in trackLoggedIn.
void VTOUserStore::setLoggedInTracker(std::function<void(bool)> tracker) {
    std::lock_guard lock(gUserStoreMutex);
    gLoggedInTracker = std::move(tracker);
}

void VTOUserStore::start() {
    // The subject is the store's, so this ends with the store.
    userChangedStationSubject_.subscribe([](const bool&) {
        if (auto cache = vantuo::stores::sharedDiskURLCache()) cache->invalidateCacheForKey("user_recents");
    });
}

// MARK: - State

VTOUserPtr VTOUserStore::currentUser() const {
    std::lock_guard lock(mutex_);
    return currentUser_;
}

// The field is set under mutex_, and the subject fires only after the lock is released, so
// subscribers that read currentUser() do not run while it is held.
void VTOUserStore::setCurrentUser(VTOUserPtr user) {
    {
        std::lock_guard lock(mutex_);
        currentUser_ = user;
    }
    currentUserSubject_.sendNext(user);
}

// Each subscriber first gets the user current at its subscription, because defer reads it then and
// not when the signal is built, followed by every later change. The weak pointer lets the signal
// outlive the store, in which case the first value is null.
rx::Signal<VTOUserPtr> VTOUserStore::currentUserSignal() const {
    auto changes = currentUserSubject_;
    std::weak_ptr<const VTOUserStore> weak = weak_from_this();
    return rx::Signal<VTOUserPtr>::defer([weak, changes] {
        auto self = weak.lock();
        return rx::Signal<VTOUserPtr>::just(self ? self->currentUser() : nullptr).concat(changes);
    });
}

std::shared_ptr<sdk::FacebookLoginManager> VTOUserStore::fbsession() const {
    std::lock_guard lock(mutex_);
    return fbsession_;
}

void VTOUserStore::setFbsession(std::shared_ptr<sdk::FacebookLoginManager> manager) {
    std::lock_guard lock(mutex_);
    fbsession_ = std::move(manager);
}

std::optional<std::string> VTOUserStore::lastStationID() const {
    std::lock_guard lock(mutex_);
    return lastStationID_;
}

// Setting true calls refreshUserAccount at once, which fetches the account and resets the flag to
// false.
void VTOUserStore::setDidUpdateUser(bool updated) {
    didUpdateUser_ = updated;
    if (updated) refreshUserAccount();
}

// MARK: - Login cookie

std::optional<ns::URL> VTOUserStore::accountURL() { return vantuo::stores::sessionManager()->URLForString("user/account"); }

// Missing keychain data, undecodable bytes or a non-dictionary archive all give nothing.
std::optional<ns::Dictionary> VTOUserStore::savedLoginCookieProperties() {
    auto data = sdk::Keychain::shared().dataForKey(kVTOCookieStoreKey);
    if (!data) return std::nullopt;
    auto decoded = ns::Archive::decode(std::string(data->begin(), data->end()));
    if (!decoded || !decoded->getDictionary()) return std::nullopt;
    return *decoded->getDictionary();
}

void VTOUserStore::saveLoginCookieProperties(const ns::Dictionary& properties) {
    const std::string bytes = ns::Archive::encode(ns::Value(properties));
    // An empty encoding writes nothing, leaving any earlier saved cookie in place.
    if (bytes.empty()) return;
    if (!sdk::Keychain::shared().setData(ns::Data(bytes.begin(), bytes.end()), kVTOCookieStoreKey))
        ns::Log::error(kUserStoreLogCategory, "cannot save the login cookie");
}

void VTOUserStore::clearSavedLoginCookie() { sdk::Keychain::shared().removeItemForKey(kVTOCookieStoreKey); }

// A saved cookie is accepted only when it parses, bears the login cookie's name, has not expired
// and matches the account address.
std::optional<net::HTTPCookie> VTOUserStore::loginCookieFromProperties(const ns::Dictionary& properties) {
    auto cookie = net::HTTPCookie::cookieWithProperties(properties);
    if (!cookie || cookie->name() != kVTOLoginCookieName || cookie->isExpired()) return std::nullopt;
    const auto url = accountURL();
    if (!url || !cookie->matchesURL(*url)) return std::nullopt;
    return cookie;
}

// Equal when both hold the same number of entries and each key of a maps to an equal value in b.
// An absent dictionary counts as size 0, so absent and empty compare equal in either order. The
// loop never reads an absent b, because equal counts with a present a mean b has entries or a is
// empty.
bool VTOUserStore::compareCookie(const std::optional<ns::Dictionary>& a, const std::optional<ns::Dictionary>& b) {
    const std::size_t countA = a ? a->size() : 0, countB = b ? b->size() : 0;
    if (countA != countB) return false;
    if (!a) return true;
    for (const auto& [key, value] : *a) {
        auto it = b->find(key);
        if (it == b->end() || !(it->second == value)) return false;
    }
    return true;
}

// MARK: - Account backup

std::optional<ns::Dictionary> VTOUserStore::accountBackup() {
    // The backup is accepted only as a dictionary holding plain JSON; anything else gives nothing.
    auto data = storedAccountBackup();
    if (!data) return std::nullopt;
    auto decoded = ns::Archive::decode(std::string(data->begin(), data->end()));
    if (!decoded || !decoded->getDictionary() || !isPlainJSON(*decoded)) return std::nullopt;
    return *decoded->getDictionary();
}

// Null when there is no usable backup or the adapter cannot map it.
VTOUserPtr VTOUserStore::userFromBackup() {
    auto backup = accountBackup();
    if (!backup) return nullptr;
    return mapping::JSONAdapter::modelOfClass<VTOUser>(ns::Value(*backup));
}

// MARK: - Reading the account

VTOUserPtr VTOUserStore::takeUser(const ns::Value& reply) {
    // A reply that is not a dictionary sets the current user to null, and subscribers are told of
    // that too.
    VTOUserPtr user;
    if (reply.isDictionary()) user = mapping::JSONAdapter::modelOfClass<VTOUser>(reply);
    setCurrentUser(user);
    return user;
}

void VTOUserStore::restoreSavedLoginCookie() {
    const auto url = accountURL();
    // A login cookie already in the jar wins over the saved one, and nothing is restored then.
    if (!url || loginCookieFor(*url)) return;
    const auto saved = savedLoginCookieProperties();
    if (!saved) return;
    if (auto restored = loginCookieFromProperties(*saved)) {
        net::HTTPCookieStorage::shared()->setCookie(*restored);
    } else {
        // Not the service's login cookie for this address: never sent, and
        // not kept either.
        ns::Log::warning(kUserStoreLogCategory, "dropped a saved login cookie that does not belong to the service");
        clearSavedLoginCookie();
    }
}

rx::Signal<VTOUserPtr> VTOUserStore::fetchCurrentUser() {
    // Restoring first lets the GET carry the saved session after a restart. replayLazily shares
    // one request among all subscribers of the returned signal.
    restoreSavedLoginCookie();
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    return vantuo::stores::sessionManager()
        ->vto_GET("user/account", ns::Value())
        .flattenMap([](const ns::Value& reply) {
            // A failure told in the body stores nothing, like one told by
            // the status.
            if (vantuo::stores::replyReportsFailure(reply))
                return rx::Signal<ns::Value>::error(vantuo::vto_errorFromWebServiceResult(reply));
            return rx::Signal<ns::Value>::just(reply);
        })
        .map([weak](const ns::Value& reply) -> VTOUserPtr {
            // Runs even when the store is gone, so the keychain follows the reply either way.
            keepAccountRead(reply);
            auto self = weak.lock();
            VTOUserPtr user = self ? self->takeUser(reply)
                                   : (reply.isDictionary() ? mapping::JSONAdapter::modelOfClass<VTOUser>(reply) : nullptr);
            // A reply that maps to no user is no logged-in user either.
            trackLoggedIn(user && !user->isAnonymous());
            return user;
        })
        .replayLazily();
}

// Compares the jar's cookie with the saved one and the reply with the backup, and writes only what
// differs, all in one keychain call.
void VTOUserStore::keepAccountRead(const ns::Value& reply) {
    const auto url = accountURL();
    const auto jar = url ? loginCookieFor(*url) : std::nullopt;
    const auto saved = savedLoginCookieProperties();
    const auto backup = accountBackup();
    KeychainChanges changes;
    // A cookie the service changed is saved; so is one the saved copy lacks
    // (as after a login of an earlier version), or the login would not
    // outlive the program.
    if (jar && !compareCookie(jar->properties(), saved)) {
        changes.emplace_back(kVTOCookieStoreKey, archived(ns::Value(jar->properties())));
        // The session of another account than the one whose credentials are
        // saved (a cookie from another device): those credentials go with
        // the cookie they belong to.
        const bool newSession = !saved || ns::Value(*saved).get(net::kHTTPCookieValue).asString() != jar->value();
        const auto user = reply.isDictionary() ? mapping::JSONAdapter::modelOfClass<VTOUser>(reply) : nullptr;
        const auto id = reply.isDictionary() ? accountIdOf(*reply.getDictionary()) : std::nullopt;
        // Example: saved cookie value abc, jar value xyz, reply for a non-anonymous account. With
        // reply id 7 and backup id 7 the credentials stay; with backup id 5, or a reply without an
        // id, they are removed.
        if (newSession && user && !user->isAnonymous() && (!id || id != accountIdOf(backup))) {
            changes.emplace_back(kVTOKeychainKeyUsername, std::nullopt);
            changes.emplace_back(kVTOKeychainKeyPassword, std::nullopt);
        }
    }
    // The backup is rewritten only when the reply differs from it, so an unchanged reply adds no
    // change.
    if (reply.isDictionary() && (!backup || ns::Value(*backup) != reply))
        changes.push_back(accountBackupChange(*archived(reply).getData()));
    // All changes go in one write, so cookie, credentials and backup change together; an empty
    // list writes nothing.
    if (!changes.empty() && !sdk::Keychain::shared().changeItems(changes))
        ns::Log::error(kUserStoreLogCategory, "cannot save the account");
}

// Replaces all four items in one write. Given credentials are stored, and without them (Google,
// Facebook, registration) any saved name and password are removed. The cookie is saved or removed,
// and the backup is set to the reply.
void VTOUserStore::keepLogin(const ns::Value& reply, const std::optional<Credentials>& credentials,
                             const std::optional<std::string>& cookieBefore) {
    const auto url = accountURL();
    auto cookie = url ? loginCookieFor(*url) : std::nullopt;
    // A reply that set no cookie of its own left the last account's in the
    // jar: that session is no part of this account.
    if (cookie && cookie->value() == cookieBefore) {
        dropLoginCookieFromJar();
        cookie.reset();
    }
    KeychainChanges changes{
        {kVTOKeychainKeyUsername, credentials ? std::optional(ns::Value(credentials->first)) : std::nullopt},
        {kVTOKeychainKeyPassword, credentials ? std::optional(ns::Value(credentials->second)) : std::nullopt},
        {kVTOCookieStoreKey, cookie ? std::optional(archived(ns::Value(cookie->properties()))) : std::nullopt},
        accountBackupChange(*archived(reply).getData()),
    };
    if (!sdk::Keychain::shared().changeItems(changes)) ns::Log::error(kUserStoreLogCategory, "cannot save the login");
}

void VTOUserStore::forgetLogin() {
    // The copy for the listener's other devices goes first: one left behind
    // would be taken back at the next start.
    auto cloud = sdk::UbiquitousKeyValueStore::defaultStore();
    if (cloud->objectForKey(kVTOCookieStoreKey) && !cloud->removeObjectForKey(kVTOCookieStoreKey))
        ns::Log::error(kUserStoreLogCategory, "cannot remove the login cookie's copy for other devices");
    // Removes credentials, saved cookie and backup in one write; the cookie in the jar is left to
    // endingSession.
    const KeychainChanges changes{{kVTOKeychainKeyUsername, std::nullopt},
                                  {kVTOKeychainKeyPassword, std::nullopt},
                                  {kVTOCookieStoreKey, std::nullopt},
                                  accountBackupChange(std::nullopt)};
    if (!sdk::Keychain::shared().changeItems(changes))
        ns::Log::error(kUserStoreLogCategory, "cannot forget the saved login");
}

// Drops the jar's login cookie once the request yields a user or fails.
rx::Signal<VTOUserPtr> VTOUserStore::endingSession(rx::Signal<VTOUserPtr> request) {
    return request.doNext([](const VTOUserPtr&) { dropLoginCookieFromJar(); }).doError([](const ns::Error&) {
        dropLoginCookieFromJar();
    });
}

void VTOUserStore::refreshUserAccount() {
    const VTOUserPtr user = currentUser();
    // Fetches only in a first-time state (no user, or an anonymous first-time user) or after
    // setDidUpdateUser(true). The flag is cleared before the fetch is queued, so repeated calls
    // queue no further fetches until it is set again.
    const bool firstTime = !user || user->type() == VTOUserTypeAnonymousFTU;
    if (!firstTime && !didUpdateUser_.load()) return;
    didUpdateUser_ = false;
    // On a background queue the cached account entry is taken out of user defaults before the
    // fetch. A failed fetch puts it back and marks the cache disconnected; a successful one marks
    // it connected.
    ns::DispatchQueue::global(ns::DispatchQueue::QoS::Background)->async([] {
        auto& defaults = ns::UserDefaults::standard();
        const auto taken = defaults.objectForKey(kVTOUserAccountCacheKey);
        defaults.removeObjectForKey(kVTOUserAccountCacheKey);
        defaults.synchronize();
        // Goes through sharedStore(), not this instance, so after a test reset the fetch is done
        // by the new store.
        sharedStore()->fetchCurrentUser().subscribe(
            [](const VTOUserPtr&) {
                if (auto cache = vantuo::stores::sharedDiskURLCache()) cache->setConnected(true);
            },
            [taken](const ns::Error&) {
                if (auto cache = vantuo::stores::sharedDiskURLCache()) cache->setConnected(false);
                if (taken) {
                    auto& d = ns::UserDefaults::standard();
                    d.set(kVTOUserAccountCacheKey, *taken);
                    d.synchronize();
                }
            });
    });
}

// MARK: - Saved credentials

std::optional<std::string> VTOUserStore::usernameFromKeychain() const {
    return sdk::Keychain::shared().stringForKey(kVTOKeychainKeyUsername);
}

std::optional<std::string> VTOUserStore::passwordFromKeychain() const {
    return sdk::Keychain::shared().stringForKey(kVTOKeychainKeyPassword);
}

// One write: a run ended at any moment leaves the old login or the new one
// whole, never one account's name beside another's password.
void VTOUserStore::storeKeychainCredentials(const std::string& username, const std::string& password) {
    sdk::Keychain::shared().setStrings({{kVTOKeychainKeyUsername, username}, {kVTOKeychainKeyPassword, password}});
}

// One write: the two never stand apart in the file or its copy.
void VTOUserStore::clearKeychainCredentials() {
    sdk::Keychain::shared().removeItemsForKeys({kVTOKeychainKeyUsername, kVTOKeychainKeyPassword});
}

// MARK: - Account requests

void VTOUserStore::emptyURLCache() {
    if (auto cache = vantuo::stores::sharedDiskURLCache()) cache->removeAllCachedResponses();
}

// Gives nothing when the reply is an account. Otherwise it gives the service's own error, or
// GenericRetry for a non-dictionary, a reply without a string userType, or one the adapter cannot
// map.
std::optional<ns::Error> VTOUserStore::accountReplyFailure(const ns::Value& reply) {
    // The service may say no with any status, 200 included.
    if (vantuo::stores::replyReportsFailure(reply)) return vantuo::vto_errorFromWebServiceResult(reply);
    // Only a record of a known kind of account is an account.
    const ns::Value* type = reply.find("userType");
    if (!reply.isDictionary() || !type || !type->isString() ||
        !mapping::JSONAdapter::modelOfClass<VTOUser>(reply))
        return vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry);
    return std::nullopt;
}

// Maps an account reply to the current user without touching keychain or cookies; update, logout
// and delete requests go through it.
rx::Signal<VTOUserPtr> VTOUserStore::userSignal(rx::Signal<ns::Value> request) {
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    return request.flattenMap([weak](const ns::Value& reply) {
        if (auto failure = accountReplyFailure(reply)) return rx::Signal<VTOUserPtr>::error(*failure);
        auto self = weak.lock();
        return rx::Signal<VTOUserPtr>::just(self ? self->takeUser(reply)
                                                 : mapping::JSONAdapter::modelOfClass<VTOUser>(reply));
    });
}

rx::Signal<VTOUserPtr> VTOUserStore::postForUser(const std::string& path, const ns::Value& parameters) {
    return userSignal(vantuo::stores::sessionManager()->vto_POST(path, parameters));
}

rx::Signal<VTOUserPtr> VTOUserStore::postForLogin(const std::string& path, const ns::Value& parameters,
                                                  std::optional<Credentials> credentials) {
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    // Read when the signal is built, not when the request runs. keepLogin compares it with the jar
    // afterwards.
    const auto cookieBefore = loginCookieValue();
    return vantuo::stores::sessionManager()
        ->vto_POST(path, parameters)
        .flattenMap([weak, credentials, cookieBefore](const ns::Value& reply) {
            if (auto failure = accountReplyFailure(reply)) return rx::Signal<VTOUserPtr>::error(*failure);
            // Another account now: nothing the last one was shown may be
            // served from the cache.
            emptyURLCache();
            // The login is written to the keychain before takeUser, so subscribers to the current
            // user see a user whose login is already saved.
            keepLogin(reply, credentials, cookieBefore);
            auto self = weak.lock();
            return rx::Signal<VTOUserPtr>::just(self ? self->takeUser(reply)
                                                     : mapping::JSONAdapter::modelOfClass<VTOUser>(reply));
        });
}

rx::Signal<VTOUserPtr> VTOUserStore::loginWithSavedCredentials() {
    const auto username = usernameFromKeychain();
    const auto password = passwordFromKeychain();
    // A missing or empty name or password fails at once with InvalidCredentials, and no request is
    // made.
    if (!username || username->empty() || !password || password->empty())
        return rx::Signal<VTOUserPtr>::error(vantuo::vto_errorWithCode(VTOErrorCodeInvalidCredentials));
    return loginWithUsername(*username, *password);
}

rx::Signal<VTOUserPtr> VTOUserStore::loginWithUsername(const std::string& username, const std::string& password) {
    vantuo::stores::dropAccountCacheFlag();
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    const ns::Value parameters = ns::Value::dict({{"login", username}, {"password", password}});
    return postForLogin("user/login", parameters, Credentials{username, password})
        .doError([weak](const ns::Error& error) {
            // A time-out or a server in trouble says nothing about the
            // credentials; only the service's verdict on them removes them.
            if (!isWrongCredentials(error)) return;
            if (auto self = weak.lock()) self->clearKeychainCredentials();
        });
}

// Makes this store the Google delegate, so didSignInForUser puts the outcome on
// signInInvocations_.
rx::Signal<VTOUserPtr> VTOUserStore::loginWithGooglePlus() {
    vantuo::stores::dropAccountCacheFlag();
    auto google = sdk::GoogleSignIn::sharedInstance();
    google->setDelegate(std::static_pointer_cast<sdk::GoogleSignInDelegate>(shared_from_this()));
    google->setShouldFetchBasicProfile(true);
    google->setClientID(
        ns::Bundle::main().objectForInfoDictionaryKey(kVTOGooglePlusAppIDKey).value_or(ns::Value()).asString());
    google->setServerClientID(kGoogleServerClientID);
    google->setScopes({"profile", "email"});

    // The first outcome is kept for whoever subscribes, also after it came.
    rx::ReplaySubject<Invocation> outcome(1);
    // Subscribing before signIn() means an outcome delivered during that call is still caught, and
    // take(1) ignores later callbacks.
    signInInvocations_.take(1).subscribe(outcome);
    google->signIn();

    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    // A sign-in that reports no error but no user gives a null token, which
    // loginWithGooglePlusAccessToken turns into GenericRetry. If the store is gone, the signal
    // completes empty.
    return rx::Signal<Invocation>(outcome).take(1).flattenMap([weak](const Invocation& invocation) {
        if (invocation.error) return rx::Signal<VTOUserPtr>::error(*invocation.error);
        auto self = weak.lock();
        if (!self) return rx::Signal<VTOUserPtr>::empty();
        return self->loginWithGooglePlusAccessToken(invocation.user ? invocation.user->idToken : std::nullopt);
    });
}

rx::Signal<VTOUserPtr> VTOUserStore::loginWithGooglePlusAccessToken(const std::optional<std::string>& idToken) {
    // A missing token fails without a request. No credentials are passed, so keepLogin removes any
    // saved name and password.
    if (!idToken) return rx::Signal<VTOUserPtr>::error(vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry));
    return postForLogin("user/loginGP", ns::Value::dict({{"accesstoken", *idToken}, {"client", "ios"}}), std::nullopt);
}

rx::Signal<sdk::FacebookAccessToken> VTOUserStore::openFacebookSession() {
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    // The manager is kept in fbsession_ so that logout and revocation can log it out later.
    return rx::Signal<sdk::FacebookAccessToken>([weak](rx::Subscriber<sdk::FacebookAccessToken> s) {
        auto facebook = sdk::FacebookLogin::shared();
        auto manager = facebook->makeLoginManager();
        if (auto self = weak.lock()) self->setFbsession(manager);
        manager->logIn({"public_profile", "email"},
                       [s, facebook](const std::optional<sdk::FacebookLoginResult>& result,
                                     const std::optional<ns::Error>& error) {
                           if (error) {
                               s.sendError(*error);
                               return;
                           }
                           // A missing result counts as a cancellation, like one the SDK marks
                           // cancelled.
                           if (!result || result->isCancelled) {
                               s.sendError(loginError(VTOLoginErrorCodeCancelled));
                               return;
                           }
                           // Both email and public_profile must be granted; lacking either gives
                           // the permissions-declined error.
                           const bool granted = result->grantedPermissions.count("email") &&
                                                result->grantedPermissions.count("public_profile");
                           // The SDK's current token is preferred, and the result's own token is
                           // the fallback.
                           auto token = facebook->currentAccessToken();
                           if (!token) token = result->token;
                           if (!granted || !token) {
                               s.sendError(loginError(VTOLoginErrorCodePermissionsDeclined));
                               return;
                           }
                           s.sendNext(*token);
                           s.sendCompleted();
                       });
        return rx::Disposable();
    });
}

rx::Signal<VTOUserPtr> VTOUserStore::loginWithFacebook() {
    vantuo::stores::dropAccountCacheFlag();
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    return openFacebookSession().flattenMap([weak](const sdk::FacebookAccessToken& token) {
        auto self = weak.lock();
        if (!self) return rx::Signal<VTOUserPtr>::empty();
        return self->loginWithFacebookAccessToken(token.tokenString);
    });
}

rx::Signal<VTOUserPtr> VTOUserStore::loginWithFacebookAccessToken(const std::string& accessToken) {
    vantuo::stores::dropAccountCacheFlag();
    return postForLogin("user/loginFB", ns::Value::dict({{"accesstoken", accessToken}, {"clientcode", "net"}}),
                        std::nullopt);
}

rx::Signal<VTOUserPtr> VTOUserStore::registerUserWithEmail(const std::string& email, const std::string& username,
                                                           const std::string& password, bool newsletter) {
    vantuo::stores::dropAccountCacheFlag();
    // Terms of use and data protection are always sent as accepted, and newsletter as the string
    // true or false.
    const ns::Value parameters = ns::Value::dict({{"email", email},
                                                  {"login", username},
                                                  {"password", password},
                                                  {"termsofuse", "true"},
                                                  {"dataprotect", "true"},
                                                  {"newsletter", newsletter ? "true" : "false"}});
    return postForLogin("user/register", parameters, std::nullopt);
}

// Changes no account state. A reply that reports failure gives the service's error, and a
// non-dictionary reply gives GenericRetry.
rx::Signal<ns::Value> VTOUserStore::resetUserPasswordWithEmailAddress(const std::string& email) {
    return vantuo::stores::sessionManager()
        ->vto_GET("user/resetpassword", ns::Value::dict({{"email", email}}))
        .flattenMap([](const ns::Value& reply) {
            if (vantuo::stores::replyReportsFailure(reply))
                return rx::Signal<ns::Value>::error(vantuo::vto_errorFromWebServiceResult(reply));
            if (!reply.isDictionary())
                return rx::Signal<ns::Value>::error(vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry));
            return rx::Signal<ns::Value>::just(reply);
        });
}

rx::Signal<VTOUserPtr> VTOUserStore::updateUserWithProfilePicture(const ui::UIImagePtr& image) {
    // A null image, or one jpegData refuses, fails with InvalidImageFormat before any request is
    // made.
    std::optional<ns::Data> jpeg = image ? jpegData(*image, kJPEGQuality) : std::nullopt;
    if (!jpeg) return rx::Signal<VTOUserPtr>::error(vantuo::vto_errorWithCode(VTOErrorCodeInvalidImageFormat));
    vantuo::stores::dropAccountCacheFlag();
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    auto request = vantuo::stores::sessionManager()->vto_POST(
        "user/update", ns::Value(), [data = std::move(*jpeg)](net::MultipartFormData& form) {
            form.appendPartWithFileData(data, "image", "image.jpg", "image/jpeg");
        });
    // Success sets the update flag, which refreshes the account at once through setDidUpdateUser.
    return userSignal(std::move(request)).doNext([weak](const VTOUserPtr&) {
        if (auto self = weak.lock()) self->setDidUpdateUser(true);
    });
}

rx::Signal<VTOUserPtr> VTOUserStore::updateUserWithNewsletter(bool newsletter) {
    vantuo::stores::dropAccountCacheFlag();
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    // Success sets the update flag, which refreshes the account at once.
    return postForUser("user/update", ns::Value::dict({{"newsletter", newsletter ? "true" : "false"}}))
        .doNext([weak](const VTOUserPtr&) {
            if (auto self = weak.lock()) self->setDidUpdateUser(true);
        });
}

// MARK: - Logout and deletion

rx::Signal<VTOUserPtr> VTOUserStore::logoutUser(const VTOUserPtr& user) {
    vantuo::stores::dropAccountCacheFlag();
    rx::Signal<VTOUserPtr> request;
    // A null user is treated as anonymous and logged out as a regular account.
    switch (user ? user->type() : VTOUserTypeAnonymousFTU) {
        case VTOUserTypeFacebook:
            request = logoutUserWithFacebook();
            break;
        case VTOUserTypeGooglePlus:
            request = logoutUserWithGooglePlus();
            break;
        default:
            request = logoutRegularUser();
            break;
    }
    // The cache is emptied when the signal is built, before the request has an answer.
    emptyURLCache();
    return request;
}

rx::Signal<VTOUserPtr> VTOUserStore::logoutRegularUser() {
    // Runs when the signal is built, so the saved login is gone whatever the logout request
    // answers.
    forgetLogin();
    return endingSession(postForUser("user/logout", ns::Value()));
}

rx::Signal<VTOUserPtr> VTOUserStore::logoutUserWithFacebook() {
    // The Facebook manager is logged out and dropped before the service logout is built.
    if (auto manager = fbsession()) manager->logOut();
    setFbsession(nullptr);
    return logoutRegularUser();
}

rx::Signal<VTOUserPtr> VTOUserStore::logoutUserWithGooglePlus() {
    // Google sign-out happens at once; the service logout follows through logoutRegularUser.
    sdk::GoogleSignIn::sharedInstance()->signOut();
    return logoutRegularUser();
}

rx::Signal<VTOUserPtr> VTOUserStore::deleteUserAccount(const VTOUserPtr& user) {
    vantuo::stores::dropAccountCacheFlag();
    // The next listener on this device must not see the deleted account's
    // lists, whatever the request's outcome.
    emptyURLCache();
    // A null user is deleted as a regular account.
    switch (user ? user->type() : VTOUserTypeAnonymousFTU) {
        case VTOUserTypeFacebook:
            return deleteFacebookUser();
        case VTOUserTypeGooglePlus:
            return deleteGooglePlusUser();
        default:
            return deleteRegularUser();
    }
}

rx::Signal<VTOUserPtr> VTOUserStore::deleteRegularUser() {
    // The saved login is forgotten when the signal is built; endingSession drops the jar's cookie
    // once the request answers.
    vantuo::stores::dropAccountCacheFlag();
    forgetLogin();
    return endingSession(postForUser("user/delete", ns::Value()));
}

rx::Signal<VTOUserPtr> VTOUserStore::deleteGooglePlusUser() {
    vantuo::stores::dropAccountCacheFlag();
    auto google = sdk::GoogleSignIn::sharedInstance();
    // didDisconnectWithUser puts the outcome on disconnectInvocations_, and the subscription
    // before disconnect() catches even an immediate one.
    google->setDelegate(std::static_pointer_cast<sdk::GoogleSignInDelegate>(shared_from_this()));
    rx::ReplaySubject<Invocation> outcome(1);
    disconnectInvocations_.take(1).subscribe(outcome);
    google->disconnect();

    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    // A disconnect error ends the chain, so no delete request is sent to the service.
    return rx::Signal<Invocation>(outcome).take(1).flattenMap([weak](const Invocation& invocation) {
        if (invocation.error) return rx::Signal<VTOUserPtr>::error(*invocation.error);
        auto self = weak.lock();
        if (!self) return rx::Signal<VTOUserPtr>::empty();
        return self->deleteRegularUser();
    });
}

rx::Signal<ns::Value> VTOUserStore::revokeFacebookPermissions() {
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    // Sends DELETE on me/permissions. After the answer the stored Facebook manager is logged out
    // and cleared, whichever way it went.
    return rx::Signal<ns::Value>([weak](rx::Subscriber<ns::Value> s) {
        sdk::FacebookLogin::shared()->startGraphRequest(
            "me/permissions", {}, "DELETE",
            [s, weak](const std::optional<ns::Value>& result, const std::optional<ns::Error>& error) {
                if (error || !result) {
                    // No error and no result together count as the NoResult login error.
                    s.sendError(error ? *error : loginError(VTOLoginErrorCodeNoResult));
                } else {
                    s.sendNext(*result);
                    s.sendCompleted();
                }
                if (auto self = weak.lock()) {
                    if (auto manager = self->fbsession()) manager->logOut();
                    self->setFbsession(nullptr);
                }
            });
        return rx::Disposable();
    });
}

rx::Signal<VTOUserPtr> VTOUserStore::deleteFacebookUser() {
    vantuo::stores::dropAccountCacheFlag();
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    // Steps run in order: open a Facebook session, revoke its permissions, then delete on the
    // service; an error at any step stops the later ones.
    return openFacebookSession()
        .flattenMap([weak](const sdk::FacebookAccessToken&) {
            auto self = weak.lock();
            return self ? self->revokeFacebookPermissions() : rx::Signal<ns::Value>::empty();
        })
        .flattenMap([weak](const ns::Value&) {
            auto self = weak.lock();
            return self ? self->deleteRegularUser() : rx::Signal<VTOUserPtr>::empty();
        });
}

// MARK: - Google sign-in callbacks

void VTOUserStore::didSignInForUser(sdk::GoogleSignIn&, const std::optional<sdk::GoogleUser>& user,
                                    const std::optional<ns::Error>& error) {
    // Each callback feeds a subject; a pending sign-in takes only the first value and ignores
    // later ones.
    signInInvocations_.sendNext(Invocation{user, error});
}

void VTOUserStore::didDisconnectWithUser(sdk::GoogleSignIn&, const std::optional<sdk::GoogleUser>& user,
                                         const std::optional<ns::Error>& error) {
    // A pending deletion takes only the first disconnect outcome.
    disconnectInvocations_.sendNext(Invocation{user, error});
}

// MARK: - Reports

rx::Signal<bool> VTOUserStore::postPlayLogWithStation(const std::string& station, const std::string& status,
                                                      unsigned long reconnect, const std::string& streamURL,
                                                      const std::string& stationType, unsigned long waitTime,
                                                      const std::string& streamFormat, unsigned long playbackTime) {
    // A missing version key gives the string of an empty value in playertype.
    const std::string version =
        ns::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString").value_or(ns::Value()).asString();
    // The kind of device, never the name its owner gave it.
    const sdk::DeviceInfo device = sdk::Device::current();
    // clienttimestamp is whole milliseconds since 1970: a time 1.5 s after the epoch gives 1500.
    const ns::Dictionary parameters{
        {"station", station},
        {"status", status},
        {"reconnect", reconnect},
        {"stream", streamURL},
        {"method", stationType},
        {"waittime", waitTime},
        {"streamimpl", streamFormat},
        {"playbacktime", playbackTime},
        {"playertype", ns::formatv("iOS Velmo %@", version)},
        {"sessionuuid", playlogSessionID_},
        {"clienttimestamp", ns::formatv("%.0f", ns::Date::now().timeIntervalSince1970() * 1000.0)},
        {"os", ns::formatv("%@ %@ %@", device.model, device.systemName, device.systemVersion)},
        {"connection", connectionName()},
        {"buffertime", 3},
    };
    std::weak_ptr<VTOUserStore> weak = weak_from_this();
    return vantuo::stores::sessionManager()
        ->vto_GET("user/playlog", ns::Value(parameters))
        .flattenMap([weak, station](const ns::Value& reply) {
            // A reply that fails replySucceeded becomes the service's error, and no station change
            // is recorded.
            if (!vantuo::stores::replySucceeded(reply))
                return rx::Signal<bool>::error(vantuo::vto_errorFromWebServiceResult(reply));
            if (auto self = weak.lock()) {
                bool changed = false;
                {
                    std::lock_guard lock(self->mutex_);
                    // Only a station different from the last reported one notifies, and that
                    // notification invalidates the cached recents.
                    if (self->lastStationID_ != station) {
                        self->lastStationID_ = station;
                        changed = true;
                    }
                }
                if (changed) self->userChangedStationSubject_.sendNext(true);
                // Fetches only when the user is first-time or flagged as updated.
                self->refreshUserAccount();
            }
            return rx::Signal<bool>::just(true);
        })
        .replayLazily();
}

// Gives the reply's success field as a bool, with no failure check on the body, so a refusal told
// in the body arrives as that value.
rx::Signal<bool> VTOUserStore::updateUserWithRTAInfo(const std::string& answer) {
    vantuo::stores::dropAccountCacheFlag();
    return vantuo::stores::sessionManager()
        ->vto_POST("user/rta", ns::Value::dict({{"result", answer}}))
        .map([](const ns::Value& reply) { return reply.get("success").asBool(); });
}

}  // namespace vantuo

// The user store against the fake web service: the account and its login
// cookie across restarts, the saved credentials, the three ways to log in,
// logout and deletion with the URL cache, profile updates, the play log,
// the rate-prompt answer, and where secrets may and may not go.

#include "service/VTOUserStore.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <iostream>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/TerminalText.h"
#include "sdk/Keychain.h"
#include "service/NSError+Radio.h"
#include "service/StoreFixture.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RealTime.h"
#include "support/fakeservice/HostileFronts.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::FakeWebService;

// Fixture for the user store tests, built on StoreTest's fake service and stores: it keeps the
// fixture account's login and password and adds helpers to log in, read the session cookie from
// the jar, count requests per route, and start again on the same or another home.
class UserStoreTest : public vantuo::test::StoreTest {
protected:
    // The base SetUp runs first, because the fixture credentials are read from service_ right
    // after it.
    void SetUp() override {
        StoreTest::SetUp();
        std::tie(login_, password_) = service_->fixtureCredentials();
    }

    // Looked up on each call instead of kept, so that after the stores are reset the tests reach
    // the store that is current then.
    std::shared_ptr<VTOUserStore> store() { return VTOUserStore::sharedStore(); }

    // EXPECT rather than ASSERT: a failed login records a failure and still returns what valueOf
    // gave, which callers may check themselves.
    VTOUserPtr logIn() {
        auto user = valueOf(store()->loginWithUsername(login_, password_));
        EXPECT_TRUE(user && user->type() == VTOUserTypeRegular);
        return user;
    }

    // Builds a user of the given type through the JSON adapter, with nothing but its userType. The
    // array is indexed by the enum's value, so its order has to follow VTOUserType's, and type
    // must be one of its five values.
    static VTOUserPtr userOfType(VTOUserType type) {
        static const char* names[] = {"ANONYMOUS_FTU", "ANONYMOUS_RU", "REGULAR", "FACEBOOK", "GOOGLEPLUS"};
        return mapping::JSONAdapter::modelOfClass<VTOUser>(ns::Value::dict({{"userType", names[type]}}));
    }

    // The session cookie's value in the jar, for the account address.
    static std::optional<std::string> jarCookie() {
        // With no account address there is no cookie to look for.
        auto url = VTOUserStore::accountURL();
        if (!url) return std::nullopt;
        // The first cookie named like the login cookie wins; cookies of other names for the same
        // address are passed over.
        for (const auto& c : net::HTTPCookieStorage::shared()->cookiesForURL(*url))
            if (c.name() == kVTOLoginCookieName) return c.value();
        return std::nullopt;
    }

    // A new process: the jar lost its cookies, the defaults and the stores
    // are read again, the session manager is made anew.
    void relaunchWithEmptyJar() {
        // Settling first lets work still under way end before the jar, the defaults and the stores
        // it might write to are replaced.
        settle();
        // The cookies are removed before the shared storage is reset, so the storage made anew
        // starts empty; the session can then come back only through the store's saved copy.
        net::HTTPCookieStorage::shared()->removeAllCookies();
        net::HTTPCookieStorage::resetSharedForTesting();
        restart();
        resetStores();
        // A new session manager, still aimed at the same fake service.
        VTORadioSessionManager::setSharedManager(
            VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));
    }

    // How many requests the fake service has seen on one route since it started or was last
    // cleared.
    std::size_t requests(std::string_view route) { return service_->requestCount(route); }

    // A start of the program on another home: nothing of this run's
    // settings, cookies or stores goes with it.
    void startOn(const std::filesystem::path& home) {
        // Pending work finishes on the old home before VANTUO_HOME is changed under it.
        settle();
        ::setenv("VANTUO_HOME", home.c_str(), 1);
        // The home path is read again from the variable just set; the defaults, cookie storage and
        // stores below are then opened on that home.
        ns::Paths::reset();
        ns::UserDefaults::discardStandard();
        net::HTTPCookieStorage::resetSharedForTesting();
        resetStores();
        VTORadioSessionManager::setSharedManager(
            VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));
    }

    // The fixture account's login and password, as the fake service knows them.
    std::string login_, password_;
};

// MARK: - Account and login cookie

TEST_F(UserStoreTest, LoginKeepsTheSessionAcrossARestartThroughTheSavedCookie) {
    // The login posts the credentials, saves them in the keychain and puts the session cookie in
    // the jar; each is checked below.
    auto user = logIn();
    EXPECT_EQ(store()->currentUser(), user);
    auto sent = service_->lastRequest("user/login");
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->param("login"), login_);
    EXPECT_EQ(sent->param("password"), password_);
    EXPECT_EQ(store()->usernameFromKeychain(), login_);
    EXPECT_EQ(store()->passwordFromKeychain(), password_);
    // The session value is kept to compare with what later requests send and what the store saves.
    const auto session = jarCookie();
    ASSERT_TRUE(session);

    // The account read carries the session cookie the login set.
    user = valueOf(store()->fetchCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userName(), "listener");
    sent = service_->lastRequest("user/account");
    EXPECT_EQ(sent->cookie(FakeWebService::kSessionCookie), session);
    EXPECT_FALSE(sent->hasParam("apikey")) << "a request without parameters carries no key";
    // The store keeps its own copy of the login cookie's properties, and its value must match the
    // jar's.
    auto saved = VTOUserStore::savedLoginCookieProperties();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("Value").asString(), *session);
    // Logging in is reported to the push service, and the account is backed up with its id 4711
    // and e-mail.
    EXPECT_EQ(push_->deviceInformation().at("user_logged_in").asString(), "YES");
    ASSERT_TRUE(VTOUserStore::accountBackup());
    EXPECT_EQ(VTOUserStore::accountBackup()->at("id").asInt(), 4711);
    EXPECT_EQ(em_->currentUserId().asInt(), 4711);
    EXPECT_EQ(VTOUserStore::userFromBackup()->email(), "listener@example.org");

    // From here on the jar is empty: only the saved copy can restore the session.
    relaunchWithEmptyJar();
    ASSERT_FALSE(jarCookie());
    // The account read puts the saved cookie back into the jar before sending, so the regular user
    // is returned and the jar again holds the same value.
    user = valueOf(VTOUserStore::sharedStore()->fetchCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->type(), VTOUserTypeRegular);
    EXPECT_EQ(service_->lastRequest("user/account")->cookie(FakeWebService::kSessionCookie), session);
    EXPECT_EQ(jarCookie(), session);
    EXPECT_EQ(VTOUserStore::savedLoginCookieProperties()->at("Value").asString(), *session);
}

TEST_F(UserStoreTest, TheSavedCookieIsRewrittenOnlyWhenTheServiceChangedIt) {
    logIn();
    valueOf(store()->fetchCurrentUser());
    const auto session = jarCookie();
    ASSERT_TRUE(session);

    // A write replaces the keychain file: its inode shows whether one
    // happened.
    auto inode = [] {
        struct stat st {};
        ::stat(sdk::Keychain::defaultFilePath().c_str(), &st);
        return st.st_ino;
    };
    const auto before = inode();
    valueOf(store()->fetchCurrentUser());
    // An account read whose cookie equals the saved copy writes nothing.
    EXPECT_EQ(inode(), before);

    // A saved copy that differs from the cookie is brought up to date.
    VTOUserStore::saveLoginCookieProperties({{"Name", "marker"}});
    // The saved copy named "marker" differs from the cookie, so this read replaces it with the
    // real one.
    valueOf(store()->fetchCurrentUser());
    EXPECT_EQ(VTOUserStore::savedLoginCookieProperties()->at("Value").asString(), *session);

    // The same cookie with a new expiry is a change.
    const ns::Value expiresBefore = VTOUserStore::savedLoginCookieProperties()->at("Expires");
    // The same name and value as before but with Max-Age=999, so only the expiry differs from the
    // saved copy; the store must count that as a change.
    FakeResponse renewed =
        FakeResponse::json(ns::Value::dict({{"id", 4711}, {"userName", "listener"}, {"userType", "REGULAR"}}));
    renewed.headers.emplace_back("Set-Cookie", std::string(kVTOLoginCookieName) + "=" + *session +
                                                   "; Path=/; Max-Age=999; Secure; HttpOnly");
    // The scripted reply is used for one request of the route, after which the service answers as
    // usual.
    service_->script("user/account", renewed, 1);
    valueOf(store()->fetchCurrentUser());
    auto saved = VTOUserStore::savedLoginCookieProperties();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("Name").asString(), kVTOLoginCookieName);
    EXPECT_EQ(saved->at("Value").asString(), *session);
    EXPECT_NE(saved->at("Expires"), expiresBefore);
}

TEST_F(UserStoreTest, ASavedCookieThatIsNotTheServicesLoginCookieIsNeverSent) {
    const std::string host = ns::URL::parse(service_->apiBaseURL())->host();
    // Each entry differs from the service's login cookie in one respect: another domain, another
    // name, another path, or an expiry a minute ago.
    const std::vector<ns::Dictionary> foreign = {
        {{"Name", kVTOLoginCookieName}, {"Value", "stolen"}, {"Domain", "elsewhere.example"}, {"Path", "/"}},
        {{"Name", "tracking"}, {"Value", "stolen"}, {"Domain", host}, {"Path", "/"}},
        {{"Name", kVTOLoginCookieName}, {"Value", "stolen"}, {"Domain", host}, {"Path", "/somewhere-else/"}},
        {{"Name", kVTOLoginCookieName}, {"Value", "stolen"}, {"Domain", host}, {"Path", "/"},
         {"Expires", ns::Date::now().addingTimeInterval(-60)}},
    };
    // Each foreign copy is saved in turn and must be dropped on the next account read, not sent:
    // the user comes back anonymous.
    for (const auto& properties : foreign) {
        VTOUserStore::saveLoginCookieProperties(properties);
        auto user = valueOf(store()->fetchCurrentUser());
        ASSERT_TRUE(user);
        EXPECT_TRUE(user->isAnonymous());
        auto sent = service_->lastRequest("user/account");
        // value_or("") counts a request without any Cookie header as clean.
        EXPECT_FALSE(sent->header("Cookie").value_or("").find("stolen") != std::string::npos);
        EXPECT_FALSE(VTOUserStore::savedLoginCookieProperties()) << "dropped, not kept";
    }
    // After only foreign cookies the push service is told no one is logged in.
    EXPECT_EQ(push_->deviceInformation().at("user_logged_in").asString(), "NO");
}

TEST_F(UserStoreTest, TheAccountBackupIsReadBackOnlyAsPlainJSON) {
    auto& defaults = ns::UserDefaults::standard();
    // Encodes a value with Archive and wraps the bytes as Data, the form in which the backup sits
    // in the defaults.
    auto archived = [](const ns::Value& v) {
        const std::string bytes = ns::Archive::encode(v);
        return ns::Value(ns::Data(bytes.begin(), bytes.end()));
    };
    // Refused: a string, three raw bytes, an archived list, and archived dictionaries holding a
    // date or data; each yields neither a backup nor a user.
    const std::vector<ns::Value> refused = {
        ns::Value("not data"),
        ns::Value(ns::Data{1, 2, 3}),
        archived(ns::Value::array({ns::Value::dict({{"id", 1}})})),
        archived(ns::Value::dict({{"id", 1}, {"when", ns::Date(1e9)}})),
        archived(ns::Value::dict({{"id", 1}, {"blob", ns::Data{0}}})),
    };
    for (const auto& stored : refused) {
        defaults.set(kVTOUserBackupKey, stored);
        EXPECT_FALSE(VTOUserStore::accountBackup()) << stored;
        EXPECT_FALSE(VTOUserStore::userFromBackup());
    }
    // An archived dictionary of plain JSON values is accepted and read back as a user.
    defaults.set(kVTOUserBackupKey, archived(json(R"({"id": 7, "userName": "kim", "userType": "REGULAR"})")));
    ASSERT_TRUE(VTOUserStore::userFromBackup());
    EXPECT_EQ(VTOUserStore::userFromBackup()->userName(), "kim");
}

// MARK: - Saved credentials

TEST_F(UserStoreTest, OnlyTheServicesVerdictOnTheCredentialsRemovesThem) {
    // Saved credentials that the service accepts; the failures below decide whether they survive.
    store()->storeKeychainCredentials(login_, password_);

    // Server trouble or no answer in time say nothing about the password.
    service_->script("user/login", FakeResponse::text(503, "<html>maintenance</html>"), 1);
    // A 503 page maps to GenericRetry and leaves the saved password where it was.
    auto busy = await(store()->loginWithSavedCredentials());
    ASSERT_TRUE(busy.error);
    EXPECT_EQ(busy.error->code(), VTOErrorCodeGenericRetry);
    EXPECT_EQ(store()->passwordFromKeychain(), password_);

    // A wrong password is the service's verdict: the error is InvalidCredentials in VTOErrorDomain
    // and both saved items are removed.
    auto wrong = await(store()->loginWithUsername(login_, "not-the-password"));
    ASSERT_TRUE(wrong.error);
    EXPECT_EQ(wrong.error->domain(), VTOErrorDomain);
    EXPECT_EQ(wrong.error->code(), VTOErrorCodeInvalidCredentials);
    EXPECT_FALSE(store()->usernameFromKeychain());
    EXPECT_FALSE(store()->passwordFromKeychain());

    // An account the service does not know is also a verdict, AccountDoesNotExist, and removes
    // what was saved.
    store()->storeKeychainCredentials("nobody", "whatever");
    auto unknown = await(store()->loginWithSavedCredentials());
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->code(), VTOErrorCodeAccountDoesNotExist);
    EXPECT_FALSE(store()->usernameFromKeychain());
}

// A login reply is an account only when it is one: the service's failure
// with status 200, a page, a record of no account, a reply too large or
// without end, and a refusal whose message holds controls all fail with a
// message fit for the screen, keep the account as it was and save nothing.
TEST_F(UserStoreTest, ALoginReplyThatIsNoAccountFailsAndSavesNothing) {
    // A reply flagged endless with 64 KiB of spaces as its body; the login has to give up on it
    // within the real-time bound.
    FakeResponse endless;
    endless.endless = true;
    endless.body = std::string(64 * 1024, ' ');
    struct Case {
        const char* what;
        FakeResponse reply;
        long code;
    };
    // The page and the refusal carry escape and other control bytes that must not reach the
    // message; a code of 0 means any error code will do, and 9 << 20 makes a reply of 9 MiB of
    // padding.
    const Case cases[] = {
        {"the service's failure with status 200", test::hostile::failureWithSuccessStatus(), VTOErrorCodeInvalidCredentials},
        {"a page", FakeResponse::text(200, "<html>\x1b]0;owned\x07 welcome</html>", "application/json"),
         VTOErrorCodeGenericRetry},
        {"a record of no account", FakeResponse::json(ns::Value::dict({{"greeting", "hello"}})), VTOErrorCodeGenericRetry},
        {"a list", FakeResponse::json(ns::Value::array({1, 2})), VTOErrorCodeGenericRetry},
        {"a refusal with controls", FakeResponse::error(400, 311, "bad\x1b[2J\x9b" "31m"), VTOErrorCodeInvalidCredentials},
        {"a reply too large", FakeResponse::json(ns::Value::dict({{"userType", "REGULAR"}, {"pad", std::string(9 << 20, 'x')}})), 0},
        {"a reply without end", endless, 0},
    };
    // The account before the failing logins; none of them may replace it.
    const VTOUserPtr before = store()->currentUser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service_->script("user/login", c.reply, 1);
        // Awaited with kRealTimeBound so that the endless reply cannot hold the test forever.
        auto outcome = await(store()->loginWithUsername(login_, password_), vantuo::test::kRealTimeBound);
        ASSERT_TRUE(outcome.error);
        if (c.code) EXPECT_EQ(outcome.error->code(), c.code);
        const std::string message = outcome.error->localizedDescription();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(ns::terminalSafe(message), message) << "no control characters";
        // The message also stays short enough to show, at most 400 bytes.
        EXPECT_LE(message.size(), 400u);
        EXPECT_FALSE(store()->usernameFromKeychain());
        EXPECT_FALSE(store()->passwordFromKeychain());
        EXPECT_EQ(store()->currentUser(), before);
    }
}

// Every other account reply is read for the service's failure, whatever
// its status.
TEST_F(UserStoreTest, EveryAccountReplyIsReadForTheServicesFailure) {
    const VTOUserPtr user = logIn();
    struct Case {
        const char* route;
        std::function<ns::Error()> run;
    };
    // Awaits a signal and returns its error, or an error of domain "none" and code 0 when there
    // was none, so a missing failure shows as a failed check below rather than a crash.
    const auto failureOf = [&](auto signal) {
        auto outcome = await(signal);
        return outcome.error.value_or(ns::Error("none", 0, "no error"));
    };
    // Each route gets the service's failure wrapped in a success status and must turn it into
    // InvalidCredentials without changing the current account.
    const Case cases[] = {
        {"user/register", [&] { return failureOf(store()->registerUserWithEmail("new@example.org", "newbie", "secret1", false)); }},
        {"user/update", [&] { return failureOf(store()->updateUserWithNewsletter(false)); }},
        {"user/resetpassword", [&] { return failureOf(store()->resetUserPasswordWithEmailAddress("listener@example.org")); }},
        {"user/logout", [&] { return failureOf(store()->logoutUser(user)); }},
        {"user/delete", [&] { return failureOf(store()->deleteUserAccount(user)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        service_->script(c.route, test::hostile::failureWithSuccessStatus(), 1);
        const ns::Error error = c.run();
        EXPECT_EQ(error.domain(), VTOErrorDomain);
        EXPECT_EQ(error.code(), VTOErrorCodeInvalidCredentials);
        EXPECT_EQ(store()->currentUser(), user) << "the account stays as it was";
    }
}

// What a run ended in the middle of a login change leaves: every state the
// keychain file passes through, read as the next start would read it.
TEST_F(UserStoreTest, ALoginChangeEndedAtAnyWriteLeavesTheOldOrTheNewLoginWhole) {
    // The old login; every state the next change passes through must hold it whole or the new one
    // whole.
    store()->storeKeychainCredentials("anna", "pw-A-1111");
    const auto keychainFile = sdk::Keychain::defaultFilePath();
    // The copies go two directories above the keychain file, out of the way of the keychain
    // itself.
    const auto scratch = keychainFile.parent_path().parent_path() / "states";
    int states = 0;
    // After each write of the keychain, the file as it then is gets copied into a numbered
    // directory, so every step of the change is kept for reading below.
    sdk::Keychain::setAfterWriteForTesting([&](const std::filesystem::path& file) {
        std::filesystem::create_directories(scratch / std::to_string(states));
        std::filesystem::copy_file(file, scratch / std::to_string(states) / file.filename());
        ++states;
    });
    store()->storeKeychainCredentials("bert", "pw-B-2222");
    // The hook is removed so that later writes are not copied.
    sdk::Keychain::setAfterWriteForTesting(nullptr);
    ASSERT_GT(states, 0);
    for (int i = 0; i < states; ++i) {
        SCOPED_TRACE("state " + std::to_string(i));
        // Each copy is opened as a keychain of its own, as the next start would open the file.
        sdk::Keychain left(scratch / std::to_string(i) / keychainFile.filename(), sdk::Keychain::defaultService());
        const auto user = left.stringForKey(kVTOKeychainKeyUsername), password = left.stringForKey(kVTOKeychainKeyPassword);
        // A mix such as anna with bert's password counts as neither and fails.
        const bool old = user == "anna" && password == "pw-A-1111", changed = user == "bert" && password == "pw-B-2222";
        EXPECT_TRUE(old || changed) << user.value_or("(none)") << " / " << password.value_or("(none)");
    }
    EXPECT_EQ(store()->usernameFromKeychain(), "bert");
    EXPECT_EQ(store()->passwordFromKeychain(), "pw-B-2222");
}

TEST_F(UserStoreTest, SavedCredentialsLoginNeedsBothItems) {
    // A login with an empty password, then one with an empty user name: both fail as
    // InvalidCredentials.
    for (auto [user, password] : std::vector<std::pair<std::string, std::string>>{{login_, ""}, {"", password_}}) {
        store()->storeKeychainCredentials(user, password);
        auto o = await(store()->loginWithSavedCredentials());
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code(), VTOErrorCodeInvalidCredentials);
    }
    store()->clearKeychainCredentials();
    EXPECT_TRUE(await(store()->loginWithSavedCredentials()).error);
    // Neither the half-filled nor the cleared credentials reach the service.
    EXPECT_EQ(requests("user/login"), 0u);

    store()->storeKeychainCredentials(login_, password_);
    auto user = valueOf(store()->loginWithSavedCredentials());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userName(), "listener");
}

// MARK: - Outside sign-in

TEST_F(UserStoreTest, GoogleSignInLogsInWithTheIDTokenOnceAndEnds) {
    // The scripted Google client answers the next sign-in with a user holding an ID token.
    google_->queueSignInOutcome(sdk::ScriptedGoogleSignIn::Outcome::signedIn(
        sdk::GoogleUser{"g-1", std::string("google-id-token"), "google.listener@example.org", "G"}));
    auto o = await(store()->loginWithGooglePlus());
    ASSERT_FALSE(o.error) << o.error->localizedDescription();
    // The signal gives one user and then ends.
    EXPECT_TRUE(o.completed);
    ASSERT_EQ(o.values.size(), 1u);
    EXPECT_EQ(o.values[0]->type(), VTOUserTypeGooglePlus);
    auto sent = service_->lastRequest("user/loginGP");
    EXPECT_EQ(sent->param("accesstoken"), "google-id-token");
    EXPECT_EQ(sent->param("client"), "ios");
    EXPECT_EQ(google_->scopes(), (std::vector<std::string>{"profile", "email"}));
    EXPECT_TRUE(google_->shouldFetchBasicProfile());
    EXPECT_FALSE(google_->serverClientID().empty());
    // The store registers itself as the Google client's delegate.
    EXPECT_EQ(google_->delegate(), std::static_pointer_cast<sdk::GoogleSignInDelegate>(store()));

    // A later sign-in outcome does not log in again on the ended signal.
    google_->queueSignInOutcome(sdk::ScriptedGoogleSignIn::Outcome::signedIn(
        sdk::GoogleUser{"g-1", std::string("another-token"), "", ""}));
    // A later sign-in reaches the delegate again, but the ended signal sends no second login, so
    // the route still counts one request.
    google_->signIn();
    settle();
    EXPECT_EQ(requests("user/loginGP"), 1u);
}

TEST_F(UserStoreTest, GoogleSignInFailuresCarryTheirError) {
    // A cancelled sign-in passes on Google's own domain and code.
    google_->queueSignInOutcome(sdk::ScriptedGoogleSignIn::Outcome::failed(
        ns::Error(sdk::kGoogleSignInErrorDomain, sdk::kGoogleSignInErrorCodeCanceled, std::string("cancelled"))));
    auto cancelled = await(store()->loginWithGooglePlus());
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->domain(), sdk::kGoogleSignInErrorDomain);
    EXPECT_EQ(cancelled.error->code(), sdk::kGoogleSignInErrorCodeCanceled);

    // A signed-in user without an ID token cannot log in and fails with GenericRetry.
    google_->queueSignInOutcome(sdk::ScriptedGoogleSignIn::Outcome::signedIn(sdk::GoogleUser{"g-1", std::nullopt, "", ""}));
    auto noToken = await(store()->loginWithGooglePlus());
    ASSERT_TRUE(noToken.error);
    EXPECT_EQ(noToken.error->code(), VTOErrorCodeGenericRetry);

    // The default client of a device without Google sign-in.
    sdk::GoogleSignIn::setSharedInstance(nullptr);
    // With the shared client set to null the store meets the default client, which reports
    // Unavailable.
    auto unavailable = await(store()->loginWithGooglePlus());
    ASSERT_TRUE(unavailable.error);
    EXPECT_EQ(unavailable.error->code(), sdk::kGoogleSignInErrorCodeUnavailable);
    // None of the three failures reached the service.
    EXPECT_EQ(requests("user/loginGP"), 0u);
}

TEST_F(UserStoreTest, FacebookLoginNeedsProfileAndEmail) {
    facebook_->queueLoginOutcome(sdk::ScriptedFacebookLogin::LoginOutcome::granted("fb-access-token"));
    auto user = valueOf(store()->loginWithFacebook());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->type(), VTOUserTypeFacebook);
    auto sent = service_->lastRequest("user/loginFB");
    EXPECT_EQ(sent->param("accesstoken"), "fb-access-token");
    EXPECT_EQ(sent->param("clientcode"), "net");
    // back() is the most recent permission request, made by this login.
    EXPECT_EQ(facebook_->requestedPermissions().back(), (std::vector<std::string>{"public_profile", "email"}));
    // A Facebook login leaves the store with a Facebook session.
    EXPECT_TRUE(store()->fbsession());

    struct Case {
        sdk::ScriptedFacebookLogin::LoginOutcome outcome;
        std::string domain;
        long code;
    };
    // Cancelled, granted without email, and the SDK's own failure: the first two map to the
    // store's login errors, the third keeps Facebook's domain and code.
    const std::vector<Case> cases = {
        {sdk::ScriptedFacebookLogin::LoginOutcome::cancelled(), VTOLoginErrorDomain, VTOLoginErrorCodeCancelled},
        {sdk::ScriptedFacebookLogin::LoginOutcome::granted("t", {"public_profile"}), VTOLoginErrorDomain,
         VTOLoginErrorCodePermissionsDeclined},
        {sdk::ScriptedFacebookLogin::LoginOutcome::failed(ns::Error(sdk::kFacebookErrorDomain, 2, std::string("net"))),
         sdk::kFacebookErrorDomain, 2},
    };
    for (const auto& c : cases) {
        facebook_->queueLoginOutcome(c.outcome);
        auto o = await(store()->loginWithFacebook());
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->domain(), c.domain);
        EXPECT_EQ(o.error->code(), c.code);
        EXPECT_FALSE(o.error->localizedDescription().empty());
    }
    // Only the first, granted login reached the service.
    EXPECT_EQ(requests("user/loginFB"), 1u);
}

TEST_F(UserStoreTest, ASuccessfulLoginEmptiesTheCacheOfTheAccountBefore) {
    // A disk cache holding one stored response stands for the previous account's cached data.
    auto cache = installDiskCacheWithOneResponse();
    EXPECT_TRUE(await(store()->loginWithUsername(login_, "wrong")).error);
    EXPECT_TRUE(cached(*cache)) << "a failed login changes no account";
    // Only a login that succeeds empties the cache.
    logIn();
    EXPECT_FALSE(cached(*cache));
}

// MARK: - Logout and deletion

TEST_F(UserStoreTest, LogoutEmptiesTheCacheAndClearsCredentialsBeforeTheRequest) {
    auto user = logIn();
    valueOf(store()->fetchCurrentUser());
    // The cache is installed after the login, so only the logout can empty it.
    auto cache = installDiskCacheWithOneResponse();
    // The signal is not awaited yet: the checks below show what the call does before any request
    // is made.
    auto logout = store()->logoutUser(user);
    EXPECT_FALSE(cached(*cache));
    EXPECT_FALSE(store()->passwordFromKeychain());
    EXPECT_EQ(requests("user/logout"), 0u);

    // Awaiting sends the request; the anonymous user that results becomes current, and the cookie
    // is gone from both the jar and the saved copy.
    auto after = valueOf(logout);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->isAnonymous());
    EXPECT_EQ(store()->currentUser(), after);
    EXPECT_FALSE(VTOUserStore::savedLoginCookieProperties()) << "the ended session's cookie is not kept";
    EXPECT_FALSE(jarCookie());

    // Also when the request then fails.
    installDiskCacheWithOneResponse();
    // A failing logout still empties the cache at the call.
    service_->script("user/logout", FakeResponse::text(503, "busy"), 1);
    auto failing = store()->logoutUser(user);
    // The cache is fetched through the shared instance since the one just installed was not kept.
    EXPECT_FALSE(cached(*std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared())));
    EXPECT_TRUE(await(failing).error);
}

TEST_F(UserStoreTest, LogoutSignsOutOfTheProviderFirst) {
    facebook_->queueLoginOutcome(sdk::ScriptedFacebookLogin::LoginOutcome::granted("fb-access-token"));
    auto fbUser = valueOf(store()->loginWithFacebook());
    // Saved credentials left over beside a Facebook login must be cleared by its logout too.
    store()->storeKeychainCredentials("left", "over");
    auto logout = store()->logoutUser(fbUser);
    // The provider's logout happens at the call, before the signal is awaited.
    EXPECT_EQ(facebook_->logoutCount(), 1);
    EXPECT_FALSE(store()->fbsession());
    EXPECT_FALSE(store()->usernameFromKeychain());
    valueOf(logout);

    // A Google user built by type alone is enough for the store to sign out of Google.
    auto logoutGoogle = store()->logoutUser(userOfType(VTOUserTypeGooglePlus));
    EXPECT_EQ(google_->signOutCount(), 1);
    valueOf(logoutGoogle);
    // Both logouts still reach the service after the provider's.
    EXPECT_EQ(requests("user/logout"), 2u);
}

TEST_F(UserStoreTest, DeletingTheAccountEmptiesTheCacheSoTheNextListenerSeesNothingOfIt) {
    auto user = logIn();
    auto cache = installDiskCacheWithOneResponse();
    // As with logout, the cache and the password go at the call.
    auto deletion = store()->deleteUserAccount(user);
    EXPECT_FALSE(cached(*cache));
    EXPECT_FALSE(store()->passwordFromKeychain());
    auto after = valueOf(deletion);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->isAnonymous());
    // Deletion is sent as a POST; afterwards the fake service no longer knows the account.
    EXPECT_EQ(service_->lastRequest("user/delete")->method, "POST");
    // The account is gone from the service.
    auto again = await(store()->loginWithUsername(login_, password_));
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->code(), VTOErrorCodeAccountDoesNotExist);
}

TEST_F(UserStoreTest, DeletingAFacebookAccountRevokesThePermissionsFirst) {
    facebook_->queueLoginOutcome(sdk::ScriptedFacebookLogin::LoginOutcome::granted("fb-delete-token"));
    // The Graph call answers with success true, which lets the deletion go on.
    facebook_->queueGraphOutcome({ns::Value::dict({{"success", true}}), std::nullopt});
    auto after = valueOf(store()->deleteUserAccount(userOfType(VTOUserTypeFacebook)));
    ASSERT_TRUE(after);
    ASSERT_EQ(facebook_->graphCalls().size(), 1u);
    // The deletion first sends DELETE on me/permissions with the token of the login it made.
    EXPECT_EQ(facebook_->graphCalls()[0].path, "me/permissions");
    EXPECT_EQ(facebook_->graphCalls()[0].method, "DELETE");
    EXPECT_EQ(facebook_->graphCalls()[0].tokenString, "fb-delete-token");
    EXPECT_EQ(facebook_->logoutCount(), 1);
    EXPECT_FALSE(store()->fbsession());
    EXPECT_EQ(requests("user/delete"), 1u);

    // A refused revocation ends there, without deleting.
    facebook_->queueLoginOutcome(sdk::ScriptedFacebookLogin::LoginOutcome::granted("fb-delete-token"));
    // A Graph call with neither result nor error counts as refused: NoResult, and user/delete
    // keeps its single request.
    facebook_->queueGraphOutcome({std::nullopt, std::nullopt});
    auto refused = await(store()->deleteUserAccount(userOfType(VTOUserTypeFacebook)));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), VTOLoginErrorCodeNoResult);
    EXPECT_EQ(requests("user/delete"), 1u);
}

TEST_F(UserStoreTest, DeletingAGoogleAccountDisconnectsFirst) {
    // An empty outcome is the disconnect's default answer and counts as success.
    google_->setDefaultDisconnectOutcome(sdk::ScriptedGoogleSignIn::Outcome{});
    auto deletion = store()->deleteUserAccount(userOfType(VTOUserTypeGooglePlus));
    // The disconnect happens at the call, before the signal is awaited.
    EXPECT_EQ(google_->disconnectCount(), 1);
    auto o = await(deletion);
    ASSERT_FALSE(o.error);
    EXPECT_TRUE(o.completed);
    EXPECT_EQ(requests("user/delete"), 1u);

    // A failed disconnect keeps Google's error domain and stops the deletion before its request.
    google_->queueDisconnectOutcome(sdk::ScriptedGoogleSignIn::Outcome::failed(
        ns::Error(sdk::kGoogleSignInErrorDomain, sdk::kGoogleSignInErrorCodeUnknown, std::string("no"))));
    auto failed = await(store()->deleteUserAccount(userOfType(VTOUserTypeGooglePlus)));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain(), sdk::kGoogleSignInErrorDomain);
    EXPECT_EQ(requests("user/delete"), 1u);
}

// MARK: - Registration and profile

TEST_F(UserStoreTest, RegistrationSendsTheTermsAndTheNewsletterChoice) {
    // The newsletter choice is false here; the terms of use and data protection go as true.
    auto user = valueOf(store()->registerUserWithEmail("kim@example.org", "kim", "kims-password", false));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userName(), "kim");
    EXPECT_EQ(store()->currentUser(), user);
    auto sent = service_->lastRequest("user/register");
    EXPECT_EQ(sent->param("email"), "kim@example.org");
    EXPECT_EQ(sent->param("login"), "kim");
    EXPECT_EQ(sent->param("password"), "kims-password");
    EXPECT_EQ(sent->param("termsofuse"), "true");
    EXPECT_EQ(sent->param("dataprotect"), "true");
    EXPECT_EQ(sent->param("newsletter"), "false");
    // Unlike a login, a registration leaves the keychain empty.
    EXPECT_FALSE(store()->usernameFromKeychain()) << "registration saves no credentials";

    // The same e-mail and login again: the service reports AccountAlreadyExists.
    auto taken = await(store()->registerUserWithEmail("kim@example.org", "kim", "kims-password", true));
    ASSERT_TRUE(taken.error);
    EXPECT_EQ(taken.error->code(), VTOErrorCodeAccountAlreadyExists);
}

TEST_F(UserStoreTest, ProfilePictureIsOneJPEGPartAndTheAccountIsReadAgain) {
    logIn();
    // A 4 by 4 image with four bytes per pixel, 64 bytes, each 200.
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
    auto image = std::make_shared<const ui::UIImage>(4, 4, 1.0, pixels);
    // The count before the update, to show it starts exactly one account read.
    const auto accountReads = requests("user/account");
    auto user = valueOf(store()->updateUserWithProfilePicture(image));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->pictureUrl().has_value(), true);
    auto sent = service_->lastRequest("user/update");
    ASSERT_EQ(sent->parts.size(), 1u);
    const auto& part = sent->parts.at("image");
    EXPECT_EQ(part.filename, "image.jpg");
    EXPECT_EQ(part.contentType, "image/jpeg");
    ASSERT_GE(part.data.size(), 3u);
    // 0xFF 0xD8 opens every JPEG stream, so the part holds JPEG data and not the raw pixels.
    EXPECT_EQ(static_cast<unsigned char>(part.data[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(part.data[1]), 0xD8);
    EXPECT_TRUE(sent->params.empty()) << "no other parameters";

    // The update starts one background read of the account.
    ASSERT_TRUE(waitFor([&] { return requests("user/account") == accountReads + 1; }));
    settle();
    EXPECT_EQ(requests("user/account"), accountReads + 1);
    EXPECT_FALSE(store()->didUpdateUser());

    service_->clearRequests();
    // A null image fails as InvalidImageFormat before any request.
    auto none = await(store()->updateUserWithProfilePicture(nullptr));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code(), VTOErrorCodeInvalidImageFormat);
    EXPECT_TRUE(service_->requests().empty());
}

TEST_F(UserStoreTest, NewsletterAndPasswordReset) {
    logIn();
    auto user = valueOf(store()->updateUserWithNewsletter(false));
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->newsletter());
    EXPECT_EQ(service_->lastRequest("user/update")->param("newsletter"), "false");
    // Lets work started by the update end before the reset request.
    settle();

    // The reset is a GET with the address as a parameter; its reply passes through as a value.
    auto reply = valueOf(store()->resetUserPasswordWithEmailAddress("listener@example.org"));
    EXPECT_EQ(reply.get("success").asInt(), 1);
    auto sent = service_->lastRequest("user/resetpassword");
    EXPECT_EQ(sent->method, "GET");
    EXPECT_EQ(sent->param("email"), "listener@example.org");
    auto unknown = await(store()->resetUserPasswordWithEmailAddress("nobody@example.org"));
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->code(), VTOErrorCodeAccountDoesNotExist);
}

// MARK: - Background refresh

TEST_F(UserStoreTest, BackgroundRefreshForFirstTimeUsersAndAfterProfileUpdates) {
    // A regular user without a pending update is not refreshed.
    store()->setCurrentUser(userOfType(VTOUserTypeRegular));
    store()->refreshUserAccount();
    settle();
    EXPECT_EQ(requests("user/account"), 0u);

    // A first-time anonymous user is read again on each refresh, the second time too.
    store()->setCurrentUser(userOfType(VTOUserTypeAnonymousFTU));
    store()->refreshUserAccount();
    ASSERT_TRUE(waitFor([&] { return requests("user/account") == 1; }));
    settle();
    store()->setCurrentUser(userOfType(VTOUserTypeAnonymousFTU));
    store()->refreshUserAccount();
    ASSERT_TRUE(waitFor([&] { return requests("user/account") == 2; }));
    settle();

    store()->setCurrentUser(userOfType(VTOUserTypeRegular));
    // Marking the user updated starts a read even for a regular user, and that read clears the
    // mark.
    store()->setDidUpdateUser(true);
    ASSERT_TRUE(waitFor([&] { return requests("user/account") == 3; }));
    settle();
    EXPECT_EQ(requests("user/account"), 3u);
    EXPECT_FALSE(store()->didUpdateUser());
}

TEST_F(UserStoreTest, AFailedBackgroundRefreshPutsTheAccountCacheFlagBack) {
    auto cache = installDiskCacheWithOneResponse();
    auto& defaults = ns::UserDefaults::standard();
    // The account cache flag is on before a refresh that will get a 503.
    defaults.set(kVTOUserAccountCacheKey, true);
    service_->script("user/account", FakeResponse::text(503, "busy"), 1);
    store()->refreshUserAccount();
    // The flag is taken out for the request and put back when it failed.
    ASSERT_TRUE(waitFor([&] { return requests("user/account") == 1; }));
    EXPECT_TRUE(waitFor([&] { return defaults.objectForKey(kVTOUserAccountCacheKey) == ns::Value(true); }));
    // After the failure the cache is not connected; the next refresh, which succeeds, connects it.
    EXPECT_FALSE(cache->connected());

    store()->refreshUserAccount();
    ASSERT_TRUE(waitFor([&] { return requests("user/account") == 2; }));
    ASSERT_TRUE(waitFor([&] { return cache->connected(); }));
}

// MARK: - Play log and rate prompt

TEST_F(UserStoreTest, PlayLogSendsItsFourteenParametersAndTheKindOfDeviceOnly) {
    // The device name holds a person's name; only the kind of device, the OS and its version may
    // go out.
    sdk::Device::setCurrentForTesting(sdk::DeviceInfo{"Anna's phone", "iPhone", "iOS", "12.1"});
    EXPECT_TRUE(valueOf(store()->postPlayLogWithStation("1001", "PLAYING", 2, "http://127.0.0.1:8000/rock.mp3",
                                                        "radio_station", 1500, "mp3", 60000)));
    auto sent = service_->lastRequest("user/playlog");
    ASSERT_TRUE(sent);
    // Thirteen parameters with exact values, plus connection, checked below by its three allowed
    // values, make fourteen.
    const std::map<std::string, std::string> expected = {
        {"station", "1001"},
        {"status", "PLAYING"},
        {"reconnect", "2"},
        {"stream", "http://127.0.0.1:8000/rock.mp3"},
        {"method", "radio_station"},
        {"waittime", "1500"},
        {"streamimpl", "mp3"},
        {"playbacktime", "60000"},
        {"playertype", "iOS Velmo " + ns::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString")->asString()},
        {"sessionuuid", store()->playlogSessionID()},
        {"clienttimestamp", ns::formatv("%.0f", ns::Date::now().timeIntervalSince1970() * 1000)},
        {"os", "iPhone iOS 12.1"},
        {"buffertime", "3"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(sent->param(name), value) << name;
    const std::string connection = sent->param("connection");
    EXPECT_TRUE(connection == "WiFi" || connection == "WWAN" || connection == "None") << connection;
    // The timestamp is whole milliseconds, with no fraction.
    EXPECT_EQ(sent->param("clienttimestamp").find('.'), std::string::npos);
    // 36 characters, the length of a UUID in its usual hyphenated text form.
    EXPECT_EQ(store()->playlogSessionID().size(), 36u);
    // No parameter holds the device's name.
    for (const auto& [name, value] : sent->params) EXPECT_EQ(value.find("Anna"), std::string::npos) << name;
}

TEST_F(UserStoreTest, AcceptedPlayLogsReportStationChangesAndRefreshAFirstTimeUser) {
    // Each value the station change signal gives.
    std::vector<bool> changes;
    store()->userChangedStationSignal().subscribe([&](const bool& v) { changes.push_back(v); });
    auto log = [&](const std::string& station) {
        return await(store()->postPlayLogWithStation(station, "PLAYING", 0, "http://127.0.0.1:8000/s", "radio_station",
                                                     0, "mp3", 0));
    };
    // The same station twice gives one change event; the next station gives a second.
    EXPECT_TRUE(log("1001").completed);
    EXPECT_TRUE(log("1001").completed);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_TRUE(log("1002").completed);
    EXPECT_EQ(changes, (std::vector<bool>{true, true}));
    EXPECT_EQ(store()->lastStationID(), "1002");
    // No user yet counts as a first-time user: each accepted log reads the
    // account again.
    ASSERT_TRUE(waitFor([&] { return requests("user/account") >= 3; }));

    // The fake service refuses station 999, and the store reports it in VTOErrorDomain.
    auto refused = log("999");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), VTOErrorDomain);
    // A reply with success 0 and one without any success field both fail.
    service_->script("user/playlog", FakeResponse::json(json(R"({"success": 0})")), 1);
    EXPECT_TRUE(log("1001").error);
    service_->script("user/playlog", FakeResponse::json(json(R"({"result": "ok"})")), 1);
    EXPECT_TRUE(log("1001").error);
    // Failed logs change neither the last station nor the change events.
    EXPECT_EQ(store()->lastStationID(), "1002");
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(UserStoreTest, RatePromptAnswerCompletesWhateverTheReply) {
    auto& defaults = ns::UserDefaults::standard();
    defaults.set(kVTOUserAccountCacheKey, true);
    // The call itself drops the account cache flag, before the request completes.
    auto answer = store()->updateUserWithRTAInfo("LATER");
    EXPECT_FALSE(defaults.objectForKey(kVTOUserAccountCacheKey)) << "dropped at the call";
    auto o = await(answer);
    EXPECT_TRUE(o.completed);
    // An accepted answer gives true; a reply without the expected field still completes, with
    // false, not as an error.
    EXPECT_EQ(o.values, (std::vector<bool>{true}));
    EXPECT_EQ(service_->lastRequest("user/rta")->param("result"), "LATER");

    service_->script("user/rta", FakeResponse::json(json(R"({"other": 1})")), 1);
    o = await(store()->updateUserWithRTAInfo("NO"));
    EXPECT_TRUE(o.completed);
    EXPECT_EQ(o.values, (std::vector<bool>{false}));
}

// MARK: - Secrets

// Every file of the home (links not followed) that holds `secret`.
std::vector<std::filesystem::path> homeFilesHolding(const std::string& secret) {
    std::vector<std::filesystem::path> out;
    // Walks every entry under the home, at any depth.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ns::Paths::home())) {
        // symlink_status judges a link as a link, so links are skipped instead of followed.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.path()))) continue;
        // A file that cannot be read counts as empty.
        if (ns::readFile(entry.path()).value_or("").find(secret) != std::string::npos) out.push_back(entry.path());
    }
    return out;
}

// A port of 127.0.0.1 nothing listens on: the service out of reach.
int closedLoopbackPort() {
    // Binding to port 0 lets the system pick a free port; it is read back with getsockname and the
    // socket closed, so nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Any failed step leaves the port 0.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

// A logout or an account deletion, answered, refused or out of reach:
// after it no file of the home holds the password, and a keychain damaged
// afterwards, met with its copy alone, does not bring the login back.
TEST_F(UserStoreTest, NoFileOfTheHomeKeepsThePasswordAfterLogoutOrDeletion) {
    // One case per way of ending the account: offline points the store at a closed port, and fails
    // says whether its signal ends in error.
    struct Case {
        const char* name;
        bool offline;
        std::function<rx::Signal<VTOUserPtr>(const VTOUserPtr&)> act;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"an online logout", false, [&](const VTOUserPtr& u) { return store()->logoutUser(u); }, false},
        {"an offline logout", true, [&](const VTOUserPtr& u) { return store()->logoutUser(u); }, true},
        {"a refused account deletion", false,
         [&](const VTOUserPtr& u) {
             // The 503 is scripted inside the action so that it meets the deletion and not the
             // login before it.
             service_->script("user/delete", FakeResponse::text(503, "busy"), 1);
             return store()->deleteUserAccount(u);
         },
         true},
        {"an account deletion out of reach", true, [&](const VTOUserPtr& u) { return store()->deleteUserAccount(u); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case logs in anew, since the one before ended its account.
        auto user = logIn();
        valueOf(store()->fetchCurrentUser());
        // The password is on disk before the change, or the check after would prove nothing.
        ASSERT_FALSE(homeFilesHolding(password_).empty()) << "the keychain holds the login";
        if (c.offline)
            VTORadioSessionManager::setSharedManager(VTORadioSessionManager::createWithServiceBaseAddress(
                "https://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/"));
        const auto outcome = await(c.act(user));
        // Failing or not, the steps below must hold the same way.
        EXPECT_EQ(outcome.error.has_value(), c.fails);
        settle();
        // Nothing under the home, keychain included, holds the password after the change.
        EXPECT_EQ(homeFilesHolding(password_), std::vector<std::filesystem::path>{});

        const auto keychain = sdk::Keychain::defaultFilePath();
        // Halving the keychain file damages it; the store must then find no credentials and a
        // saved-credentials login must fail.
        std::filesystem::resize_file(keychain, std::filesystem::file_size(keychain) / 2);
        EXPECT_FALSE(store()->passwordFromKeychain());
        EXPECT_FALSE(store()->usernameFromKeychain());
        EXPECT_TRUE(await(store()->loginWithSavedCredentials()).error);
        // The manager goes back to the fake service for the next case.
        VTORadioSessionManager::setSharedManager(
            VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));
    }
}

TEST_F(UserStoreTest, NoPasswordCookieOrKeyReachesALogOrTheDefaults) {
    // Captures the request log lines from here until stop().
    vantuo::test::RequestLogCapture log;

    logIn();
    valueOf(store()->fetchCurrentUser());
    // A failed login between two good ones puts failing requests in the log as well.
    auto failed = await(store()->loginWithUsername(login_, password_ + "-typo"));
    EXPECT_TRUE(failed.error);
    logIn();
    valueOf(store()->fetchCurrentUser());
    settle();

    log.stop();

    const auto cookie = jarCookie();
    ASSERT_TRUE(cookie);
    // The password, the session cookie and the API key may appear neither in a log line nor in the
    // defaults.
    const std::vector<std::string> secrets = {password_, *cookie, *VTOAPI::APIKey()};
    const auto lines = log.lines();
    // An empty log would make the check below pass without meaning.
    EXPECT_FALSE(lines.empty()) << "the request log was on";
    for (const auto& line : lines)
        for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // The defaults are written out first so the preference files show what they hold.
    ASSERT_TRUE(ns::UserDefaults::standard().synchronize());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ns::Paths::preferences())) {
        if (!entry.is_regular_file()) continue;
        const std::string text = ns::readFile(entry.path()).value_or("");
        EXPECT_FALSE(text.empty()) << entry.path();
        for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
    }
    // They are in the keychain file, which only the owner may read.
    struct stat st {};
    ASSERT_EQ(::stat(sdk::Keychain::defaultFilePath().c_str(), &st), 0);
    // The mask 077 covers the group and other permission bits; all must be off.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// MARK: - A change of account ended at every write

// The kill test's child, in the home and against the service its parent
// gives it: logs in with the first account, then makes the change it is
// told (a second login, or a logout) and dies (SIGKILL) right after the
// write of a home file it is told, as a crash or a power cut ends a run.
constexpr const char* kAccountKillHome = "VANTUO_ACCOUNT_KILL_HOME";
// Which change the child makes, "second login" or anything else for a logout.
constexpr const char* kAccountKillChange = "VANTUO_ACCOUNT_KILL_CHANGE";
// The number of the home file write after which the child kills itself, counted from 1.
constexpr const char* kAccountKillAt = "VANTUO_ACCOUNT_KILL_AT";
constexpr const char* kAccountKillService = "VANTUO_ACCOUNT_KILL_SERVICE";  // hosts map, CA bundle, base address
// The second account, registered by the parent before it starts a child.
constexpr const char* kSecondLogin = "bert";
constexpr const char* kSecondPassword = "pw-B-2222";

// A fixture of its own name, so the parent can start just this test with the filter
// "AccountKillChild.*".
class AccountKillChild : public UserStoreTest {};

// Runs only as a child: without all four variables it skips, which lets it sit in a normal run
// unharmed.
TEST_F(AccountKillChild, ChangesTheAccountAndDiesAfterTheWriteItIsTold) {
    const char* shared = std::getenv(kAccountKillHome);
    const char* change = std::getenv(kAccountKillChange);
    const char* at = std::getenv(kAccountKillAt);
    const char* parentService = std::getenv(kAccountKillService);
    if (!shared || !change || !at || !parentService)
        GTEST_SKIP() << "runs as the child of AChangeOfAccountEndedAtAnyWriteLeavesOneAccountWhole only";
    // Uses the home and the fake service the parent handed over.
    vantuo::test::takeParentsHome(shared);
    useParentsService(parentService);

    auto first = logIn();
    ASSERT_TRUE(valueOf(store()->fetchCurrentUser()));
    settle();
    // The parent parses this line to learn the first session's cookie.
    std::cout << "session:" << jarCookie().value_or("") << std::endl;
    std::atomic<int> writes{0};
    // Counts writes of home files made after the first login is settled.
    const int dieAt = std::atoi(at);
    ns::setAfterFileWrittenForTesting([&writes, dieAt](const std::filesystem::path&) {
        // SIGKILL cannot be caught, so the process ends right after that write with nothing
        // cleaned up.
        if (++writes == dieAt) ::raise(SIGKILL);
    });
    if (std::string(change) == "second login")
        valueOf(store()->loginWithUsername(kSecondLogin, kSecondPassword));
    else
        valueOf(store()->logoutUser(first));
    valueOf(store()->fetchCurrentUser());
    settle();
    ns::setAfterFileWrittenForTesting(nullptr);
    // This line tells the parent the change ended without a kill.
    std::cout << "changed after " << writes.load() << " writes" << std::endl;
}

// A second login and a logout, each ended after every write of a home file
// it makes: the next start shows one account with its own credentials, or
// none, and a session the service ended is in no file of the home.
TEST_F(UserStoreTest, AChangeOfAccountEndedAtAnyWriteLeavesOneAccountWhole) {
    // The second account has to exist in the service for the child's second login.
    ASSERT_TRUE(valueOf(store()->registerUserWithEmail("bert@example.org", kSecondLogin, kSecondPassword, false)));
    // What the child needs to reach this process's fake service.
    const std::string parentService = serviceForChild();
    const auto ownHome = home();
    for (const std::string change : {"second login", "logout"}) {
        bool changed = false;
        // At is the write after which the child dies; the loop stops at the first run that ends
        // without a kill, or after 40.
        for (int at = 1; at <= 40 && !changed; ++at) {
            SCOPED_TRACE(change + ", ended after write " + std::to_string(at));
            // Each run gets its own home under this one, named by change and write.
            const auto shared = ownHome / "kills" / ((change == "logout" ? "logout-" : "login-") + std::to_string(at));
            std::filesystem::create_directories(shared);
            std::vector<std::string> env;
            // The child inherits this environment plus the four variables it reads.
            for (char** e = environ; *e; ++e) env.push_back(*e);
            env.push_back(std::string(kAccountKillHome) + "=" + shared.string());
            env.push_back(std::string(kAccountKillChange) + "=" + change);
            env.push_back(std::string(kAccountKillAt) + "=" + std::to_string(at));
            env.push_back(std::string(kAccountKillService) + "=" + parentService);
            testsupport::ChildProcess::Options options;
            options.captureStdout = true;
            // The child is stopped with SIGKILL should it need stopping.
            options.stopSignal = SIGKILL;
            // The logout count before the run shows whether the child's logout reached the
            // service.
            const std::size_t logoutsBefore = requests("user/logout");
            testsupport::ChildProcess child(testsupport::thisTestProgram("AccountKillChild.*"), std::move(env),
                                            options);
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(child.waitForEnd(vantuo::test::kRealTimeBound)) << child.output();
            changed = child.output().find("changed after") != std::string::npos;
            // Any other end, such as a crash or a failed assertion, fails the run.
            ASSERT_TRUE(changed || (WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == SIGKILL))
                << child.output();
            const auto mark = child.output().find("session:");
            ASSERT_NE(mark, std::string::npos) << child.output();
            // Eight characters skip "session:"; the value runs to the end of its line. For
            // "session:abc\n" at 0 that is substr(8, 11 - 0 - 8), "abc".
            const std::string firstSession =
                child.output().substr(mark + 8, child.output().find('\n', mark) - mark - 8);
            ASSERT_FALSE(firstSession.empty()) << child.output();
            // A logout the service received means that session is over, whatever the child left on
            // disk.
            const bool sessionEnded = requests("user/logout") > logoutsBefore;

            // The next start, in this process, on what the child left.
            startOn(shared);
            // This process reads the child's home as the next start would.
            const auto user = valueOf(VTOUserStore::sharedStore()->fetchCurrentUser());
            settle();
            ASSERT_TRUE(user);
            const auto name = store()->usernameFromKeychain(), password = store()->passwordFromKeychain();
            // Acceptable: the first account with its own credentials, the second with its own, or
            // anonymous with nothing saved.
            const bool first = user->userName() == "listener" && name == login_ && password == password_;
            const bool second = user->userName() == kSecondLogin && name == kSecondLogin && password == kSecondPassword;
            const bool none = user->isAnonymous() && !name && !password;
            EXPECT_TRUE(first || second || none)
                << "shown: " << user->userName().value_or("(anonymous)") << ", saved: " << name.value_or("(none)")
                << " / " << (password ? "a password" : "no password");
            // A logout must never leave the second account.
            if (change == "logout") EXPECT_FALSE(second);
            // Once the service ended the session, only the anonymous state will do, and its cookie
            // may remain in no file.
            if (sessionEnded) {
                EXPECT_TRUE(none);
                EXPECT_EQ(homeFilesHolding(firstSession), std::vector<std::filesystem::path>{});
            }
            // Back to this process's own home before the next run.
            startOn(ownHome);
        }
        // Every change has to finish within the 40 writes at least once.
        EXPECT_TRUE(changed) << change << " never ended without a kill";
    }
}

}  // namespace

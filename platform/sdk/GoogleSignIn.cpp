/*
 * Holds the shared sign-in client and its configuration (delegate, client IDs, scopes, profile
 * flag), each behind the base class's mutex. The scripted client answers sign-ins and disconnects
 * from queued outcomes, or from defaults that fail as unavailable, and tracks the current user.
 * Results go to the delegate in a task posted to the main queue after the mutex is released. The
 * task holds the client weakly and looks the delegate up only when it runs.
 */
#include "sdk/GoogleSignIn.h"

#include "foundation/DispatchQueue.h"

namespace sdk {

namespace {
std::mutex gSharedGoogleSignInMutex;
std::shared_ptr<GoogleSignIn> gSharedGoogleSignIn;
}  // namespace

std::shared_ptr<GoogleSignIn> GoogleSignIn::sharedInstance() {
    std::lock_guard lock(gSharedGoogleSignInMutex);
    // A fresh scripted client is made whenever the slot is empty, including after
    // setSharedInstance(nullptr).
    if (!gSharedGoogleSignIn) gSharedGoogleSignIn = std::make_shared<ScriptedGoogleSignIn>();
    return gSharedGoogleSignIn;
}

void GoogleSignIn::setSharedInstance(std::shared_ptr<GoogleSignIn> client) {
    std::lock_guard lock(gSharedGoogleSignInMutex);
    gSharedGoogleSignIn = std::move(client);
}

void GoogleSignIn::setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<GoogleSignInDelegate> GoogleSignIn::delegate() const {
    std::lock_guard lock(mutex_);
    // Returns null once the delegate has been destroyed, since only a weak reference is kept.
    return delegate_.lock();
}

void GoogleSignIn::setShouldFetchBasicProfile(bool on) {
    std::lock_guard lock(mutex_);
    fetchBasicProfile_ = on;
}

bool GoogleSignIn::shouldFetchBasicProfile() const {
    std::lock_guard lock(mutex_);
    return fetchBasicProfile_;
}

void GoogleSignIn::setClientID(std::string id) {
    std::lock_guard lock(mutex_);
    clientID_ = std::move(id);
}

std::string GoogleSignIn::clientID() const {
    std::lock_guard lock(mutex_);
    return clientID_;
}

void GoogleSignIn::setServerClientID(std::string id) {
    std::lock_guard lock(mutex_);
    serverClientID_ = std::move(id);
}

std::string GoogleSignIn::serverClientID() const {
    std::lock_guard lock(mutex_);
    return serverClientID_;
}

void GoogleSignIn::setScopes(std::vector<std::string> scopes) {
    std::lock_guard lock(mutex_);
    scopes_ = std::move(scopes);
}

std::vector<std::string> GoogleSignIn::scopes() const {
    std::lock_guard lock(mutex_);
    return scopes_;
}

// MARK: - Scripted client

ns::Error ScriptedGoogleSignIn::unavailableError() {
    return ns::Error(kGoogleSignInErrorDomain, kGoogleSignInErrorCodeUnavailable,
                     std::string("Google sign-in is not available on this device."));
}

void ScriptedGoogleSignIn::setDefaultSignInOutcome(Outcome outcome) {
    std::lock_guard lock(mutex_);
    defaultSignIn_ = std::move(outcome);
}

void ScriptedGoogleSignIn::setDefaultDisconnectOutcome(Outcome outcome) {
    std::lock_guard lock(mutex_);
    defaultDisconnect_ = std::move(outcome);
}

void ScriptedGoogleSignIn::queueSignInOutcome(Outcome outcome) {
    std::lock_guard lock(mutex_);
    signIns_.push_back(std::move(outcome));
}

void ScriptedGoogleSignIn::queueDisconnectOutcome(Outcome outcome) {
    std::lock_guard lock(mutex_);
    disconnects_.push_back(std::move(outcome));
}

int ScriptedGoogleSignIn::signInCount() const {
    std::lock_guard lock(mutex_);
    return signInCount_;
}

int ScriptedGoogleSignIn::signOutCount() const {
    std::lock_guard lock(mutex_);
    return signOutCount_;
}

int ScriptedGoogleSignIn::disconnectCount() const {
    std::lock_guard lock(mutex_);
    return disconnectCount_;
}

ScriptedGoogleSignIn::Outcome ScriptedGoogleSignIn::next(std::deque<Outcome>& queue, const Outcome& fallback) {
    // Called with mutex_ held; when the queue is empty it returns a copy of the fallback, so the
    // default is never used up.
    if (queue.empty()) return fallback;
    Outcome o = std::move(queue.front());
    queue.pop_front();
    return o;
}

void ScriptedGoogleSignIn::signIn() {
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        ++signInCount_;
        outcome = next(signIns_, defaultSignIn_);
        // The current user changes only on an outcome that has a user and no error; a failed
        // sign-in keeps whoever was signed in.
        if (outcome.user && !outcome.error) current_ = outcome.user;
    }
    // shared_from_this needs the client to be owned by a shared_ptr; the task holds it weakly, so
    // a client destroyed before the task runs delivers nothing.
    std::weak_ptr<ScriptedGoogleSignIn> weak = shared_from_this();
    ns::DispatchQueue::main()->async([weak, outcome] {
        auto self = weak.lock();
        if (!self) return;
        // The delegate is looked up when the task runs, so one set after signIn() still hears the
        // outcome, and one destroyed by then does not.
        if (auto d = self->delegate()) d->didSignInForUser(*self, outcome.user, outcome.error);
    });
}

void ScriptedGoogleSignIn::signOut() {
    std::lock_guard lock(mutex_);
    ++signOutCount_;
    // signOut posts no callback and draws no outcome; it only counts the call and forgets the
    // user.
    current_.reset();
}

void ScriptedGoogleSignIn::disconnect() {
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        ++disconnectCount_;
        outcome = next(disconnects_, defaultDisconnect_);
        // An outcome without a user reports the current one: the default failed(unavailable)
        // outcome reaches the delegate with whoever is signed in.
        if (!outcome.user) outcome.user = current_;
        // The user is forgotten only when the disconnect has no error, so a failed disconnect
        // leaves the sign-in as it was.
        if (!outcome.error) current_.reset();
    }
    std::weak_ptr<ScriptedGoogleSignIn> weak = shared_from_this();
    ns::DispatchQueue::main()->async([weak, outcome] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->didDisconnectWithUser(*self, outcome.user, outcome.error);
    });
}

std::optional<GoogleUser> ScriptedGoogleSignIn::currentUser() const {
    std::lock_guard lock(mutex_);
    return current_;
}

}  // namespace sdk

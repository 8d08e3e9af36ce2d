/*
 * Integration tests that drive a WebView against a scripted local HTTP server, with a recording
 * delegate. Each load goes through the fixture's load, which clears the recorded events and spins
 * the main run loop until a finish or fail arrives. The tests then check the extracted plain text,
 * the title, the navigation questions put to the delegate and the requests the server received.
 * Together they pin down four things: only the page itself is fetched and no script runs, pages
 * past the size cap are cut with an error, refused links load nothing while redirects are asked
 * about, and a dropped connection keeps the last document shown.
 */
#include "web/WebView.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/RunLoop.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/icy/ScriptedServer.h"

namespace {

using vantuo::test::icy::Script;
using web::NavigationType;

// Delegate that logs every navigation question with its absolute URL and type, and the start,
// finish and fail callbacks in the order they arrive.
class Recorder : public web::WebViewDelegate {
public:
    std::vector<std::pair<std::string, NavigationType>> asked;
    std::vector<std::string> events;
    std::optional<ns::Error> error;
    bool allowOutside = true;

    bool shouldStartLoadWithRequest(web::WebView&, const net::URLRequest& r, NavigationType t) override {
        asked.emplace_back(r.url().absoluteString(), t);
        return allowOutside || r.url().host() == "127.0.0.1";
    }
    void webViewDidStartLoad(web::WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(web::WebView&) override { events.push_back("finish"); }
    void didFailLoadWithError(web::WebView&, const ns::Error& e) override {
        events.push_back("fail");
        error = e;
    }
    // The wait in load ends on this, so events must be cleared before each load; otherwise a
    // finish left over from the last load would end the wait at once.
    bool ended() const { return !events.empty() && (events.back() == "finish" || events.back() == "fail"); }
};

class WebViewTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        view = web::WebView::create();
        delegate = std::make_shared<Recorder>();
        view->setDelegate(delegate);
    }
    void TearDown() override {
        view.reset();
        Sandbox::TearDown();
    }
    void load(const std::string& url) {
        delegate->events.clear();
        // The reload policy bypasses any local cache, so every load in a test reaches the scripted
        // server.
        view->loadRequest(net::URLRequest(*ns::URL::parse(url), net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 12));
        // A failed ASSERT here returns from this helper only, so the calling test goes on and
        // reports its own failures too.
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return delegate->ended(); }, vantuo::test::kRealTimeBound));
    }

    vantuo::test::icy::ScriptedServer server;
    std::shared_ptr<web::WebView> view;
    std::shared_ptr<Recorder> delegate;
};

TEST_F(WebViewTest, LoadsOnlyThePageAndRunsNoScript) {
    server.on("/page", Script::http({"Content-Type: text/html; charset=utf-8"})
                           .send("<html><head><link rel=stylesheet href=/style.css>"
                                 "<script src=/app.js></script><script>document.title='RAN'</script></head>"
                                 "<body><img src=/logo.png alt=Logo><iframe src=/frame></iframe>"
                                 "<p>Welcome <a href=/next>next page</a></p>"
                                 "<object data=/movie></object><video src=/clip poster=/poster.jpg></video>"
                                 "</body></html>")
                           .close());
    load(server.url("/page"));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "finish"}));
    // The image's alt text stands in for it, while stylesheet, scripts, frame, object and video
    // add no text of their own.
    EXPECT_EQ(view->document().plainText(), "Logo\n\nWelcome next page");
    EXPECT_TRUE(view->document().title.empty()) << "a script changed the page";
    // Exactly one question, for the top-level load, asked as Other: subresources are never put to
    // the delegate.
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].second, NavigationType::Other);

    // The listener follows the link: asked as a click, then loaded.
    server.on("/next", Script::http({"Content-Type: text/plain"}).send("plain words\n").close());
    delegate->events.clear();
    // Index 0 is the first link in document order, the one to /next.
    ASSERT_TRUE(view->clickLink(0));
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return delegate->ended(); }, vantuo::test::kRealTimeBound));
    EXPECT_EQ(delegate->asked.back(), std::make_pair(server.url("/next"), NavigationType::LinkClicked));
    EXPECT_EQ(view->document().plainText(), "plain words");

    std::vector<std::string> paths;
    // Only /page and /next reached the server, so no stylesheet, script, image, frame, object or
    // poster was fetched.
    for (const auto& r : server.requests()) paths.push_back(r.target);
    EXPECT_EQ(paths, (std::vector<std::string>{"/page", "/next"}));
}

TEST_F(WebViewTest, APageOverFiveMegabytesIsCutWithAnError) {
    std::string big = "<html><body><p>Start of a long page</p><p>";
    // Six MiB of filler pushes the body past the cap, so the text that follows it can never be
    // reached.
    big.append(6 * 1024 * 1024, 'x');
    big += "</p><p>END MARK</p></body></html>";
    server.on("/big", Script::http({"Content-Type: text/html"}).send(big).close());
    load(server.url("/big"));
    ASSERT_TRUE(delegate->error.has_value());
    EXPECT_EQ(delegate->error->code(), web::kURLErrorDataLengthExceedsMaximum);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "fail"}));
    std::string text = view->document().plainText();
    // rfind with position 0 only matches at the start, so this checks that the kept text begins
    // with the opening paragraph.
    EXPECT_EQ(text.rfind("Start of a long page", 0), 0u);
    EXPECT_EQ(text.find("END MARK"), std::string::npos);
    EXPECT_LE(text.size(), web::WebView::kMaxPageBytes);
}

TEST_F(WebViewTest, RefusedLinksAndRedirectsGoThroughTheDelegate) {
    server.on("/page", Script::http({"Content-Type: text/html"})
                           .send("<a href='https://elsewhere.example/'>out</a> <a href='/moved'>moved</a>")
                           .close());
    server.on("/moved", Script::redirect(302, "/final"));
    server.on("/final", Script::http({"Content-Type: text/html"}).send("<p>Arrived</p>").close());
    // From here on, the outside link is refused while loopback links stay allowed.
    delegate->allowOutside = false;
    load(server.url("/page"));

    delegate->events.clear();
    ASSERT_TRUE(view->clickLink("https://elsewhere.example/"));
    // A refused link starts nothing, so there is no finish or fail to wait for; the loop is
    // drained instead.
    runUntilIdle();
    EXPECT_EQ(delegate->asked.back().second, NavigationType::LinkClicked);
    EXPECT_TRUE(delegate->events.empty()) << "a refused link loads nothing";
    EXPECT_FALSE(view->isLoading());

    ASSERT_TRUE(view->clickLink(server.url("/moved")));
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return delegate->ended(); }, vantuo::test::kRealTimeBound));
    // The redirect target is asked about as Other, not as a click, and it is the last question put
    // to the delegate.
    EXPECT_EQ(delegate->asked.back(), std::make_pair(server.url("/final"), NavigationType::Other));
    EXPECT_EQ(view->document().plainText(), "Arrived");
    // A URL that no link in the current document points to is not clickable.
    EXPECT_FALSE(view->clickLink("https://never.example/"));
}

TEST_F(WebViewTest, AnErrorStatusShowsItsPageAndAConnectionFailureFails) {
    // A 404 that carries a body still finishes, and its body is shown.
    server.on("/missing", Script().readRequest().send(Script::head("HTTP/1.0 404 Not Found", {"Content-Type: text/html"}) +
                                                      "<h1>Not here</h1>").close());
    load(server.url("/missing"));
    EXPECT_EQ(delegate->events.back(), "finish");
    EXPECT_EQ(view->document().plainText(), "Not here");

    // The server reads the request and closes the connection without any answer, which makes the
    // load fail.
    server.on("/broken", Script().readRequest().drop());
    load(server.url("/broken"));
    EXPECT_EQ(delegate->events.back(), "fail");
    EXPECT_EQ(view->document().plainText(), "Not here") << "a failed load keeps what was shown";
}

}  // namespace

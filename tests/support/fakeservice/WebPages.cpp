/*
 * Serves a fixed set of short HTML pages keyed by request path. webPage looks the path up in one
 * static table and wraps the page's title and body into a complete UTF-8 document with status 200.
 * Any other path gives no response, which leaves the answer to the caller.
 */
#include "support/fakeservice/WebPages.h"

#include <map>

namespace vantuo::test {

namespace {

// The title is used twice, in <title> and <h1>; the body is raw HTML inserted without escaping.
struct Page {
    const char* title;
    const char* body;
};

// A function-local static: built once, on the first call (C++ makes that initialisation
// thread-safe), and kept until exit.
const std::map<std::string, Page>& pages() {
    static const std::map<std::string, Page> all = {
        {"/privacy_iphone_en_US",
         {"Privacy policy",
          "<p>Vantuo keeps only what it needs to play your stations: your favourites, the stations you "
          "listened to recently and, with an account, your e-mail address.</p>"
          "<h2>What we store</h2><ul><li>Your favourite stations and songs</li>"
          "<li>The stations you played last</li><li>Your account's e-mail address and name</li></ul>"
          "<p>Questions? Write to <a href=\"mailto:privacy@vantuo.test\">privacy@vantuo.test</a>.</p>"}},
        {"/privacy_iphone_de_DE",
         {"Datenschutzerklärung",
          "<p>Vantuo speichert nur, was zum Abspielen Ihrer Sender nötig ist: Ihre Favoriten, zuletzt "
          "gehörte Sender und, mit einem Konto, Ihre E-Mail-Adresse.</p>"
          "<h2>Was wir speichern</h2><ul><li>Ihre Lieblingssender und -songs</li>"
          "<li>Die zuletzt gehörten Sender</li><li>E-Mail-Adresse und Name Ihres Kontos</li></ul>"}},
        {"/tc_iphone_en_US",
         {"Terms of use",
          "<p>By using Vantuo you agree to these terms.</p><h2>Streams</h2>"
          "<p>The stations' streams belong to the stations. Vantuo only links to them.</p>"
          "<h2>Your account</h2><p>Keep your password to yourself. You can delete your account at any time "
          "in the settings.</p>"}},
        {"/tc_iphone_de_DE",
         {"Nutzungsbedingungen",
          "<p>Mit der Nutzung von Vantuo stimmen Sie diesen Bedingungen zu.</p><h2>Streams</h2>"
          "<p>Die Streams gehören den Sendern. Vantuo verweist nur auf sie.</p>"}},
        {"/legal_iphone_en_US",
         {"Legal notice",
          "<p>Vantuo is made by the Vantuo team.</p><p>Vantuo Demo Ltd., 1 Example Street, Example Town</p>"
          "<p>Contact: <a href=\"mailto:info@vantuo.test\">info@vantuo.test</a></p>"}},
        {"/legal_iphone_de_DE",
         {"Impressum",
          "<p>Vantuo wird vom Vantuo-Team entwickelt.</p><p>Vantuo Demo GmbH, Beispielstraße 1, Beispielstadt</p>"}},
        {"/help/en-us",
         {"Frequently asked questions",
          "<h2>Why does a station not play?</h2><p>Some stations are off the air at times. Try again "
          "later or choose another stream.</p><h2>How do I set an alarm?</h2>"
          "<p>Open the settings and tap Alarm.</p>"}},
        {"/help/de",
         {"Häufige Fragen",
          "<h2>Warum spielt ein Sender nicht?</h2><p>Manche Sender senden nicht rund um die Uhr. Versuchen "
          "Sie es später noch einmal.</p>"}},
    };
    return all;
}

}  // namespace

std::optional<FakeResponse> webPage(const std::string& path) {
    // An exact, case-sensitive match: a query string or a trailing slash means no page.
    const auto it = pages().find(path);
    if (it == pages().end()) return std::nullopt;
    // For "/help/de", the German title fills both <title> and <h1>, followed by the two-paragraph
    // body.
    return FakeResponse::text(200,
                              std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
                                  it->second.title + "</title></head><body><h1>" + it->second.title + "</h1>" +
                                  it->second.body + "</body></html>",
                              "text/html; charset=utf-8");
}

}  // namespace vantuo::test

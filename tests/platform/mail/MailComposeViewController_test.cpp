#include "mail/MailComposeViewController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>

#include "foundation/Codec.h"
#include "foundation/Paths.h"
#include "support/TestEnvironment.h"

namespace {

using mail::MailComposeResult;
using mail::MailComposeViewController;

// A reader for what the composer writes, written from RFC 5322 / 2045 /
// 2047 rather than from the writer.
struct ParsedMail {
    std::multimap<std::string, std::string> headers;
    std::vector<std::pair<std::string, std::string>> parts;  // content type, decoded body

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

std::string decodeBase64(std::string text) {
    std::string clean;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
    auto d = ns::Codec::base64Decode(clean);
    return d ? std::string(d->begin(), d->end()) : "<bad base64>";
}

std::string decodeWords(const std::string& value) {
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

std::pair<std::multimap<std::string, std::string>, std::string> splitHead(const std::string& text) {
    auto end = text.find("\r\n\r\n");
    std::string head = text.substr(0, end), body = end == std::string::npos ? "" : text.substr(end + 4);
    head = std::regex_replace(head, std::regex("\r\n[ \t]"), " ");
    std::multimap<std::string, std::string> headers;
    std::size_t pos = 0;
    while (pos < head.size()) {
        auto eol = head.find("\r\n", pos);
        std::string line = head.substr(pos, eol - pos);
        pos = eol == std::string::npos ? head.size() : eol + 2;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        headers.emplace(line.substr(0, colon), decodeWords(value));
    }
    return {headers, body};
}

ParsedMail parseMail(const std::string& text) {
    ParsedMail mail;
    auto [headers, body] = splitHead(text);
    mail.headers = headers;
    std::string type = mail.header("Content-Type");
    std::smatch m;
    if (std::regex_search(type, m, std::regex("boundary=\"([^\"]+)\""))) {
        std::string sep = "--" + m[1].str();
        std::size_t at = body.find(sep);
        while (at != std::string::npos) {
            std::size_t start = at + sep.size();
            if (body.compare(start, 2, "--") == 0) break;
            std::size_t next = body.find(sep, start);
            auto [ph, pb] = splitHead(body.substr(start + 2, next - start - 2));
            mail.parts.emplace_back(ph.find("Content-Type")->second, decodeBase64(pb));
            at = next;
        }
    } else {
        mail.parts.emplace_back(type, decodeBase64(body));
    }
    return mail;
}

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::regex sep(",\\s*");
    for (std::sregex_token_iterator it(s.begin(), s.end(), sep, -1), end; it != end; ++it)
        if (!it->str().empty()) out.push_back(*it);
    return out;
}

class Finish : public mail::MailComposeViewControllerDelegate {
public:
    std::vector<MailComposeResult> results;
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult r,
                                        const std::optional<ns::Error>&) override {
        results.push_back(r);
    }
};

class MailTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        MailComposeViewController::setCanSendMailForTesting(true);
        composer = MailComposeViewController::create();
        composer->setMailComposeDelegate(finish);
    }
    void TearDown() override {
        MailComposeViewController::setCanSendMailForTesting(std::nullopt);
        Sandbox::TearDown();
    }
    std::size_t outboxSize() const {
        std::error_code ec;
        auto it = std::filesystem::directory_iterator(MailComposeViewController::outboxFolder(), ec);
        return ec ? 0 : std::distance(it, std::filesystem::directory_iterator());
    }

    std::shared_ptr<Finish> finish = std::make_shared<Finish>();
    std::shared_ptr<MailComposeViewController> composer;
};

TEST_F(MailTest, SendWritesAPrivateMessageThatParsesBackWithItsRecipientsAndBody) {
    const std::string body = "Vantuo 5.1 Version: 5.1 (42)\n iPhone - Linux - 6.1 - pt\nOperator: (null)\nÜmlaut ✓";
    composer->setToRecipients({"suporte@vantuo.test", "second@vantuo.test"});
    composer->setCcRecipients({"copy@vantuo.test"});
    composer->setSubject("Feedback – Grüße from a listener whose subject line is rather long indeed");
    composer->setMessageBody(body, false);
    auto file = composer->send();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(finish->results, std::vector<MailComposeResult>{MailComposeResult::Sent});

    struct stat st {};
    ASSERT_EQ(::stat(file->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(file->parent_path(), ns::Paths::home() / "Outbox");
    EXPECT_EQ(file->extension(), ".eml");

    auto text = ns::readFile(*file);
    ASSERT_TRUE(text);
    auto parsed = parseMail(*text);
    EXPECT_EQ(splitList(parsed.header("To")), (std::vector<std::string>{"suporte@vantuo.test", "second@vantuo.test"}));
    EXPECT_EQ(parsed.header("Cc"), "copy@vantuo.test");
    EXPECT_EQ(parsed.header("Subject"), "Feedback – Grüße from a listener whose subject line is rather long indeed");
    EXPECT_FALSE(parsed.header("Date").empty());
    EXPECT_FALSE(parsed.header("From").empty());
    ASSERT_EQ(parsed.parts.size(), 1u);
    EXPECT_EQ(parsed.parts[0].first, "text/plain; charset=utf-8");
    EXPECT_EQ(parsed.parts[0].second, body);

    composer->cancel();  // already finished
    EXPECT_EQ(finish->results.size(), 1u);
}

TEST_F(MailTest, HtmlBodiesAndAttachmentsBecomeMimeParts) {
    composer->setToRecipients({"friend@vantuo.test"});
    composer->setMessageBody("<p>Listen to <b>Rock</b></p>", true);
    const std::string png("\x89PNG\r\n\x1a\n\0\x01", 10);
    composer->addAttachmentData(ns::Data(png.begin(), png.end()), "image/png", "logo \"175\".png");
    auto file = composer->send();
    ASSERT_TRUE(file);
    auto parsed = parseMail(*ns::readFile(*file));
    ASSERT_EQ(parsed.parts.size(), 2u);
    EXPECT_EQ(parsed.parts[0], std::make_pair(std::string("text/html; charset=utf-8"), std::string("<p>Listen to <b>Rock</b></p>")));
    EXPECT_EQ(parsed.parts[1], std::make_pair(std::string("image/png"), png));
}

TEST_F(MailTest, NoFieldCanAddAHeaderAndFailuresWriteNothing) {
    composer->setToRecipients({"a@vantuo.test\r\nBcc: spy@evil.example"});
    EXPECT_FALSE(composer->send());
    EXPECT_EQ(finish->results, std::vector<MailComposeResult>{MailComposeResult::Failed});

    auto second = MailComposeViewController::create();
    second->setToRecipients({"a@vantuo.test"});
    second->setSubject("Hi\r\nBcc: spy@evil.example");
    auto file = second->send();
    ASSERT_TRUE(file);
    auto parsed = parseMail(*ns::readFile(*file));
    EXPECT_EQ(parsed.headers.count("Bcc"), 0u);
    EXPECT_EQ(parsed.header("Subject"), "Hi  Bcc: spy@evil.example");

    MailComposeViewController::setCanSendMailForTesting(false);
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    auto third = MailComposeViewController::create();
    third->setMailComposeDelegate(finish);
    third->setToRecipients({"a@vantuo.test"});
    EXPECT_FALSE(third->send());
    auto fourth = MailComposeViewController::create();
    fourth->setMailComposeDelegate(finish);
    fourth->cancel();
    EXPECT_EQ(finish->results, (std::vector<MailComposeResult>{MailComposeResult::Failed, MailComposeResult::Failed,
                                                                MailComposeResult::Cancelled}));
    EXPECT_EQ(outboxSize(), 1u);
}

}  // namespace

/*
 * Exercises the mail composer end to end without a screen. Each test fills a composer and calls
 * send or cancel. It then checks the results the delegate recorded and the .eml file left in the
 * outbox, read back with the separate parser in MailReader.h. The fixture forces canSendMail to
 * true before each test and clears the override afterwards, so a test that turns it off cannot
 * affect the next one. Finish sees only composers whose delegate was set to it.
 */
#include "mail/MailComposeViewController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>

#include "foundation/Codec.h"
#include "foundation/Paths.h"
#include "platform/mail/MailReader.h"
#include "support/TestEnvironment.h"

namespace {

using mail::MailComposeResult;
using mail::MailComposeViewController;

using mailtest::parseMail;
using mailtest::splitList;

using mailtest::Finish;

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
    // Counts outbox entries. When the folder cannot be opened, as when no send ever created it,
    // the error_code overload lets this return 0 instead of throwing.
    std::size_t outboxSize() const {
        std::error_code ec;
        auto it = std::filesystem::directory_iterator(MailComposeViewController::outboxFolder(), ec);
        return ec ? 0 : std::distance(it, std::filesystem::directory_iterator());
    }

    std::shared_ptr<Finish> finish = std::make_shared<Finish>();
    std::shared_ptr<MailComposeViewController> composer;
};

TEST_F(MailTest, SendWritesAPrivateMessageThatParsesBackWithItsRecipientsAndBody) {
    // The body mixes line breaks, a literal "(null)" and non-ASCII text, so the equality at the
    // end shows it survives encoding byte for byte.
    const std::string body = "Vantuo 5.1 Version: 5.1 (42)\n iPhone - Linux - 6.1 - pt\nOperator: (null)\nÜmlaut ✓";
    composer->setToRecipients({"suporte@vantuo.test", "second@vantuo.test"});
    composer->setCcRecipients({"copy@vantuo.test"});
    // The subject is long and non-ASCII, so the value read back must pass through both header
    // unfolding and encoded-word decoding in the reader.
    composer->setSubject("Feedback – Grüße from a listener whose subject line is rather long indeed");
    composer->setMessageBody(body, false);
    auto file = composer->send();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(finish->results, std::vector<MailComposeResult>{MailComposeResult::Sent});

    // The message file must be readable by its owner only (0600) and its Outbox folder open to its
    // owner only (0700). Masking with 0777 drops the file-type bits of st_mode.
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

    // A composer that has already reported Sent reports nothing on a later cancel, so the count
    // stays at one.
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
    // A CR LF inside an address fails the whole send with Failed and leaves no file.
    composer->setToRecipients({"a@vantuo.test\r\nBcc: spy@evil.example"});
    EXPECT_FALSE(composer->send());
    EXPECT_EQ(finish->results, std::vector<MailComposeResult>{MailComposeResult::Failed});

    // No delegate is set on this composer, so its Sent result is not recorded. That is why the
    // list checked below holds only Failed, Failed, Cancelled.
    auto second = MailComposeViewController::create();
    second->setToRecipients({"a@vantuo.test"});
    second->setSubject("Hi\r\nBcc: spy@evil.example");
    auto file = second->send();
    ASSERT_TRUE(file);
    auto parsed = parseMail(*ns::readFile(*file));
    EXPECT_EQ(parsed.headers.count("Bcc"), 0u);
    // The line break in the subject comes back as two spaces, so the text stays inside Subject and
    // no Bcc header appears.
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
    // Only the second composer wrote a file, so exactly one entry shows the failed sends left
    // nothing behind.
    EXPECT_EQ(outboxSize(), 1u);
}

}  // namespace

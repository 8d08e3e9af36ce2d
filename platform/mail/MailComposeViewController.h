#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace mail {

enum class MailComposeResult : long { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

inline constexpr const char* kMailComposeErrorDomain = "MFMailComposeErrorDomain";
enum MailComposeErrorCode : long { kMailComposeErrorSaveFailed = 0, kMailComposeErrorSendFailed = 1 };

// The user-defaults key that says whether the device can send mail (a
// boolean; VANTUO_CAN_SEND_MAIL=0/1 wins; absent means yes).
inline constexpr const char* kCanSendMailPreferenceKey = "VantuoCanSendMail";
// The sender written into the From field: VANTUO_MAIL_FROM, else this key,
// else "listener@localhost".
inline constexpr const char* kMailFromPreferenceKey = "VantuoMailFrom";

struct Attachment {
    ns::Data data;
    std::string mimeType;
    std::string fileName;
};

// One message as the composer holds it.
struct MailMessage {
    std::string from;
    std::vector<std::string> to, cc, bcc;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<Attachment> attachments;
};

// The message as RFC 5322 text with MIME (UTF-8, base64 bodies, encoded
// words for non-ASCII subjects), CRLF line ends. `messageId` without angle
// brackets.
std::string formatMessage(const MailMessage& message, ns::Date date, const std::string& messageId);

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::optional<ns::Error>& error) = 0;
};

// The mail composer. The screens fill it and present it; the listener
// sends or cancels (the window host's buttons, or send()/cancel() from a
// test). Sending writes the message as a .eml file into
// VANTUO_HOME/Outbox (folder 0700, file 0600, written atomically) and
// reports Sent; nothing is transmitted. An address with a line break or a
// control character is refused (Failed), so no field can add a header.
class MailComposeViewController : public std::enable_shared_from_this<MailComposeViewController> {
public:
    static bool canSendMail();
    static void setCanSendMailForTesting(std::optional<bool> can);
    static std::filesystem::path outboxFolder();

    static std::shared_ptr<MailComposeViewController> create();

    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }

    void setToRecipients(std::vector<std::string> to) { message_.to = std::move(to); }
    void setCcRecipients(std::vector<std::string> cc) { message_.cc = std::move(cc); }
    void setBccRecipients(std::vector<std::string> bcc) { message_.bcc = std::move(bcc); }
    void setSubject(std::string subject) { message_.subject = std::move(subject); }
    void setMessageBody(std::string body, bool isHTML) {
        message_.body = std::move(body);
        message_.bodyIsHTML = isHTML;
    }
    void addAttachmentData(ns::Data data, std::string mimeType, std::string fileName);

    const MailMessage& message() const { return message_; }

    // The listener's choices. Each ends the composer: a second one does
    // nothing. send() returns the written file (absent on failure).
    std::optional<std::filesystem::path> send();
    void cancel();
    bool isFinished() const { return finished_; }

private:
    void finish(MailComposeResult result, std::optional<ns::Error> error);

    std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
    MailMessage message_;
    bool finished_ = false;
};

}  // namespace mail

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/URL.h"
#include "foundation/Value.h"
#include "model/VTOSongInfo.h"
#include "share/ActivityViewController.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIImage.h"

namespace vantuo {

// One shared item, decided per activity: an image (left out of the short
// message kinds), a link, or a text (cut for short posts).
class VTOSharingActivityProvider : public share::ActivityItemProvider {
public:
    // Short posts keep texts of up to 116 characters; longer ones become the
    // first 114 and "...".
    static constexpr std::size_t kShortPostLimit = 116;
    static constexpr std::size_t kShortPostKeep = 114;

    static std::shared_ptr<VTOSharingActivityProvider> initWithImage(ui::UIImagePtr image);
    static std::shared_ptr<VTOSharingActivityProvider> initWithString(std::optional<std::string> text);
    static std::shared_ptr<VTOSharingActivityProvider> initWithURL(std::optional<ns::URL> url);

    const ui::UIImagePtr& image() const { return image_; }
    const std::optional<std::string>& text() const { return text_; }
    const std::optional<ns::URL>& url() const { return url_; }

    // The empty text, for every provider.
    share::Item placeholderItem(share::ActivityViewController&) override { return std::string(); }
    std::optional<share::Item> itemForActivityType(share::ActivityViewController&,
                                                   const std::string& activityType) override;
    // The subject of a mail the item goes into (the station's name).
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    std::string subjectForActivityType(share::ActivityViewController&, const std::string&) override {
        return subject_;
    }

    // The text cut for a short post, by characters (code points).
    static std::string shortPostText(const std::string& text);

    VTOSharingActivityProvider() : share::ActivityItemProvider(std::string()) {}

private:
    ui::UIImagePtr image_;
    std::optional<std::string> text_;
    std::optional<ns::URL> url_;
    std::string subject_;
};

// Shares a station: its short description, a link to its page on the
// edition's web host and its logo (when it arrives within 5 seconds), in
// the activity sheet; a mail has the station's name as its subject, and a
// copy is confirmed by a banner. The screens' share entries all come here.
class VTOSharing {
public:
    static constexpr double kLogoWait = 5;

    static VTOSharing& sharedSharing();

    // `station` is a VTOStation object or a play-info station dictionary;
    // `sourceRect` is in the controller's view (where the sheet points on
    // the pad).
    static void shareStation(const ns::Value& station, ui::UIViewController& over, ui::CGRect sourceRect);
    static void shareSong(const VTOSongInfo& song, ui::UIViewController& over);
    void presentSharingItems(std::vector<share::ActivityViewController::Entry> items, ui::UIViewController& over,
                             ui::CGRect sourceRect);

    // "http://<subdomain>.<edition's web domain>" (the domain of the
    // edition's web service, with its port when it names one); absent
    // unless the subdomain is one DNS label (letters, digits, inner
    // hyphens) and the edition has an address.
    static std::optional<ns::URL> stationLink(const std::optional<std::string>& subdomain);

private:
    void shareStationNow(const ns::Value& station, ui::UIViewController& over, ui::CGRect sourceRect);
};

}  // namespace vantuo

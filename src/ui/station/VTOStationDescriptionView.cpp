/*
 * Shows a station's name, its description and, when its website can be opened, a tappable link row
 * under the description. The name and description setters only copy text into their labels;
 * setStationUrl rebuilds the link row through removeWebsiteLink and addWebsiteLink. Both of those
 * call placeDescription, which moves the description's bottom rule between the view's bottom and
 * the link row. A tap on the row reaches openWebsite, which works out the address again with
 * openableAddress and shows an error banner when the application cannot open it.
 */
#include "ui/station/VTOStationDescriptionView.h"

#include "foundation/Bundle.h"
#include "foundation/URL.h"
#include "ui/UIApplication.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIImage.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {

std::shared_ptr<ui::UILabel> makeLabel(const ui::UIFontPtr& font) {
    auto label = ui::UIView::make<ui::UILabel>();
    if (font) label->setFont(font);
    label->setTextColor(vto_bodyTextColor());
    return label;
}

// Strips the six standard whitespace characters at both ends: "  a.org \n" becomes "a.org", and
// text made only of whitespace gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Accepts only a parsed address whose scheme is http or https and whose host is not empty.
bool isWebAddress(const std::string& text) {
    const auto url = ns::URL::parse(text);
    if (!url) return false;
    const std::string scheme = url->scheme();
    return (scheme == "http" || scheme == "https") && !url->host().empty();
}

}  // namespace

std::shared_ptr<VTOStationDescriptionView> VTOStationDescriptionView::view() {
    return ui::UIView::make<VTOStationDescriptionView>();
}

VTOStationDescriptionView::VTOStationDescriptionView() {
    setBackgroundColor(vto_viewBackgroundColor());
    setOpaque(true);
    setTranslatesAutoresizingMaskIntoConstraints(false);

    nameLabel_ = makeLabel(vto_headerTextFont());
    // Low horizontal compression resistance lets a long name be cut short rather than push past
    // the 10-point trailing margin it may not cross.
    nameLabel_->setContentCompressionResistancePriority(250, ui::UILayoutConstraintAxis::Horizontal);
    addSubview(nameLabel_);
    descriptionLabel_ = makeLabel(vto_bodyTextFont());
    descriptionLabel_->setNumberOfLines(0);
    addSubview(descriptionLabel_);

    ui::UIView& self = *this;
    ui::makeConstraints(*nameLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(self).offset(20);
        make.leading().equalTo(self).offset(10);
        make.trailing().lessThanOrEqualTo(self).offset(-10);
    });
    placeDescription(false);
}

void VTOStationDescriptionView::placeDescription(bool withLink) {
    ui::UIView& self = *this;
    // remakeConstraints drops the earlier set, so switching between the two modes never leaves two
    // bottom rules. Without a link the description closes the view; with one, the link row's own
    // bottom rule does.
    ui::remakeConstraints(*descriptionLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(nameLabel_->bottomAnchor()).offset(2);
        make.leading().equalTo(self).offset(10);
        make.trailing().equalTo(self).offset(-10);
        if (!withLink) make.bottom().equalTo(self);
    });
}

void VTOStationDescriptionView::setStationName(std::optional<std::string> name) {
    stationName_ = std::move(name);
    nameLabel_->setText(stationName_.value_or(""));
}

void VTOStationDescriptionView::setStationDescription(std::optional<std::string> text) {
    stationDescription_ = std::move(text);
    descriptionLabel_->setText(stationDescription_.value_or(""));
}

void VTOStationDescriptionView::setStationUrl(std::optional<std::string> url) {
    stationUrl_ = std::move(url);
    // One row at most: a later address replaces the row of an earlier one.
    removeWebsiteLink();
    if (openableAddress(stationUrl_)) addWebsiteLink();
}

std::optional<std::string> VTOStationDescriptionView::openableAddress(const std::optional<std::string>& website) {
    if (!website) return std::nullopt;
    const std::string text = trimmed(*website);
    if (text.empty()) return std::nullopt;
    if (isWebAddress(text)) return text;
    // Service records often leave the scheme out; anything with a scheme of
    // its own ("javascript:", "file:", "mailto:") is not a website.
    if (text.find("://") == std::string::npos && text.find(':') == std::string::npos) {
        const std::string withScheme = "http://" + text;
        if (isWebAddress(withScheme)) return withScheme;
    }
    return std::nullopt;
}

void VTOStationDescriptionView::openWebsite() const {
    const auto address = openableAddress(stationUrl_);
    // The address is worked out again from the stored text at tap time. With none the tap does
    // nothing, and a successful open ends here.
    if (!address || ui::UIApplication::sharedApplication().openURL(*address)) return;
    // Nothing here opens web pages (no browser on the desktop): the tap is
    // answered all the same.
    MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_error_websiteNotOpened"), MessageBannerTypeError,
                                             MessageBannerPositionTop);
}

void VTOStationDescriptionView::removeWebsiteLink() {
    // Without a row there is nothing to undo; otherwise the description is pinned back to the
    // bottom once the row is gone.
    if (!linkView_) return;
    linkView_->removeFromSuperview();
    linkView_.reset();
    placeDescription(false);
}

void VTOStationDescriptionView::addWebsiteLink() {
    auto row = ui::UIView::make<ui::UIView>();
    row->setUserInteractionEnabled(true);
    // shared_from_this needs the view to be owned by a shared pointer already, as view() provides,
    // so no row can be added during construction. The recognizer holds the view only weakly and
    // acts only when the tap has ended.
    std::weak_ptr<VTOStationDescriptionView> weak =
        std::static_pointer_cast<VTOStationDescriptionView>(shared_from_this());
    auto tap = std::make_shared<ui::UITapGestureRecognizer>([weak](ui::UIGestureRecognizer& recognizer) {
        if (recognizer.state() != ui::UIGestureRecognizerState::Ended) return;
        if (auto self = weak.lock()) self->openWebsite();
    });
    row->addGestureRecognizer(tap);
    addSubview(row);
    linkView_ = row;

    auto label = makeLabel(vto_bodyTextFont());
    label->setNumberOfLines(1);
    label->setText(ns::localized("vto_label_stationLink"));
    label->setAccessibilityLabel(ns::localized("vto_label_stationLink"));
    row->addSubview(label);
    auto icon = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("weblink"));
    row->addSubview(icon);

    // The description's bottom rule has to go before the row is pinned to the view's bottom, or
    // both would claim that edge.
    placeDescription(true);
    ui::UIView& self = *this;
    ui::makeConstraints(*row, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(descriptionLabel_->lastBaselineAnchor()).offset(15);
        make.bottom().equalTo(self);
        make.trailing().equalTo(self).offset(-10);
        // The trailing edge is fixed and the leading edge only bounded, so the row sits at the
        // right and grows leftwards with its text.
        make.leading().greaterThanOrEqualTo(self).offset(10);
    });
    ui::makeConstraints(*label, [&](ui::ConstraintMaker& make) {
        make.top().leading().bottom().equalTo(*row);
        make.trailing().equalTo(icon->leadingAnchor()).offset(-10);
    });
    ui::makeConstraints(*icon, [&](ui::ConstraintMaker& make) {
        make.trailing().equalTo(*row);
        make.centerY().equalTo(*row);
    });
}

}  // namespace vantuo

// The home's table: one row a section, each holding a carousel, with the
// section headers that open the show-all lists.
#include "ui/browse/HighlightsVC.h"

#include <algorithm>
#include <limits>

#include "data/ManagedObjectContext.h"
#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/PlayRequest.h"
#include "model/StoredStation.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/UIViewController+ChromeCast.h"
#include "sdk/EventAnalytics.h"
#include "service/RadioRestAPI.h"
#include "share/UserActivity.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/UIApplication.h"
#include "service/VTOAdvertising.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/browse/CategoryRow.h"
#include "ui/browse/GeoLocationManager.h"
#include "ui/browse/HighlightHeaderCell.h"
#include "ui/browse/HighlightLayout.h"
#include "ui/browse/HighlightStationCVC.h"
#include "ui/browse/IndexedCollectionView.h"
#include "ui/browse/LocationCVC.h"
#include "ui/browse/SponsoredCell.h"
#include "ui/browse/StationListContainer.h"
#include "ui/browse/StationTap.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/VTOPlayerSupport.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImage+Radio.h"
#include "ui/kit/UIView+Gradient.h"
#include "ui/player/VTOStickyPlayerViewController.h"

namespace vantuo {

// Rebuilds shownSections_ from the main fetched results controller's section names each time the
// table asks for its section count. showSections diffs the next set of names against this
// snapshot, so the count and the snapshot must stay in step. With no controller the list is empty
// and the table shows no sections.
int HighlightsVC::numberOfSectionsInTableView(ui::UITableView&) {
    shownSections_.clear();
    if (auto frc = fetchedResultsController())
        for (const auto& section : frc->sections()) shownSections_.push_back(section.name);
    return static_cast<int>(shownSections_.size());
}

// Each section holds a single row, the horizontal carousel; the carousel's items come from the
// collection view's own data source.
int HighlightsVC::numberOfRowsInSection(ui::UITableView&, int) { return 1; }

// Both height callbacks and cellForRowAtIndexPath come here, so the row's height and the card
// height worked out inside it agree. The sponsored section is told apart by its name, which is the
// section key value as text.
ui::CGFloat HighlightsVC::rowHeightForSection(int section) {
    const auto name = sectionName(section);
    if (name == std::to_string(model::kSectionSponsored)) return 140;
    // The cards grow with the type: on the pad, whose fonts are a fifth
    // larger, a card as wide as a phone's cuts most names.
    return vto_scaledFontSizeForSize(view()->bounds().width() >= 375 ? 160 : 140);
}

ui::CGFloat HighlightsVC::heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    return rowHeightForSection(ip.section);
}

ui::CGFloat HighlightsVC::estimatedHeightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    return rowHeightForSection(ip.section);
}

// A sponsored first section gets no visible header: it returns the smallest positive double rather
// than zero. Every other section gets kHeaderHeight, even when viewForHeaderInSection returns no
// view for it.
ui::CGFloat HighlightsVC::heightForHeaderInSection(ui::UITableView&, int section) {
    if (section == 0 && firstSectionIsSponsored()) return std::numeric_limits<double>::min();
    return kHeaderHeight;
}

// The title is read from the section's first station. It is empty for a sponsored first section,
// an index out of range or a section with no objects, and viewForHeaderInSection shows no header
// for an empty title.
std::string HighlightsVC::titleForHeaderInSection(ui::UITableView&, int section) {
    if (section == 0 && firstSectionIsSponsored()) return {};
    auto frc = fetchedResultsController();
    if (!frc || section < 0 || static_cast<std::size_t>(section) >= frc->sections().size()) return {};
    const auto& objects = frc->sections()[section].objects;
    return objects.empty() ? std::string() : StoredStation(*objects.front()).highlightedSection();
}

// Adds a tap recognizer that calls the given member function, such as showLocalList, once the tap
// ends. The closure holds the controller weakly, so the header does not keep it alive, and a tap
// after the controller is gone does nothing.
void HighlightsVC::attachHeaderTap(ui::UIView& header, void (HighlightsVC::*action)()) {
    std::weak_ptr<HighlightsVC> weak = self();
    header.addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([weak, action](ui::UIGestureRecognizer& g) {
            if (g.state() != ui::UIGestureRecognizerState::Ended) return;
            if (auto s = weak.lock()) ((*s).*action)();
        }));
}

ui::UIViewPtr HighlightsVC::viewForHeaderInSection(ui::UITableView& table, int section) {
    const auto title = titleForHeaderInSection(table, section);
    if (title.empty()) return nullptr;
    // Headers are dequeued from the table's cell queue under the identifier registered in
    // viewDidLoad; a cell of any other type yields no header.
    auto header = std::dynamic_pointer_cast<HighlightHeaderCell>(
        table.dequeueReusableCellWithIdentifier(HighlightHeaderCell::kReuseIdentifier, ui::NSIndexPath(0, section)));
    if (!header) return nullptr;
    // A reused header must not keep the previous section's tap.
    while (!header->gestureRecognizers().empty())
        header->removeGestureRecognizer(header->gestureRecognizers().front().get());

    auto* label = header->highlightSectionLabel();
    label->setText(title);
    label->setTextColor(vto_bodyTextColor());
    // Odd sections are white and even ones take the view background. This is the same rule
    // cellForRowAtIndexPath uses for the carousel, so each header matches its row: section 1 is
    // white, section 2 takes the background.
    auto colour = section % 2 ? ui::UIColor::whiteColor() : vto_viewBackgroundColor();
    header->setBackgroundColor(colour);
    header->contentView().setBackgroundColor(colour);
    label->setBackgroundColor(colour);

    // Only the three localized titles that have a show-all list get a tap and the disclosure icon;
    // any other title gets neither. The match is on the localized text, so a title stored on a
    // station must equal one of these strings to open a list.
    bool disclosure = true;
    if (title == ns::localized("vto_label_recentlyListened")) {
        attachHeaderTap(*header, &HighlightsVC::showLastPlayedList);
    } else if (title == ns::localized("vto_label_recommended")) {
        attachHeaderTap(*header, &HighlightsVC::showRecommendedList);
    } else if (title == ns::localized("vto_label_localStations")) {
        // When a city has been saved, the header names that city, while the tap still opens the
        // full local list. An empty or missing city keeps the plain title.
        const auto city = ns::UserDefaults::standard().stringForKey(kLocalCityKey);
        if (city && !city->empty()) label->setText(player::localizedWithName("vto_label_localStationsInCity", *city));
        attachHeaderTap(*header, &HighlightsVC::showLocalList);
    } else {
        disclosure = false;
    }
    header->disclosureIcon()->setHidden(!disclosure);
    // Read after the city may have replaced the text, so the accessibility label matches the title
    // that is shown.
    header->setAccessibilityLabel(label->text());
    header->setAccessibilityTraits(ui::UIAccessibilityTraitStaticText | ui::UIAccessibilityTraitHeader);
    return header;
}

void HighlightsVC::willDisplayHeaderView(ui::UITableView&, ui::UIView& view, int) {
    // The font is set when the header is displayed, on the cell's textLabel; headers of any other
    // class are left alone.
    if (auto* cell = dynamic_cast<HighlightHeaderCell*>(&view)) cell->textLabel().setFont(vto_headerTextFont());
}

// Sets up a reused carousel row for the section. Its flags and section key tell the collection
// view which list it shows; then its saved scroll offset and its card size are restored.
ui::UITableViewCellPtr HighlightsVC::cellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath indexPath) {
    const int section = indexPath.section;
    const auto kind = kindOfSection(section);
    const bool sponsored = kind == SectionKind::Sponsored;
    // Sponsored and ordinary rows use separate reuse identifiers, so a dequeued row only carries a
    // row of its own kind. The identifier is also handed to the collection view as its row type.
    const char* identifier = sponsored ? CategoryRow::kSponsoredReuseIdentifier : CategoryRow::kReuseIdentifier;
    auto row = std::dynamic_pointer_cast<CategoryRow>(table.dequeueReusableCellWithIdentifier(identifier, indexPath));
    if (!row) return nullptr;
    auto& cv = *row->collectionView();
    // Registered on every dequeue, so any reused collection view can produce a cell under
    // kErrorCellIdentifier.
    cv.registerClassForCell<ui::UICollectionViewCell>(kErrorCellIdentifier);
    cv.setBackgroundColor(section % 2 ? ui::UIColor::whiteColor() : vto_viewBackgroundColor());
    row->setBackgroundColor(cv.backgroundColor());
    cv.setRowType(identifier);
    cv.setIsSponsoredSection(sponsored);
    cv.setIsRecentSection(kind == SectionKind::RecentlyPlayed);
    cv.setIsLocalSection(kind == SectionKind::Local);
    cv.setSection(section);
    cv.setSectionKey(sectionName(section));

    row->setCollectionViewDataSourceDelegate(self(), indexPath);
    // Offsets are keyed by section name, not by index, so a carousel keeps its place when a
    // section is inserted above it. A section never seen before starts at zero.
    const auto remembered = contentOffsetDictionary_.find(cv.sectionKey());
    cv.setContentOffset({remembered == contentOffsetDictionary_.end() ? 0.0 : remembered->second, 0});

    auto layout = row->layout();
    // Sponsored cards fill the row edge to edge with no spacing. Ordinary rows get kInset on all
    // four sides and kSpacing between cards.
    if (sponsored) {
        layout->setSectionInset({});
        layout->setMinimumInteritemSpacing(0);
        layout->setMinimumLineSpacing(0);
        cv.setContentInset({});
    } else {
        layout->setSectionInset({CategoryRow::kInset, CategoryRow::kInset, CategoryRow::kInset, CategoryRow::kInset});
        layout->setMinimumInteritemSpacing(CategoryRow::kSpacing);
        layout->setMinimumLineSpacing(CategoryRow::kSpacing);
    }
    const auto inset = layout->sectionInset();
    const auto content = cv.contentInset();
    // The card height is the row height less the vertical insets. For example, a sponsored row of
    // 140 with all insets zero gives cards 140 high.
    const double h = rowHeightForSection(section) - inset.top - inset.bottom - content.top - content.bottom;
    if (sponsored) {
        // A new carousel starts the timer; a reload of the same one keeps
        // its rhythm.
        const bool first = sponsoredCollection_.lock() != row->collectionView();
        sponsoredCollection_ = row->collectionView();
        if (first) restartSponsoredTimer();
        // Sponsored spacing was just set to zero, so each card is exactly the table's width.
        layout->setItemSize({table.bounds().width() - 2 * layout->minimumInteritemSpacing(), h});
    } else {
        // Ordinary cards are 40 narrower than they are tall: a card height of 120 gives a card 80
        // wide.
        layout->setItemSize({h - 40, h});
    }
    cv.setCollectionViewLayout(layout);
    // Assigning the layout again clamps the offset; put the remembered one back.
    if (remembered != contentOffsetDictionary_.end()) cv.setContentOffset({remembered->second, 0});

    row->setAccessibilityTraits(ui::UIAccessibilityTraitStaticText);
    row->setAccessibilityLabel(ns::localized("Station Carousel"));
    return row;
}

// Saves a carousel's horizontal offset as its row leaves the screen, under the same section key
// that cellForRowAtIndexPath reads back. Cells of any other class are ignored.
void HighlightsVC::didEndDisplayingCell(ui::UITableView&, ui::UITableViewCell& cell, ui::NSIndexPath) {
    auto* row = dynamic_cast<CategoryRow*>(&cell);
    if (!row) return;
    contentOffsetDictionary_[row->collectionView()->sectionKey()] = row->collectionView()->contentOffset().x;
}

}  // namespace vantuo

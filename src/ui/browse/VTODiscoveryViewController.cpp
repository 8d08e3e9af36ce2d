/*
 * Builds the Discover tab's scrolling page. loadView makes one column with an empty zero-height
 * header, creates the editor's-picks table and eight section controllers, and adds each as a child
 * in order. makeStackConstraints then hangs their views under the header and makes that stack only
 * once. The picks table's height constraint starts at 0 and follows the table's content height,
 * which its handler reports and viewDidAppear reads again. The show-local observer lives from
 * viewDidLoad to the destructor. The become-active observer lives only from each appearance to the
 * next disappearance, so a return to the foreground refetches local stations only while the page
 * is on screen.
 */
#include "ui/browse/VTODiscoveryViewController.h"

#include "data/Predicate.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/UIApplication.h"
#include "ui/browse/CLLocationManager+LocationSignals.h"
#include "ui/core/UIImage.h"
#include "ui/browse/StationsTableViewController.h"
#include "ui/browse/VTOFilterGridViewController.h"
#include "ui/browse/VTOLocalStationsViewController.h"
#include "ui/browse/VTOScrollingColumn.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/controllers/UIBarItems.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/kit/RadioStoryboard.h"
#include "ui/kit/UIColor+Radio.h"
#include "system/NSBundle+Radio.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

VTODiscoveryViewController::VTODiscoveryViewController() {
    tabBarItem().setTitle(ns::localized("vto_menu_discover"));
    tabBarItem().setImage(ui::UIImage::imageNamed("nav_discover"));
    tabBarItem().setSelectedImage(ui::UIImage::imageNamed("nav_discover_pressed"));
}

// The show-local token is removed only here, because viewWillDisappear removes just the
// become-active one.
VTODiscoveryViewController::~VTODiscoveryViewController() {
    showLocalObservation_.remove();
    becomeActiveObservation_.remove();
}

// Called once per section, in page order, before makeStackConstraints stacks the views it adds.
void VTODiscoveryViewController::addSection(const ui::UIViewControllerPtr& section, ui::UIView& content) {
    addViewForController(section, content);
}

void VTODiscoveryViewController::loadView() {
    auto root = ui::UIView::make<ui::UIViewControllerView>(this);
    root->setBackgroundColor(vto_viewBackgroundColor());

    const auto column = VTOScrollingColumn::addToRoot(*root);
    scrollView_ = column.scrollView;
    contentView_ = column.contentView;
    const auto& content = column.contentView;

    // An empty view pinned to the content's top with height 0; it is handed to vto_stackSections
    // as the view the first section stacks under.
    auto header = ui::UIView::make<ui::UIView>();
    header->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(header);
    headerView_ = header;
    ui::makeConstraints(*header, [&](ui::ConstraintMaker& make) {
        make.top().leading().trailing().equalTo(*content);
        make.height().equalTo(0);
    });

    // 1. The editor's picks, a list over the local store.
    if (auto board = ui::UIStoryboard::storyboardWithName(kRadioStoryboard))
        editorTips_ = std::dynamic_pointer_cast<StationsTableViewController>(
            board->instantiateViewControllerWithIdentifier("StationsList"));
    // The storyboard's "StationsList" scene comes first. With no storyboard, or a scene of another
    // class (the dynamic cast gives null), a plain StationsTableViewController is made instead.
    if (!editorTips_) editorTips_ = ui::UIViewController::make<StationsTableViewController>();
    editorTips_->setFetchLimit(3);
    editorTips_->setStationPredicate(cd::key("editorTip") == true);
    editorTips_->setListName(ns::localized("vto_label_editorialPicks"));
    addChildViewController(editorTips_);
    const auto& tipsView = editorTips_->view();
    tipsView->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(tipsView);
    editorTips_->didMoveToParentViewController(this);
    // The page's scroll view scrolls everything, so the picks table must not scroll itself and
    // must be as tall as its rows; the height constraint below provides that.
    if (auto* table = editorTips_->tableView()) table->setScrollEnabled(false);
    // Starts at 0, so the picks take no space until a height is reported. front() keeps the one
    // constraint the block makes.
    editorTipsHeight_ = ui::makeConstraints(*tipsView, [&](ui::ConstraintMaker& make) { make.height().equalTo(0); })
                            .front();
    // Weak, so the picks' height handler and the placeholder's tap recognizer, both held by
    // objects this page owns, do not keep the page alive.
    std::weak_ptr<VTODiscoveryViewController> weak =
        std::static_pointer_cast<VTODiscoveryViewController>(shared_from_this());
    // The picks arrive after the page shows: the section follows its rows.
    editorTips_->setContentHeightHandler([weak](double height) {
        if (auto self = weak.lock()) self->setEditorTipsHeight(height);
    });

    const std::string displayName = vto_bundleName();
    // Makes a fresh filter of the given type for one section.
    auto section = [](VTOStationFilterType type) { return VTOStationFilter::filterWithType(type); };

    // 2. Top stations.
    popularList_ = VTOStationListViewController::initWithType(
        VTOContentTypeSection, section(VTOStationFilterTypeTopStations),
        player::localizedWithOwnWords("vto_label_topOnDomain", displayName),
        "Discover Top 100 on " + ns::Bundle::main().bundleIdentifier() + " A-Z", "editor picks");
    popularList_->setPlaceholderText(player::localizedWithOwnWords("vto_label_topCountryEmpty", displayName));

    // Builds a section grid with its localized title, its header-click scheme and its localized
    // empty text; cities pass an empty scheme.
    auto grid = [](VTOStationFilterType type, const char* title, const char* scheme, const char* empty) {
        auto g = VTOFilterGridViewController::initWithFilterType(type, ns::localized(title), scheme);
        g->setPlaceholderText(ns::localized(empty));
        return g;
    };
    // 3, 4. Genres and topics.
    genreGrid_ = grid(VTOStationFilterTypeGenre, "vto_label_genres", "genres", "vto_label_genresEmpty");
    topicGrid_ = grid(VTOStationFilterTypeTopic, "vto_label_topics", "topics", "vto_label_topicsEmpty");

    // 5. Stations near the listener; access is looked at once, here.
    auto localFilter = section(VTOStationFilterTypeLocal);
    localFilter->setSortOrder(VTOStationSortOrderDefault);
    localList_ = VTOLocalStationsViewController::initWithType(VTOContentTypeSection, localFilter,
                                                              ns::localized("vto_label_localStations"),
                                                              "Discover Stations near you list A-Z", "local stations");
    // Read once, when the page is built. If access changes later, the placeholder text and the
    // presence of the tap recognizer stay as they were set here.
    const bool locationAllowed = vto_locationAccessAllowed();
    localList_->setPlaceholderText(
        ns::localized(locationAllowed ? "vto_label_localStationsEmpty" : "vto_label_locationServicesOff"));

    // 6-8. Countries, languages, cities (whose header sends no click).
    countryGrid_ = grid(VTOStationFilterTypeCountry, "vto_label_countries", "cuntries", "vto_label_countriesEmpty");
    languageGrid_ = grid(VTOStationFilterTypeLanguage, "vto_label_languages", "languges", "vto_label_languagesEmpty");
    cityGrid_ = grid(VTOStationFilterTypeCity, "vto_label_cities", "", "vto_label_citiesEmpty");

    // 9. Podcasts.
    podcastList_ = VTOStationListViewController::initWithType(VTOContentTypeSection,
                                                              section(VTOStationFilterTypePodcasts),
                                                              ns::localized("vto_label_podcasts"),
                                                              "Discover Podcasts List Most heard", "my podcasts");
    podcastList_->setPlaceholderText(ns::localized("vto_label_podcastsEmpty"));

    // This order is the order the sections are added and stacked in; sectionViews repeats it after
    // the picks.
    const std::vector<std::shared_ptr<VTOContentViewController>> sections{
        popularList_, genreGrid_, topicGrid_, localList_, countryGrid_, languageGrid_, cityGrid_, podcastList_};
    for (const auto& s : sections) {
        addSection(s, *content);
        // Every section except the local one starts its fetch now. The local list is fetched only
        // through its own appearance cycle and applicationDidBecomeActive.
        if (s != localList_) s->fetch();
    }

    if (!locationAllowed) {
        // placeholderLabel is a weak reference; if that label does not exist at this point, no
        // tap-to-settings is added.
        if (auto* label = localList_->placeholderLabel()) {
            label->setUserInteractionEnabled(true);
            label->addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>([weak](ui::UIGestureRecognizer&) {
                if (auto self = weak.lock()) self->openSettings();
            }));
        }
    }
    setView(root);
    // Also called from updateViewConstraints; the empty check inside keeps the stack from being
    // made twice.
    makeStackConstraints();
}

// The picks' view comes first, but it is left out entirely when editorTips_ is null. Each of the
// eight sections then adds its loaded view, or null if it is missing or not loaded.
std::vector<ui::UIView*> VTODiscoveryViewController::sectionViews() const {
    std::vector<ui::UIView*> views;
    if (editorTips_) views.push_back(editorTips_->viewIfLoaded().get());
    for (const ui::UIViewControllerPtr& c :
         std::vector<ui::UIViewControllerPtr>{popularList_, genreGrid_, topicGrid_, localList_, countryGrid_,
                                              languageGrid_, cityGrid_, podcastList_})
        views.push_back(c ? c->viewIfLoaded().get() : nullptr);
    return views;
}

// Tries the stack again before the base's pass; once stackConstraints_ holds constraints this does
// nothing.
void VTODiscoveryViewController::updateViewConstraints() {
    makeStackConstraints();
    VTOBrowserViewController::updateViewConstraints();
}

void VTODiscoveryViewController::makeStackConstraints() {
    auto content = contentView_.lock();
    auto header = headerView_.lock();
    // Does nothing if either weak view is gone or the stack already exists. If vto_stackSections
    // returns no constraints, a later call tries again.
    if (content && header && stackConstraints_.empty())
        stackConstraints_ = vto_stackSections(*content, header.get(), sectionViews(), kBottomMargin);
}

void VTODiscoveryViewController::setEditorTipsHeight(double height) {
    // Skips a missing constraint or an unchanged height, so reporting 132 twice causes no second
    // layout pass.
    if (!editorTipsHeight_ || editorTipsHeight_->constant() == height) return;
    editorTipsHeight_->setConstant(height);
    // Only marks a view that is already loaded; an unloaded page is not forced to load.
    if (const auto& v = viewIfLoaded()) v->setNeedsLayout();
}

void VTODiscoveryViewController::viewDidLoad() {
    VTOBrowserViewController::viewDidLoad();
    std::weak_ptr<VTODiscoveryViewController> weak =
        std::static_pointer_cast<VTODiscoveryViewController>(shared_from_this());
    // Delivered on the main queue for the page's whole life, so the notification opens the local
    // list even while the page is off screen.
    showLocalObservation_ = ns::NotificationCenter::defaultCenter().addObserver(
        kShowLocalStationsNotification, nullptr, ns::DispatchQueue::main(), [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->showAllLocalStations();
        });
}

void VTODiscoveryViewController::viewWillAppear(bool animated) {
    VTOBrowserViewController::viewWillAppear(animated);
    // Clears any left bar button that the parent's navigation item holds while this page shows.
    if (auto* parent = parentViewController()) parent->navigationItem().setLeftBarButtonItem(nullptr);
}

void VTODiscoveryViewController::viewDidAppear(bool animated) {
    VTOBrowserViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(kScreenName);
    std::weak_ptr<VTODiscoveryViewController> weak =
        std::static_pointer_cast<VTODiscoveryViewController>(shared_from_this());
    // Registered again on each appearance; viewWillDisappear removes it, so the token is free
    // before the next assignment.
    becomeActiveObservation_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::UIApplicationDidBecomeActiveNotification, nullptr, nullptr, [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->applicationDidBecomeActive();
        });
    // Reads the table's current content height, which catches rows that arrived while the page was
    // away or before the handler was set.
    if (editorTips_ && editorTips_->tableView()) setEditorTipsHeight(editorTips_->tableView()->contentSize().height);
}

void VTODiscoveryViewController::viewWillDisappear(bool animated) {
    VTOBrowserViewController::viewWillDisappear(animated);
    becomeActiveObservation_.remove();
}

void VTODiscoveryViewController::showAllLocalStations() {
    // Runs the local section's own header tap, so the notification opens the same list a tap on
    // that header does.
    if (localList_) localList_->didTapHeader();
}

void VTODiscoveryViewController::openSettings() {
    ui::UIApplication::sharedApplication().openURL(ui::UIApplicationOpenSettingsURLString);
}

void VTODiscoveryViewController::applicationDidBecomeActive() {
    // Starts the local section's fetch cycle over, for example after the listener returns from the
    // settings page.
    if (localList_) localList_->fetch();
}

}  // namespace vantuo

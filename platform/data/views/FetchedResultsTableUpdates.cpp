/*
 * Serves a table's data-source questions from the fetched-results controller's sections, and as
 * the controller's delegate turns its change callbacks into table edits. The controller is held
 * strongly and the table weakly, so callbacks that arrive after the table is gone do nothing.
 * controllerWillChangeContent opens one beginUpdates batch. The section and object callbacks
 * insert, delete or reload inside it, and controllerDidChangeContent closes it. The open_ flag
 * pairs the two ends. attach is the way to build one, because registering as delegate needs the
 * shared_ptr.
 */
#include "data/views/FetchedResultsTableUpdates.h"

#include "foundation/Log.h"

namespace ui {

namespace {
// NSIndexPath takes the row first and then the section. Both are narrowed from size_t to int.
NSIndexPath toTable(const cd::IndexPath& p) { return NSIndexPath(static_cast<int>(p.row), static_cast<int>(p.section)); }
}  // namespace

std::shared_ptr<FetchedResultsTableUpdates> FetchedResultsTableUpdates::attach(
    std::shared_ptr<cd::FetchedResultsController> controller, const std::shared_ptr<UITableView>& table) {
    auto bridge = std::make_shared<FetchedResultsTableUpdates>(controller, table);
    controller->setDelegate(bridge);
    return bridge;
}

FetchedResultsTableUpdates::FetchedResultsTableUpdates(std::shared_ptr<cd::FetchedResultsController> controller,
                                                       const std::shared_ptr<UITableView>& table)
    : controller_(std::move(controller)), table_(table) {}

int FetchedResultsTableUpdates::numberOfSections() const { return static_cast<int>(controller_->sections().size()); }

// A section outside the controller's sections counts as empty instead of being indexed.
int FetchedResultsTableUpdates::numberOfRowsInSection(int section) const {
    const auto& sections = controller_->sections();
    if (section < 0 || section >= static_cast<int>(sections.size())) return 0;
    return static_cast<int>(sections[section].numberOfObjects());
}

std::string FetchedResultsTableUpdates::titleForHeaderInSection(int section) const {
    const auto& sections = controller_->sections();
    if (section < 0 || section >= static_cast<int>(sections.size())) return {};
    return sections[section].name;
}

std::vector<std::string> FetchedResultsTableUpdates::sectionIndexTitles() const {
    return controller_->sectionIndexTitles();
}

int FetchedResultsTableUpdates::sectionForSectionIndexTitle(const std::string& title, int index) const {
    return static_cast<int>(controller_->sectionForSectionIndexTitle(title, static_cast<std::size_t>(index)));
}

// Negative parts are refused here because casting them to size_t would wrap to huge indices.
cd::ManagedObjectPtr FetchedResultsTableUpdates::objectAtIndexPath(NSIndexPath p) const {
    if (p.section < 0 || p.row < 0) return nullptr;
    return controller_->objectAtIndexPath({static_cast<std::size_t>(p.section), static_cast<std::size_t>(p.row)});
}

std::optional<NSIndexPath> FetchedResultsTableUpdates::indexPathForObject(const cd::ManagedObjectPtr& object) const {
    auto p = controller_->indexPathForObject(object);
    if (!p) return std::nullopt;
    return toTable(*p);
}

// open_ keeps beginUpdates and endUpdates paired. A repeated willChange does not nest a second
// batch. If the table is gone at this point, open_ stays false, so controllerDidChangeContent will
// not end a batch that never began.
void FetchedResultsTableUpdates::controllerWillChangeContent(cd::FetchedResultsController&) {
    auto table = table_.lock();
    if (!table || open_) return;
    open_ = true;
    table->beginUpdates();
}

void FetchedResultsTableUpdates::didChangeSection(cd::FetchedResultsController&, const cd::SectionInfo&,
                                                  std::size_t index, ChangeType type) {
    auto table = table_.lock();
    if (!table) return;
    const int s = static_cast<int>(index);
    // The table only inserts or deletes whole sections, so any other section change is logged and
    // dropped.
    switch (type) {
        case ChangeType::Insert: table->insertSections({s}, animation_); break;
        case ChangeType::Delete: table->deleteSections({s}, animation_); break;
        default: ns::Log::warning("ui.table", "a section change other than insert or delete is ignored"); break;
    }
}

void FetchedResultsTableUpdates::didChangeObject(cd::FetchedResultsController&, const cd::ManagedObjectPtr&,
                                                 std::optional<cd::IndexPath> old, ChangeType type,
                                                 std::optional<cd::IndexPath> now) {
    auto table = table_.lock();
    if (!table) return;
    // Insertions use the new path, while deletions and reloads use the old one, since a batch
    // names removed and reloaded rows by where they were before it.
    switch (type) {
        case ChangeType::Insert:
            if (now) table->insertRowsAtIndexPaths({toTable(*now)}, animation_);
            break;
        case ChangeType::Delete:
            if (old) table->deleteRowsAtIndexPaths({toTable(*old)}, animation_);
            break;
        case ChangeType::Update:
            if (old) table->reloadRowsAtIndexPaths({toTable(*old)}, animation_);
            break;
        case ChangeType::Move:
            // An object moves because a sorted value changed, so its row
            // must show the new contents: it leaves its old place and comes
            // in, newly configured, at the new one.
            if (old && now && *old == *now) {
                table->reloadRowsAtIndexPaths({toTable(*old)}, animation_);
            } else if (old && now) {
                table->deleteRowsAtIndexPaths({toTable(*old)}, animation_);
                table->insertRowsAtIndexPaths({toTable(*now)}, animation_);
            }
            break;
    }
}

void FetchedResultsTableUpdates::controllerDidChangeContent(cd::FetchedResultsController&) {
    auto table = table_.lock();
    if (!table || !open_) return;
    open_ = false;
    table->endUpdates();
}

}  // namespace ui

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/FetchedResultsController.h"
#include "ui/lists/UITableView.h"

namespace ui {

// Feeds a table from the object store's fetched-results controller: the
// sections, titles and index titles for a data source, and the controller's
// change notifications as one beginUpdates … endUpdates batch per change.
// It becomes the controller's delegate; whoever owns the table keeps it.
class FetchedResultsTableUpdates : public cd::FetchedResultsControllerDelegate {
public:
    static std::shared_ptr<FetchedResultsTableUpdates> attach(std::shared_ptr<cd::FetchedResultsController> controller,
                                                              const std::shared_ptr<UITableView>& table);

    FetchedResultsTableUpdates(std::shared_ptr<cd::FetchedResultsController> controller,
                               const std::shared_ptr<UITableView>& table);

    const std::shared_ptr<cd::FetchedResultsController>& controller() const { return controller_; }
    UITableViewRowAnimation rowAnimation() const { return animation_; }
    void setRowAnimation(UITableViewRowAnimation a) { animation_ = a; }

    // For the table's data source.
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    std::string titleForHeaderInSection(int section) const;
    std::vector<std::string> sectionIndexTitles() const;
    int sectionForSectionIndexTitle(const std::string& title, int index) const;
    cd::ManagedObjectPtr objectAtIndexPath(NSIndexPath p) const;
    std::optional<NSIndexPath> indexPathForObject(const cd::ManagedObjectPtr& object) const;

    void controllerWillChangeContent(cd::FetchedResultsController&) override;
    void didChangeSection(cd::FetchedResultsController&, const cd::SectionInfo&, std::size_t index,
                          ChangeType type) override;
    void didChangeObject(cd::FetchedResultsController&, const cd::ManagedObjectPtr&, std::optional<cd::IndexPath> old,
                         ChangeType type, std::optional<cd::IndexPath> now) override;
    void controllerDidChangeContent(cd::FetchedResultsController&) override;

private:
    std::shared_ptr<cd::FetchedResultsController> controller_;
    std::weak_ptr<UITableView> table_;
    UITableViewRowAnimation animation_ = UITableViewRowAnimation::Automatic;
    bool open_ = false;
};

}  // namespace ui

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/FetchRequest.h"
#include "data/ManagedObject.h"
#include "data/ManagedObjectContext.h"
#include "foundation/NotificationCenter.h"

namespace cd {

struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
    bool operator==(const IndexPath& o) const { return section == o.section && row == o.row; }
    bool operator!=(const IndexPath& o) const { return !(*this == o); }
};

struct SectionInfo {
    std::string name;        // the section key's value as text ("" for nil)
    std::string indexTitle;  // the name's first letter, upper-cased, unless the delegate says otherwise
    std::vector<ManagedObjectPtr> objects;
    std::size_t numberOfObjects() const { return objects.size(); }
};

class FetchedResultsController;

// Told about changes of the results once a delegate is set. Indexes of
// deletions and of the old side of moves refer to the results before the
// change, those of insertions and the new side of moves to the results
// after it (the order in which a table view applies them).
class FetchedResultsControllerDelegate {
public:
    enum class ChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void didChangeSection(FetchedResultsController&, const SectionInfo&, std::size_t /*index*/, ChangeType) {}
    virtual void didChangeObject(FetchedResultsController&, const ManagedObjectPtr&, std::optional<IndexPath> /*old*/,
                                 ChangeType, std::optional<IndexPath> /*new*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
    // The index title of a section; absent: the default (first letter, upper case).
    virtual std::optional<std::string> sectionIndexTitleForSectionName(FetchedResultsController&, const std::string&) {
        return std::nullopt;
    }
};

// Keeps the results of a fetch on a context (normally the main context) and
// follows the context's changes: after each change it processes (its own
// edits, merges of other contexts' saves) it fetches again and tells its
// delegate what moved. With a section key path the results are grouped by
// that key's value, which must be the first sort key.
class FetchedResultsController {
public:
    FetchedResultsController(FetchRequest request, ManagedObjectContextPtr context, std::string sectionNameKeyPath = {});
    ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    const FetchRequest& fetchRequest() const { return request_; }
    void setFetchRequest(FetchRequest request) { request_ = std::move(request); }
    const ManagedObjectContextPtr& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return sectionNameKeyPath_; }
    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool performFetch(ns::Error* error = nullptr);

    const std::vector<ManagedObjectPtr>& fetchedObjects() const { return objects_; }
    const std::vector<SectionInfo>& sections() const { return sections_; }
    ManagedObjectPtr objectAtIndexPath(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForObject(const ManagedObjectPtr& object) const;
    std::vector<std::string> sectionIndexTitles() const;
    // The section of the first section with the title (the platform's
    // sectionForSectionIndexTitle:atIndex:); `index` when none has it.
    std::size_t sectionForSectionIndexTitle(const std::string& title, std::size_t index) const;

private:
    void contextChanged(const ns::Notification& n);
    bool refetch(std::vector<ManagedObjectPtr>& objects, std::vector<SectionInfo>& sections, ns::Error* error);
    std::string indexTitleFor(const std::string& name);

    FetchRequest request_;
    ManagedObjectContextPtr context_;
    std::string sectionNameKeyPath_;
    std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
    std::vector<ManagedObjectPtr> objects_;
    std::vector<SectionInfo> sections_;
    ns::NotificationCenter::Token token_;
    bool fetched_ = false;
};

}  // namespace cd

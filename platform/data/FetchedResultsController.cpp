/*
 * Groups a context's fetch results into sections and keeps them current. performFetch runs the
 * request through refetch, which cuts the sorted results into runs of equal section text, and then
 * registers once for the context's objects-did-change notification. On each such notification,
 * contextChanged checks whether any inserted, updated or deleted id belongs to an entity the
 * request depends on. If one does, it fetches again into fresh vectors and swaps them in. It then
 * compares old and new by object id and section name and reports the differences to the delegate,
 * wrapped in will/did-change-content calls only when there is at least one change.
 */
#include "data/FetchedResultsController.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "data/PersistentStoreCoordinator.h"
#include "data/Query.h"

namespace cd {

namespace {

// Nil becomes "". Booleans and integers go through asInt, so true gives "1". Doubles use %g, so
// 2.50 gives "2.5". Any other value falls back to its description.
std::string sectionText(const ns::Value& v) {
    if (v.isNull()) return "";
    if (const auto* s = v.getString()) return *s;
    if (v.isBool() || v.isInteger()) return std::to_string(v.asInt());
    if (v.isDouble()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", v.asDouble());
        return buf;
    }
    return v.description();
}

// Decodes the first UTF-8 code point with ICU and re-encodes it in upper case, so "éclair" gives
// "É" (two bytes). If the first bytes are not valid UTF-8, the first byte is returned as it
// stands. If the upper-cased code point cannot be written into 4 bytes, the original first code
// point's bytes (0 to i) are returned.
std::string firstLetterUpper(const std::string& name) {
    if (name.empty()) return "";
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    int32_t i = 0, length = static_cast<int32_t>(name.size());
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return name.substr(0, 1);
    c = u_toupper(c);
    uint8_t out[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(out, n, 4, c, error);
    if (error) return name.substr(0, static_cast<std::size_t>(i));
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

// Goes depth-first through every node of the predicate tree. For each relationship hop in a node's
// key path, it adds the hop's destination entity. A key path that does not resolve from root adds
// nothing.
void collectEntities(const Predicate& p, const EntityDescription& root, std::unordered_set<const EntityDescription*>& out) {
    const auto& n = p.node();
    for (const auto& c : n.children) collectEntities(c, root, out);
    if (n.keyPath.empty()) return;
    detail::ResolvedKeyPath path;
    if (!detail::resolveKeyPath(root, n.keyPath, path, nullptr)) return;
    for (const auto* hop : path.hops) out.insert(hop->destination);
}

}  // namespace

FetchedResultsController::FetchedResultsController(FetchRequest request, ManagedObjectContextPtr context,
                                                   std::string sectionNameKeyPath)
    : request_(std::move(request)), context_(std::move(context)), sectionNameKeyPath_(std::move(sectionNameKeyPath)) {}

FetchedResultsController::~FetchedResultsController() = default;

// The delegate's title is used when it gives one. With no delegate, or when it returns nothing,
// the default is the first letter in upper case.
std::string FetchedResultsController::indexTitleFor(const std::string& name) {
    if (auto d = delegate_.lock()) {
        if (auto title = d->sectionIndexTitleForSectionName(*this, name)) return *title;
    }
    return firstLetterUpper(name);
}

// Writes into the caller's vectors, so contextChanged can build the new results beside the ones
// still being shown. On a failed fetch both outputs are left untouched. A section ends wherever
// two neighbouring objects have different names, so correct grouping depends on the fetch being
// sorted by the section key first.
bool FetchedResultsController::refetch(std::vector<ManagedObjectPtr>& objects, std::vector<SectionInfo>& sections,
                                       ns::Error* error) {
    auto result = context_->executeFetchRequest(request_, error);
    if (!result) return false;
    objects = std::move(*result);
    sections.clear();
    for (const auto& o : objects) {
        std::string name;
        if (!sectionNameKeyPath_.empty()) {
            auto v = o->valueForKeyPath(sectionNameKeyPath_);
            // A key path that does not resolve is treated like nil: the object goes into the ""
            // section. Without a section key path, every object lands in one "" section.
            name = v ? sectionText(*v) : std::string();
        }
        // Names A, A, B, A in fetch order give three sections: A (2 objects), B, then A again.
        if (sections.empty() || sections.back().name != name) {
            SectionInfo s;
            s.name = name;
            s.indexTitle = indexTitleFor(name);
            sections.push_back(std::move(s));
        }
        sections.back().objects.push_back(o);
    }
    return true;
}

// With no context it returns false and leaves error unset. The token check means a second call
// only refetches and does not register another observer.
bool FetchedResultsController::performFetch(ns::Error* error) {
    if (!context_) return false;
    if (!refetch(objects_, sections_, error)) return false;
    // Until this is set, contextChanged ignores notifications.
    fetched_ = true;
    if (!token_) {
        token_ = ns::NotificationCenter::defaultCenter().addObserver(
            kManagedObjectContextObjectsDidChangeNotification, context_.get(), nullptr,
            [this](const ns::Notification& n) { contextChanged(n); });
    }
    return true;
}

ManagedObjectPtr FetchedResultsController::objectAtIndexPath(const IndexPath& path) const {
    // A path out of range returns null instead of throwing.
    if (path.section >= sections_.size() || path.row >= sections_[path.section].objects.size()) return nullptr;
    return sections_[path.section].objects[path.row];
}

// A linear scan that compares object ids, so any pointer to an object with the same id is found.
std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObjectPtr& object) const {
    if (!object) return std::nullopt;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& list = sections_[s].objects;
        for (std::size_t r = 0; r < list.size(); ++r)
            if (list[r]->objectID() == object->objectID()) return IndexPath{s, r};
    }
    return std::nullopt;
}

// Titles come in section order with repeats dropped. With default titles, sections "Apple",
// "Avocado" and "Banana" give A, B.
std::vector<std::string> FetchedResultsController::sectionIndexTitles() const {
    std::vector<std::string> titles;
    std::unordered_set<std::string> seen;
    for (const auto& s : sections_)
        if (seen.insert(s.indexTitle).second) titles.push_back(s.indexTitle);
    return titles;
}

std::size_t FetchedResultsController::sectionForSectionIndexTitle(const std::string& title, std::size_t index) const {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].indexTitle == title) return i;
    return index;
}

void FetchedResultsController::contextChanged(const ns::Notification& n) {
    if (!fetched_) return;
    auto changes = ContextChanges::from(n);
    if (!changes) return;
    // With no coordinator, no model or no entity of the request's name, the change is ignored.
    const auto* model = context_->persistentStoreCoordinator() ? context_->persistentStoreCoordinator()->managedObjectModel().get() : nullptr;
    const auto* root = model ? model->entityNamed(request_.entityName) : nullptr;
    if (!root) return;
    // The root entity, plus every entity reached through the predicate, the sort keys or the
    // section key path. A change to any of them can change the results.
    std::unordered_set<const EntityDescription*> relevant;
    relevant.insert(root);
    if (request_.predicate) collectEntities(*request_.predicate, *root, relevant);
    std::vector<std::string> keys;
    for (const auto& s : request_.sortDescriptors) keys.push_back(s.key);
    if (!sectionNameKeyPath_.empty()) keys.push_back(sectionNameKeyPath_);
    for (const auto& k : keys) {
        detail::ResolvedKeyPath path;
        if (detail::resolveKeyPath(*root, k, path, nullptr))
            for (const auto* hop : path.hops) relevant.insert(hop->destination);
    }
    bool touches = false;
    for (const auto* list : {&changes->inserted, &changes->updated, &changes->deleted})
        for (const auto& id : *list)
            if (relevant.count(id.entity())) touches = true;
    // If no changed id belongs to a relevant entity, there is no refetch and the delegate hears
    // nothing.
    if (!touches) return;

    std::vector<ManagedObjectPtr> objects;
    std::vector<SectionInfo> sections;
    // A failed refetch keeps the old results, and the delegate is not told anything.
    if (!refetch(objects, sections, nullptr)) return;

    auto pathsOf = [](const std::vector<SectionInfo>& secs) {
        std::unordered_map<ObjectID, IndexPath> map;
        for (std::size_t s = 0; s < secs.size(); ++s)
            for (std::size_t r = 0; r < secs[s].objects.size(); ++r) map[secs[s].objects[r]->objectID()] = {s, r};
        return map;
    };
    auto oldPaths = pathsOf(sections_), newPaths = pathsOf(sections);
    std::unordered_set<ObjectID> updated(changes->updated.begin(), changes->updated.end());
    std::unordered_set<std::string> oldNames, newNames;
    for (const auto& s : sections_) oldNames.insert(s.name);
    for (const auto& s : sections) newNames.insert(s.name);

    // The new results are in place before any delegate call, so callbacks that query the
    // controller see the results after the change.
    auto oldSections = std::move(sections_);
    auto oldObjects = std::move(objects_);
    objects_ = std::move(objects);
    sections_ = std::move(sections);

    auto delegate = delegate_.lock();
    // With no delegate the results are still replaced; only the reporting is skipped.
    if (!delegate) return;
    using CT = FetchedResultsControllerDelegate::ChangeType;
    bool any = false;
    // Sends controllerWillChangeContent once, just before the first change that is reported.
    auto begin = [&] {
        if (!any) delegate->controllerWillChangeContent(*this);
        any = true;
    };
    // Sections are matched by name only. A section that exists both before and after is never
    // reported, even if its index changed.
    for (std::size_t i = 0; i < oldSections.size(); ++i) {
        if (newNames.count(oldSections[i].name)) continue;
        begin();
        delegate->didChangeSection(*this, oldSections[i], i, CT::Delete);
    }
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (oldNames.count(sections_[i].name)) continue;
        begin();
        delegate->didChangeSection(*this, sections_[i], i, CT::Insert);
    }
    for (const auto& o : oldObjects) {
        if (newPaths.count(o->objectID())) continue;
        begin();
        delegate->didChangeObject(*this, o, oldPaths[o->objectID()], CT::Delete, std::nullopt);
    }
    // Objects in both results are reported only if they are in the updated set. They get Update
    // when their path is unchanged and Move otherwise, for example (0,2) to (1,0). An object that
    // was not updated is not reported, even if other changes shifted its path.
    for (const auto& o : objects_) {
        auto id = o->objectID();
        auto np = newPaths[id];
        auto old = oldPaths.find(id);
        if (old == oldPaths.end()) {
            begin();
            delegate->didChangeObject(*this, o, std::nullopt, CT::Insert, np);
        } else if (updated.count(id)) {
            begin();
            if (old->second == np)
                delegate->didChangeObject(*this, o, old->second, CT::Update, np);
            else
                delegate->didChangeObject(*this, o, old->second, CT::Move, np);
        }
    }
    if (any) delegate->controllerDidChangeContent(*this);
}

}  // namespace cd

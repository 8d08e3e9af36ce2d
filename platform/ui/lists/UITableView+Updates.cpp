// Batched row and section changes: checked against the data source, then
// cells, heights and selection carried to their new places, animated.
#include <algorithm>

#include "foundation/Log.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/core/UIWindow.h"
#include "ui/lists/UITableView.h"

namespace ui {

// Calls nest: only the outermost endUpdates applies the batch.
void UITableView::beginUpdates() { ++updateDepth_; }

// An unmatched call only logs an error. pending_ is moved out and reset before it is applied, so
// calls made while applying start a new batch.
void UITableView::endUpdates() {
    if (updateDepth_ == 0) {
        ns::Log::error(kLogCategory, "endUpdates without beginUpdates");
        return;
    }
    if (--updateDepth_ > 0) return;
    Updates u = std::move(pending_);
    pending_ = {};
    applyUpdates(std::move(u));
}

namespace {
bool animates(UITableViewRowAnimation a) { return a != UITableViewRowAnimation::None; }
}  // namespace

// The row and section lists are sets, so a repeated path counts once. Any animated call in a batch
// makes the whole batch animated.
void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation a) {
    batch([&] {
        pending_.insertRows.insert(paths.begin(), paths.end());
        pending_.animated |= animates(a);
    });
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation a) {
    batch([&] {
        pending_.deleteRows.insert(paths.begin(), paths.end());
        pending_.animated |= animates(a);
    });
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation a) {
    batch([&] {
        pending_.reloadRows.insert(paths.begin(), paths.end());
        pending_.animated |= animates(a);
    });
}

void UITableView::moveRowAtIndexPath(NSIndexPath from, NSIndexPath to) {
    batch([&] {
        // Moves go into a list, so repeats stay and are rejected later by the checks. A move
        // always animates.
        pending_.moveRows.emplace_back(from, to);
        pending_.animated = true;
    });
}

void UITableView::insertSections(const std::set<int>& s, UITableViewRowAnimation a) {
    batch([&] {
        pending_.insertSections.insert(s.begin(), s.end());
        pending_.animated |= animates(a);
    });
}

void UITableView::deleteSections(const std::set<int>& s, UITableViewRowAnimation a) {
    batch([&] {
        pending_.deleteSections.insert(s.begin(), s.end());
        pending_.animated |= animates(a);
    });
}

void UITableView::reloadSections(const std::set<int>& s, UITableViewRowAnimation a) {
    batch([&] {
        pending_.reloadSections.insert(s.begin(), s.end());
        pending_.animated |= animates(a);
    });
}

void UITableView::moveSection(int from, int to) {
    batch([&] {
        pending_.moveSections.emplace_back(from, to);
        pending_.animated = true;
    });
}

void UITableView::logInvalidUpdate(const std::string& reason) {
    ns::Log::error(kLogCategory, "Invalid update: " + reason + " The table reloads all its data instead.");
}

// Returns an empty string when the section changes add up, or a message otherwise. Deletes and
// reloads must name old sections, and inserts must name new ones. Moves must name an old source
// and a new target, each used once, with no deleted source and no inserted target. Moves leave the
// count unchanged. Example: 3 old sections, insert {1} and delete {0, 2}, so 2 sections are
// expected.
std::string UITableView::checkSectionUpdates(const Updates& u, int oldCount, int newCount) const {
    auto n = [](int v) { return std::to_string(v); };
    for (int s : u.deleteSections)
        if (s < 0 || s >= oldCount)
            return "attempt to delete section " + n(s) + ", but there are only " + n(oldCount) +
                   " sections before the update.";
    for (int s : u.reloadSections)
        if (s < 0 || s >= oldCount)
            return "attempt to reload section " + n(s) + ", but there are only " + n(oldCount) +
                   " sections before the update.";
    for (int s : u.insertSections)
        if (s < 0 || s >= newCount)
            return "attempt to insert section " + n(s) + ", but there are only " + n(newCount) +
                   " sections after the update.";
    std::set<int> movedFrom, movedTo;
    for (auto [from, to] : u.moveSections) {
        if (from < 0 || from >= oldCount || to < 0 || to >= newCount || u.deleteSections.count(from) ||
            !movedFrom.insert(from).second || !movedTo.insert(to).second || u.insertSections.count(to))
            return "cannot move section " + n(from) + " to " + n(to) + ".";
    }
    const int expectedSections =
        oldCount + static_cast<int>(u.insertSections.size()) - static_cast<int>(u.deleteSections.size());
    if (newCount != expectedSections)
        return "invalid number of sections. The number of sections contained in the table view after the update (" +
               n(newCount) + ") must be equal to the number of sections contained in the table view before the update (" +
               n(oldCount) + "), plus or minus the number of sections inserted or deleted (" +
               n(static_cast<int>(u.insertSections.size())) + " inserted, " +
               n(static_cast<int>(u.deleteSections.size())) + " deleted).";
    return {};
}

// Maps each new section to its old index, with -1 for inserted ones. Sections that are neither
// deleted nor moved fill the free new slots in order, and each move then sets its own target.
// Example: 4 old sections, delete {1}, insert {0}, move 3→1. That leaves 0 and 2 to fill slots 2
// and 3, giving [-1, 3, 0, 2].
std::vector<int> UITableView::sectionOrigins(const Updates& u, int oldCount, int newCount) {
    std::set<int> movedFrom, movedTo;
    for (auto [from, to] : u.moveSections) {
        movedFrom.insert(from);
        movedTo.insert(to);
    }
    std::vector<int> newToOld(newCount, -1);
    std::vector<int> remaining;
    for (int s = 0; s < oldCount; ++s)
        if (!u.deleteSections.count(s) && !movedFrom.count(s)) remaining.push_back(s);
    std::size_t next = 0;
    for (int s = 0; s < newCount; ++s) {
        if (u.insertSections.count(s) || movedTo.count(s)) continue;
        if (next < remaining.size()) newToOld[s] = remaining[next++];
    }
    for (auto [from, to] : u.moveSections) newToOld[to] = from;
    return newToOld;
}

// Checks against the current counts, before the data source's new counts are applied. A move's
// source must exist, be used once, and be neither deleted nor reloaded, directly or through its
// section. Each source is collected into movedOut for planSectionRows. Deleted and reloaded rows
// must exist.
std::string UITableView::checkOldRowUpdates(const Updates& u, int oldCount, std::set<NSIndexPath>& movedOut) const {
    auto n = [](int v) { return std::to_string(v); };
    auto exists = [&](NSIndexPath p) {
        return p.section >= 0 && p.section < oldCount && p.row >= 0 && p.row < numberOfRowsInSection(p.section);
    };
    for (auto [from, to] : u.moveRows) {
        if (!exists(from))
            return "attempt to move row " + from.description() + ", which does not exist before the update.";
        if (u.deleteSections.count(from.section) || u.reloadSections.count(from.section) || u.deleteRows.count(from) ||
            u.reloadRows.count(from) || !movedOut.insert(from).second)
            return "attempt to move row " + from.description() + ", which is also deleted or reloaded.";
    }
    for (NSIndexPath p : u.deleteRows)
        if (!exists(p))
            return "attempt to delete row " + n(p.row) + " from section " + n(p.section) + ", which only contains " +
                   n(numberOfRowsInSection(p.section)) + " rows before the update.";
    for (NSIndexPath p : u.reloadRows)
        if (!exists(p))
            return "attempt to reload row " + n(p.row) + " from section " + n(p.section) + ", which only contains " +
                   n(numberOfRowsInSection(p.section)) + " rows before the update.";
    return {};
}

std::string UITableView::planSectionRows(const Updates& u, int s, int rows, UpdatePlan& plan) const {
    auto n = [](int v) { return std::to_string(v); };
    auto& origin = plan.origin[s];
    origin.assign(rows, NSIndexPath(-1, -1));
    std::set<int> reserved;
    int insertedHere = 0, movedIn = 0;
    for (NSIndexPath p : u.insertRows)
        if (p.section == s) {
            if (p.row < 0 || p.row >= rows)
                return "attempt to insert row " + n(p.row) + " into section " + n(s) + ", but there are only " +
                       n(rows) + " rows in section " + n(s) + " after the update.";
            reserved.insert(p.row);
            plan.fresh.insert(p);
            ++insertedHere;
        }
    for (auto [from, to] : u.moveRows)
        if (to.section == s) {
            if (to.row < 0 || to.row >= rows || !reserved.insert(to.row).second)
                return "attempt to move row " + from.description() + " to " + to.description() +
                       ", which is out of range or taken after the update.";
            origin[to.row] = from;
            ++movedIn;
        }
    const int o = plan.newToOld[s];
    if (o < 0 || u.reloadSections.count(o)) {
        for (int r = 0; r < rows; ++r)
            if (origin[r].row < 0) plan.fresh.insert(NSIndexPath(r, s));
        return {};
    }
    const int oldRows = numberOfRowsInSection(o);
    int deletedHere = 0, movedOut = 0;
    for (NSIndexPath p : u.deleteRows) deletedHere += p.section == o;
    for (auto [from, to] : u.moveRows) movedOut += from.section == o;
    // The counts are taken against the old section o. A move within one section therefore counts
    // both in and out.
    if (rows != oldRows + insertedHere - deletedHere + movedIn - movedOut)
        return "invalid number of rows in section " + n(s) +
               ". The number of rows contained in an existing section after the update (" + n(rows) +
               ") must be equal to the number of rows contained in that section before the update (" + n(oldRows) +
               "), plus or minus the number of rows inserted or deleted from that section (" + n(insertedHere) +
               " inserted, " + n(deletedHere) +
               " deleted) and plus or minus the number of rows moved into or out of that section (" + n(movedIn) +
               " moved in, " + n(movedOut) + " moved out).";
    // Surviving old rows fill the unreserved slots in order. Example: 5 old rows, delete row 1,
    // insert row 0. Old rows 0, 2, 3 and 4 land in slots 1, 2, 3 and 4.
    int slot = 0;
    for (int r = 0; r < oldRows; ++r) {
        const NSIndexPath old(r, o);
        if (u.deleteRows.count(old) || plan.movedOut.count(old)) continue;
        while (slot < rows && reserved.count(slot)) ++slot;
        if (slot >= rows) break;
        origin[slot] = old;
        // A reloaded row keeps its slot but gets a new cell.
        if (u.reloadRows.count(old)) plan.fresh.insert(NSIndexPath(slot, s));
        ++slot;
    }
    return {};
}

// oldToNew covers only rows whose cell can be kept. A measured, non-estimated height is carried to
// the row's new place, while -1 leaves the row to buildGeometry. Visible cells either move to
// their new path or join the dying list. The selection is remapped, dropping rows that have no new
// place. appearing_ receives the fresh paths.
UITableView::DyingCells UITableView::carryOver(UpdatePlan plan) {
    const int newCount = static_cast<int>(plan.origin.size());
    std::map<NSIndexPath, NSIndexPath> oldToNew;
    std::vector<std::vector<CGFloat>> carried(newCount);
    for (int s = 0; s < newCount; ++s) {
        carried[s].assign(plan.origin[s].size(), -1);
        for (std::size_t r = 0; r < plan.origin[s].size(); ++r) {
            const NSIndexPath from = plan.origin[s][r];
            const NSIndexPath to(static_cast<int>(r), s);
            if (from.row < 0 || plan.fresh.count(to)) continue;
            oldToNew[from] = to;
            const Section& old = sections_[from.section];
            if (!old.estimated[from.row]) carried[s][r] = old.heights[from.row];
        }
    }
    std::map<NSIndexPath, UITableViewCellPtr> moved;
    DyingCells dying;
    for (auto& [p, c] : visible_) {
        auto it = oldToNew.find(p);
        if (it != oldToNew.end()) moved[it->second] = c;
        else dying.emplace_back(p, c);
    }
    std::set<NSIndexPath> selection;
    for (NSIndexPath p : selected_)
        if (auto it = oldToNew.find(p); it != oldToNew.end()) selection.insert(it->second);
    selected_ = std::move(selection);
    // This runs while visible_ still holds the old paths, which swiped_ refers to.
    if (swiped_) hideSwipeActions(false);
    visible_ = std::move(moved);
    dropHeaders();
    buildGeometry(&carried);
    for (auto& [p, c] : visible_) configureCellForDisplay(*c, p);
    appearing_ = std::move(plan.fresh);
    return dying;
}

// Without animation or a window, dying cells are recycled at once and the table re-tiles.
// Otherwise the animation brings every visible cell to its new frame at full alpha and fades the
// dying cells out. The completion restores their alpha before recycling them, then clears
// appearing_ and re-tiles. It holds the table only weakly.
void UITableView::showUpdate(DyingCells dying, bool animated) {
    if (!animated || !window()) {
        for (auto& [p, c] : dying) recycle(p, c, true);
        appearing_.clear();
        tile();
        return;
    }
    // New rows come in transparent at their places; then everything moves
    // to its new frame, new rows fade in and removed ones fade out.
    tile(true);
    auto self = std::static_pointer_cast<UITableView>(shared_from_this());
    std::weak_ptr<UITableView> weak = self;
    animateWithDuration(
        kUpdateDuration, 0, UIViewAnimationOptionAllowUserInteraction,
        [&] {
            for (auto& [p, c] : visible_) {
                c->setFrame(rectForRowAtIndexPath(p));
                c->setAlpha(1);
            }
            for (auto& [p, c] : dying) c->setAlpha(0);
        },
        [weak, dying](bool) {
            auto table = weak.lock();
            if (!table) return;
            for (auto& [p, c] : dying) {
                c->setAlpha(1);
                table->recycle(p, c, true);
            }
            table->appearing_.clear();
            table->tile();
        });
}

// Runs before carryOver, so rectForRowAtIndexPath still gives old tops. Among the paths in the
// shown rect, the first one the query returns that survives becomes the anchor. A row in a
// reloaded section also counts if the reloaded section has a row with the same number. The anchor
// records the row's new path and old top. There is none when the content has no shown height.
std::optional<UITableView::UpdateAnchor> UITableView::updateAnchor(const Updates& u, const UpdatePlan& plan) const {
    // Rows and sections moved on purpose are shown moving where they were
    // asked to go: such a batch keeps the offset.
    if (!u.moveRows.empty() || !u.moveSections.empty()) return std::nullopt;
    const UIEdgeInsets in = contentInset();
    const CGFloat shownHeight = bounds().height() - in.top - in.bottom;
    if (shownHeight <= 0) return std::nullopt;
    // A list at its top that no finger has touched yet is still filling
    // in (a launch's sections arrive in any order): what comes above shows
    // at the top, as the list's first rows.
    if (!hasBeenTouched() && contentOffset().y <= minimumContentOffset().y) return std::nullopt;
    std::map<NSIndexPath, NSIndexPath> kept;
    for (std::size_t s = 0; s < plan.origin.size(); ++s)
        for (std::size_t r = 0; r < plan.origin[s].size(); ++r)
            if (plan.origin[s][r].row >= 0)
                kept.emplace(plan.origin[s][r], NSIndexPath(static_cast<int>(r), static_cast<int>(s)));
    // A reloaded section's rows are new ones, but they stand where its old
    // rows stood: the row of the same number is kept.
    auto reloaded = [&](NSIndexPath p) -> std::optional<NSIndexPath> {
        if (!u.reloadSections.count(p.section)) return std::nullopt;
        for (std::size_t s = 0; s < plan.newToOld.size(); ++s)
            if (plan.newToOld[s] == p.section && p.row < static_cast<int>(plan.origin[s].size()))
                return NSIndexPath(p.row, static_cast<int>(s));
        return std::nullopt;
    };
    for (NSIndexPath p : indexPathsForRowsInRect({0, contentOffset().y + in.top, bounds().width(), shownHeight})) {
        const auto it = kept.find(p);
        const auto to = it != kept.end() ? std::optional<NSIndexPath>(it->second) : reloaded(p);
        if (to) return UpdateAnchor{*to, rectForRowAtIndexPath(p).minY()};
    }
    return std::nullopt;
}

// Runs after the geometry is rebuilt. Example: 3 rows of 44 inserted above the anchor move its top
// from 400 to 532, so the offset shifts by 132. The content size is updated first, so the new
// offset fits the new content.
void UITableView::keepAnchor(const std::optional<UpdateAnchor>& anchor, const DyingCells& dying) {
    if (!anchor) return;
    const CGFloat moved = rectForRowAtIndexPath(anchor->row).minY() - anchor->top;
    if (moved == 0) return;
    updateContentSize();
    // Past the end of short content too: the row stays under the finger,
    // and the next drag brings the list back to rest.
    const CGFloat before = contentOffset().y;
    tiling_ = true;
    shiftContentOffset({0, moved});
    tiling_ = false;
    // The cells on screen stay where they are; the update then moves only
    // those whose rows moved against the anchor, and fades the gone ones
    // where they were.
    const CGFloat shift = contentOffset().y - before;
    if (shift == 0) return;
    auto keepInPlace = [shift](UITableViewCell& c) {
        CGRect f = c.frame();
        f.origin.y += shift;
        c.setFrame(f);
    };
    for (auto& [p, c] : visible_) keepInPlace(*c);
    for (auto& [p, c] : dying) keepInPlace(*c);
}

// An empty batch does nothing, and a table that is not loaded, or has no data source, reloads
// everything. An in-progress reorder is dropped. Negative counts from the data source count as 0.
// The checks run in order, and any failure logs and reloads. The anchor must be taken before
// carryOver rebuilds the geometry, and applied after it.
void UITableView::applyUpdates(Updates u) {
    auto ds = dataSource();
    if (u.empty()) return;
    if (!loaded_ || !ds) {
        reloadData();
        return;
    }
    if (reorderCell_) {
        reorderCell_.reset();
        reorderFrom_.reset();
    }
    // An update that does not add up is logged and the table reloads all its data.
    auto invalid = [&](const std::string& why) {
        if (why.empty()) return false;
        logInvalidUpdate(why);
        reloadData();
        return true;
    };
    const int oldCount = numberOfSections();
    const int newCount = std::max(0, ds->numberOfSectionsInTableView(*this));
    if (invalid(checkSectionUpdates(u, oldCount, newCount))) return;
    UpdatePlan plan;
    plan.newToOld = sectionOrigins(u, oldCount, newCount);
    if (invalid(checkOldRowUpdates(u, oldCount, plan.movedOut))) return;
    plan.origin.resize(newCount);
    for (int s = 0; s < newCount; ++s)
        if (invalid(planSectionRows(u, s, std::max(0, ds->numberOfRowsInSection(*this, s)), plan))) return;
    const auto anchor = updateAnchor(u, plan);
    auto dying = carryOver(std::move(plan));
    keepAnchor(anchor, dying);
    showUpdate(std::move(dying), u.animated);
}

}  // namespace ui

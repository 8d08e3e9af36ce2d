/*
 * Exercises UITableView inside a host fixture that renders frames and a driver that plays touches,
 * swipes, wheel scrolls and clock advances. The Rows model acts as both data source and delegate.
 * It records cells created, commits, moves, selections and index queries, so tests can check what
 * the table asked for as well as what it shows. In each update test the model is changed first and
 * then announced to the table, and the table logs an error when the two disagree. Tables sends
 * error-level log lines into `errors`, and expectCellsMatchRows compares every visible cell's text
 * and frame against the model. Notes, CarouselRows and Gallery cover self-sizing rows, nested
 * collection views and drawing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/core/AutoLayout.h"
#include "ui/core/UILabel.h"
#include "ui/lists/UICollectionView.h"
#include "ui/lists/UICollectionViewFlowLayout.h"
#include "ui/lists/UITableView.h"

using namespace ui;

namespace {

// Sections of named rows; every row's cell shows its name, and even rows
// show a detail text, so a reused cell that kept an odd row's leftovers is
// caught.
struct Rows : UITableViewDataSource, UITableViewDelegate {
    // The model: one vector of row names per section. Tests edit it before announcing an update,
    // so the counts the table reads match the update calls.
    std::vector<std::vector<std::string>> sections;
    // Header titles by section index; sections past the end of this vector get an empty title.
    std::vector<std::string> headers;
    std::vector<std::string> index;
    // Counts only cells created because the reuse pool was empty, so it bounds how many cells
    // scrolling needs.
    int cellsMade = 0;
    int commits = 0;
    // The (from, to) pairs reported by moveRowAtIndexPath, in call order.
    std::vector<std::pair<NSIndexPath, NSIndexPath>> moves;
    std::vector<NSIndexPath> selected, deselected;
    // Answer given to canMoveRowAtIndexPath for every row.
    bool movable = false;
    // When false, a commit is only counted; the model and the table stay unchanged.
    bool deleteOnCommit = true;
    // Titles passed to sectionForSectionIndexTitle, in the order the table asked for them.
    std::vector<std::string> indexAsked;

    // Names every row "Row s.i"; for example, make(2, 6) gives "Row 0.0" through "Row 1.5".
    static std::shared_ptr<Rows> make(int sectionCount, int rowsEach) {
        auto r = std::make_shared<Rows>();
        for (int s = 0; s < sectionCount; ++s) {
            r->sections.emplace_back();
            for (int i = 0; i < rowsEach; ++i) r->sections.back().push_back("Row " + std::to_string(s) + "." + std::to_string(i));
        }
        return r;
    }
    int numberOfSectionsInTableView(UITableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(UITableView&, int s) override { return static_cast<int>(sections[s].size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, NSIndexPath p) override {
        // This dequeue takes no index path and can return null when the pool is empty; only then
        // is a new Subtitle cell made and counted.
        auto cell = t.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            ++cellsMade;
            cell = UIView::make<UITableViewCell>(UITableViewCellStyle::Subtitle, "row");
        }
        cell->textLabel().setText(sections[p.section][p.row]);
        // Odd rows never set the detail text. A reused cell only shows an empty detail on an odd
        // row if the table cleared it from its last use.
        if (p.row % 2 == 0) cell->detailTextLabel()->setText("even");
        return cell;
    }
    std::string titleForHeaderInSection(UITableView&, int s) override {
        return s < static_cast<int>(headers.size()) ? headers[s] : "";
    }
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return index; }
    int sectionForSectionIndexTitle(UITableView&, const std::string& title, int i) override {
        indexAsked.push_back(title);
        // Maps the title at position i to section i, and records the title.
        return i;
    }
    bool canMoveRowAtIndexPath(UITableView&, NSIndexPath) override { return movable; }
    // The model row is erased before deleteRowsAtIndexPaths, so the counts the table checks after
    // the update already agree.
    void commitEditingStyle(UITableView& t, UITableViewCellEditingStyle, NSIndexPath p) override {
        ++commits;
        if (!deleteOnCommit) return;
        sections[p.section].erase(sections[p.section].begin() + p.row);
        t.deleteRowsAtIndexPaths({p}, UITableViewRowAnimation::Automatic);
    }
    // Applies the move to the model: erase at the source, then insert at the destination index as
    // counted after that erase.
    void moveRowAtIndexPath(UITableView&, NSIndexPath from, NSIndexPath to) override {
        moves.emplace_back(from, to);
        auto name = sections[from.section][from.row];
        sections[from.section].erase(sections[from.section].begin() + from.row);
        sections[to.section].insert(sections[to.section].begin() + to.row, name);
    }
    void didSelectRowAtIndexPath(UITableView&, NSIndexPath p) override { selected.push_back(p); }
    void didDeselectRowAtIndexPath(UITableView&, NSIndexPath p) override { deselected.push_back(p); }
};

class Tables : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        // Collects the message of each error-level log line. The sink that was set before is kept
        // so TearDown can put it back.
        previous_ = ns::Log::setSink([this](ns::Log::Level level, std::string_view, std::string_view m) {
            if (level == ns::Log::Level::Error) errors.emplace_back(m);
        });
    }
    void TearDown() override {
        // The sink is put back before the host goes away, so nothing logged during teardown lands
        // in this fixture's vector.
        ns::Log::setSink(previous_);
        UIHostFixture::TearDown();
    }
    std::shared_ptr<UITableView> makeTable(const std::shared_ptr<Rows>& rows,
                                           UITableViewStyle style = UITableViewStyle::Plain) {
        // Remembered so expectCellsMatchRows can compare cells against this model.
        rows_ = rows;
        auto t = add(UIView::make<UITableView>(style), {0, 20, 375, 647});
        t->setDataSource(rows);
        t->setDelegate(rows);
        // One render so the table has loaded its first visible cells before the test starts.
        host->renderFrame();
        return t;
    }
    // Every cell in the table shows the name of the row the table says it is.
    void expectCellsMatchRows(UITableView& t) {
        for (const auto& cell : t.visibleCells()) {
            auto p = t.indexPathForCell(*cell);
            // A visible cell with no index path would be one the table had lost track of.
            ASSERT_TRUE(p);
            EXPECT_EQ(cell->textLabel().text(), rows_->sections[p->section][p->row]) << p->description();
            // The cell must sit exactly where the table's geometry places its row.
            EXPECT_EQ(cell->frame(), t.rectForRowAtIndexPath(*p)) << p->description();
        }
    }
    std::vector<std::string> errors;
    std::shared_ptr<Rows> rows_;

private:
    ns::Log::Sink previous_;
};

TEST_F(Tables, ScrollingAThousandRowsReusesAFewCellsThatForgetTheirRows) {
    auto t = makeTable(Rows::make(1, 1000));
    // Rows default to 44 points, so 1000 rows give a content height of 44000.
    EXPECT_EQ(t->contentSize().height, 1000 * 44);
    // The most cells reuse should ever need: the view height plus the reuse margin on each side,
    // divided by the 44-point row height and rounded up, plus one for a row cut off at both ends.
    const int fit = static_cast<int>(std::ceil((647 + 2 * UITableView::kReuseMargin) / 44)) + 1;
    // Drags, flings and the wheel, down to the end and part of the way back.
    for (int i = 0; i < 6; ++i) driver->pan({200, 600}, {200, 150}, 0.3, 10, 0.2);
    driver->pan({200, 600}, {200, 200}, 0.1, 5, 0);
    // Gives any motion left over from the pan time to run out before the wheel takes over.
    driver->advance(3);
    while (t->contentOffset().y < t->maximumContentOffset().y - 1) driver->scrollWheel({200, 300}, {0, 400});
    driver->pan({200, 150}, {200, 600}, 0.3, 10, 0.2);
    host->renderFrame();
    // The largest offset is 44000 - 647 = 43353; after scrolling to the end and panning back part
    // of the way, the list must still be above 40000.
    EXPECT_GT(t->contentOffset().y, 40000);
    // Jumps of whole screens, where every row is new.
    for (int i = 0; i < 10; ++i) {
        // Steps of 1000 points are longer than the 647-point view, so no row stays on screen from
        // one jump to the next.
        t->setContentOffset({0, 1000.0 * i});
        host->renderFrame();
    }
    // Even after every visible row has been replaced ten times, no more cells than `fit` were ever
    // created, so the jumps reused cells from the pool.
    EXPECT_LE(rows_->cellsMade, fit);
    EXPECT_LE(t->visibleCells().size(), static_cast<std::size_t>(fit));
    expectCellsMatchRows(*t);
    for (const auto& cell : t->visibleCells()) {
        const bool even = t->indexPathForCell(*cell)->row % 2 == 0;
        // Odd rows must show an empty detail, which catches a reused even-row cell that kept its
        // "even".
        EXPECT_EQ(cell->detailTextLabel()->text(), even ? "even" : "") << cell->textLabel().text();
    }
    EXPECT_TRUE(errors.empty());
}

// A cell whose label wraps over as many lines as its text needs, pinned to
// the content view's margins.
class NoteCell : public UITableViewCell {
public:
    // numberOfLines 0 lets the label wrap over as many lines as it needs. With all four edges
    // pinned, the content view's fitting height follows the text.
    NoteCell(UITableViewCellStyle style, std::string id) : UITableViewCell(style, std::move(id)) {
        note = UIView::make<UILabel>();
        note->setNumberOfLines(0);
        note->setFont(UIFont::systemFontOfSize(15));
        note->setTranslatesAutoresizingMaskIntoConstraints(false);
        contentView().addSubview(note);
        NSLayoutConstraint::activateConstraints({
            note->leadingAnchor().constraintEqualToAnchor(contentView().layoutMarginsGuide().leadingAnchor()),
            note->trailingAnchor().constraintEqualToAnchor(contentView().layoutMarginsGuide().trailingAnchor()),
            note->topAnchor().constraintEqualToAnchor(contentView().layoutMarginsGuide().topAnchor()),
            note->bottomAnchor().constraintEqualToAnchor(contentView().layoutMarginsGuide().bottomAnchor()),
        });
    }
    std::shared_ptr<UILabel> note;
};

struct Notes : UITableViewDataSource {
    std::vector<std::string> texts;
    int numberOfRowsInSection(UITableView&, int) override { return static_cast<int>(texts.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, NSIndexPath p) override {
        // Dequeuing with an index path returns a cell made from the registered class, which is why
        // the cast to NoteCell is made without a check.
        auto cell = std::static_pointer_cast<NoteCell>(t.dequeueReusableCellWithIdentifier("note", p));
        cell->note->setText(texts[p.row]);
        return cell;
    }
};

TEST_F(Tables, AutomaticHeightsAreTheFittingSizesOfTheirCells) {
    auto notes = std::make_shared<Notes>();
    const std::string word = "Weather, news and music from the coast. ";
    for (int i = 0; i < 40; ++i) {
        std::string text;
        // The loop runs i % 5 * 3 + 1 times, so texts repeat in lengths of 1, 4, 7, 10 and 13
        // copies of `word`.
        for (int w = 0; w <= i % 5 * 3; ++w) text += word;
        notes->texts.push_back(text);
    }
    auto t = add(UIView::make<UITableView>(), {0, 20, 375, 647});
    t->registerClass<NoteCell>("note");
    // Automatic heights: rows are measured from their cells, and the 60-point estimate stands in
    // for rows that have not been measured yet.
    t->setRowHeight(UITableViewAutomaticDimension);
    t->setEstimatedRowHeight(60);
    t->setDataSource(notes);
    host->renderFrame();
    // The same cell, measured on its own.
    CGFloat width = 375;
    // Measures a separate NoteCell at the current width: laying it out first gives its content
    // view that width, then the fitting size keeps the width and returns the height. `width` is
    // captured by reference, so the later change to 250 applies here too.
    auto expected = [&](int row) {
        NoteCell probe(UITableViewCellStyle::Default, "probe");
        probe.setFrame({0, 0, width, 44});
        probe.layoutIfNeeded();
        probe.note->setText(notes->texts[row]);
        return probe.contentView().systemLayoutSizeFittingSize({probe.contentView().bounds().width(), 0},
                                                                UILayoutPriorityRequired, 50)
            .height;
    };
    std::vector<CGFloat> seen;
    for (const auto& cell : t->visibleCells()) {
        const int row = t->indexPathForCell(*cell)->row;
        EXPECT_NEAR(cell->frame().height(), expected(row), 0.01) << row;
        seen.push_back(cell->frame().height());
    }
    ASSERT_GE(seen.size(), 3u);
    // The tallest row must exceed the shortest by more than 30, so a table that gave every row one
    // height would fail.
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()), *std::min_element(seen.begin(), seen.end()) + 30);
    // Further down, the rows measured on the way keep their real heights.
    driver->scrollWheel({200, 300}, {0, 1200});
    host->renderFrame();
    for (const auto& cell : t->visibleCells()) {
        const auto p = *t->indexPathForCell(*cell);
        EXPECT_NEAR(cell->frame().height(), expected(p.row), 0.01) << p.row;
        // The table's row geometry must include the measured heights, not the estimates.
        EXPECT_EQ(cell->frame(), t->rectForRowAtIndexPath(p));
    }
    // Narrower (the device turned): the rows are measured again.
    width = 250;
    // A narrower table wraps the text over more lines, so each row's height has to be measured
    // again at 250 points.
    t->setFrame({0, 20, width, 647});
    host->renderFrame();
    ASSERT_FALSE(t->visibleCells().empty());
    for (const auto& cell : t->visibleCells()) {
        const auto p = *t->indexPathForCell(*cell);
        EXPECT_NEAR(cell->frame().height(), expected(p.row), 0.01) << p.row;
        EXPECT_EQ(cell->frame(), t->rectForRowAtIndexPath(p));
    }
}

TEST_F(Tables, RowsMeasuredAboveTheTopDoNotMoveWhatShows) {
    auto notes = std::make_shared<Notes>();
    for (int i = 0; i < 200; ++i)
        notes->texts.push_back("Row " + std::to_string(i) + ": a long note that wraps over several lines of the "
                               "cell, as programme descriptions do, so the real height is far from the estimate.");
    auto t = add(UIView::make<UITableView>(), {0, 20, 375, 647});
    t->registerClass<NoteCell>("note");
    t->setRowHeight(UITableViewAutomaticDimension);
    // The 30-point estimate is far below the real height of these long notes, so every row
    // measured later grows.
    t->setEstimatedRowHeight(30);
    t->setDataSource(notes);
    host->renderFrame();
    // Jump into rows never measured, then wheel back up: each step moves the
    // rows on screen by exactly the step, although the rows coming in from
    // above turn out taller than estimated.
    t->setContentOffset({0, 30 * 100});
    host->renderFrame();
    for (int step = 0; step < 12; ++step) {
        // Follows one cell's place in the window. Each 40-point wheel step up must move it down by
        // exactly 40, so the growth of rows measured above has to be absorbed by the offset.
        const auto cell = t->visibleCells().front();
        const CGFloat before = driver->frameInWindow(*cell).minY();
        driver->scrollWheel({200, 300}, {0, -40});
        host->renderFrame();
        EXPECT_NEAR(driver->frameInWindow(*cell).minY(), before + 40, 0.01) << step;
    }
    // After all the corrections, cell frames and the table's geometry still agree.
    for (const auto& cell : t->visibleCells())
        EXPECT_EQ(cell->frame(), t->rectForRowAtIndexPath(*t->indexPathForCell(*cell)));
}

TEST_F(Tables, BatchedInsertDeleteAndMoveKeepEveryCellOnItsRow) {
    auto rows = Rows::make(2, 6);
    auto t = makeTable(rows);
    // NSIndexPath takes the row first and the section second.
    auto cellOf = [&](int row, int section) { return t->cellForRowAtIndexPath(NSIndexPath(row, section)); };
    // Cells are captured before the update so the test can follow each one through it.
    auto moved = cellOf(1, 0);
    auto survivor = cellOf(4, 0);
    auto deleted = cellOf(0, 0);
    // Model: delete 0.0, move 0.1 to section 1 row 0, insert at 0.2.
    rows->sections[0].erase(rows->sections[0].begin());   // Row 0.0
    // After the erase above, "Row 0.1" is at index 0.
    auto name = rows->sections[0][0];                      // Row 0.1
    rows->sections[0].erase(rows->sections[0].begin());
    rows->sections[1].insert(rows->sections[1].begin(), name);
    // Final model: section 0 is 0.2, 0.3, New, 0.4, 0.5 (5 rows); section 1 is 0.1 followed by its
    // own six (7 rows).
    rows->sections[0].insert(rows->sections[0].begin() + 2, "New");
    // Inside one batch, deletes and move sources use indexes from before the update, and inserts
    // and move destinations use indexes from after it. That is why the move's source is still (1,
    // 0) although row 0 is deleted in the same batch.
    t->beginUpdates();
    t->deleteRowsAtIndexPaths({NSIndexPath(0, 0)}, UITableViewRowAnimation::Fade);
    t->moveRowAtIndexPath(NSIndexPath(1, 0), NSIndexPath(0, 1));
    t->insertRowsAtIndexPaths({NSIndexPath(2, 0)}, UITableViewRowAnimation::Fade);
    t->endUpdates();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(t->indexPathForCell(*moved), NSIndexPath(0, 1));
    // Row 4 drops to 2 once rows 0 and 1 leave section 0, and the insert at 2 pushes it to 3.
    EXPECT_EQ(t->indexPathForCell(*survivor), NSIndexPath(3, 0));
    EXPECT_FALSE(t->indexPathForCell(*deleted));
    EXPECT_EQ(cellOf(2, 0)->textLabel().text(), "New");
    // Rows move on the clock: half way, the survivor is between its places.
    driver->advance(UITableView::kUpdateDuration / 2);
    const CGRect target = t->rectForRowAtIndexPath(NSIndexPath(3, 0));
    EXPECT_GT(survivor->frame().minY(), target.minY());
    EXPECT_GT(deleted->alpha(), 0.0);
    EXPECT_LT(deleted->alpha(), 1.0);
    driver->advance(UITableView::kUpdateDuration);
    host->renderFrame();
    // Once the update is over, the deleted cell is hidden rather than left showing.
    EXPECT_TRUE(deleted->isHidden());
    expectCellsMatchRows(*t);
    EXPECT_EQ(t->numberOfRowsInSection(0), 5);
    EXPECT_EQ(t->numberOfRowsInSection(1), 7);
}

TEST_F(Tables, SectionUpdatesMoveWholeSections) {
    auto rows = Rows::make(3, 3);
    auto t = makeTable(rows);
    auto first0 = t->cellForRowAtIndexPath(NSIndexPath(0, 0));
    auto first1 = t->cellForRowAtIndexPath(NSIndexPath(0, 1));
    auto first2 = t->cellForRowAtIndexPath(NSIndexPath(0, 2));
    // Section 2 moves to the front, a new section goes in at 1, section 1's
    // rows are renamed and reloaded.
    auto moved = rows->sections[2];
    rows->sections.erase(rows->sections.begin() + 2);
    rows->sections.insert(rows->sections.begin(), moved);
    rows->sections.insert(rows->sections.begin() + 1, {"Inserted"});
    for (auto& name : rows->sections[3]) name += " (new)";
    t->beginUpdates();
    // Like row updates, moveSection and reloadSections take indexes from before the update, so
    // reloadSections({1}) reloads old section 1, which ends at index 3, while insertSections({1})
    // uses the index after it.
    t->moveSection(2, 0);
    t->insertSections({1}, UITableViewRowAnimation::Fade);
    t->reloadSections({1}, UITableViewRowAnimation::Fade);
    t->endUpdates();
    EXPECT_TRUE(errors.empty()) << errors.front();
    driver->advance(1);
    host->renderFrame();
    EXPECT_EQ(t->indexPathForCell(*first2), NSIndexPath(0, 0));
    EXPECT_EQ(t->indexPathForCell(*first0), NSIndexPath(0, 2));
    // A reloaded section gets fresh cells, so old section 1's cell no longer maps to any row.
    EXPECT_FALSE(t->indexPathForCell(*first1));  // reloaded: a fresh cell shows the new name
    // Row 0 of section 3 is the renamed old section 1.
    EXPECT_EQ(t->cellForRowAtIndexPath(NSIndexPath(0, 3))->textLabel().text(), "Row 1.0 (new)");
    expectCellsMatchRows(*t);
}

// Sections and rows that come or go above what is shown move the offset
// with them: the first row in sight keeps its place on screen, at the top
// of a list that was tapped too, animated or not, and during a drag the
// finger keeps its row.
TEST_F(Tables, UpdatesAboveWhatShowsKeepTheFirstRowInSightInPlace) {
    // One scenario: the starting offset, whether the change is animated, whether a finger is
    // mid-drag, and the model-and-table change to apply. rowsEach sets the section length, and
    // tapped says whether the list was touched first.
    struct Case {
        const char* what;
        CGFloat offset;
        bool animated;
        bool dragging;
        std::function<void(Rows&, UITableView&, UITableViewRowAnimation)> change;
        int rowsEach = 8;
        bool tapped = true;
    };
    // A three-row section goes in at the top without a batch.
    const auto insertSection = [](Rows& r, UITableView& t, UITableViewRowAnimation a) {
        r.sections.insert(r.sections.begin(), {"New 1", "New 2", "New 3"});
        t.insertSections({0}, a);
    };
    // Reload indexes are counted before the update, so 0 to 3 are the four old sections, all moved
    // down by the insert.
    const auto insertAndReload = [](Rows& r, UITableView& t, UITableViewRowAnimation a) {
        r.sections.insert(r.sections.begin(), {"New 1", "New 2"});
        t.beginUpdates();
        t.insertSections({0}, a);
        t.reloadSections({0, 1, 2, 3}, a);
        t.endUpdates();
    };
    // Removes the first two rows of section 0. The 88 points they take are above the 500-point
    // offset that uses this change.
    const auto deleteAbove = [](Rows& r, UITableView& t, UITableViewRowAnimation a) {
        r.sections[0].erase(r.sections[0].begin(), r.sections[0].begin() + 2);
        t.deleteRowsAtIndexPaths({NSIndexPath(0, 0), NSIndexPath(1, 0)}, a);
    };
    const Case cases[] = {
        {"a section put at the top of a tapped list at its top", 0, false, false, insertSection},
        {"the same, animated", 0, true, false, insertSection},
        {"a section put above rows scrolled to but never touched", 300, false, false, insertSection, 8, false},
        {"a section put above a scrolled list, the others reloaded", 300, false, false, insertAndReload},
        {"a section put above while the finger drags", 300, false, true, insertSection},
        {"rows taken away above", 500, true, false, deleteAbove},
        {"a section put above a list too short to scroll that far", 0, false, false, insertSection, 2},
    };
    // Each drag uses a new touch identifier, so one case's touch is not confused with another's.
    unsigned long touch = 800;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rows = Rows::make(4, c.rowsEach);
        auto t = makeTable(rows);
        t->setContentOffset({0, c.offset});
        host->renderFrame();
        const CGPoint grab{200, 300};
        // The tap marks the list as touched, so an insert above it must keep the visible rows in
        // place instead of showing the new section.
        if (c.tapped) driver->tap(grab);
        if (c.dragging) {
            // Three 10-point moves upward start a drag that is left unfinished while the update
            // happens.
            host->window().touchDown(++touch, grab);
            for (int step = 1; step <= 3; ++step) {
                driver->advance(0.02);
                host->window().touchMove(touch, {grab.x, grab.y - 10 * step});
            }
            ASSERT_TRUE(t->isDragging());
        }
        // The row 1 point below the top of the visible area, which is the first row in sight.
        const auto topRow = [&] { return t->indexPathForRowAtPoint({10, t->contentOffset().y + 1}); };
        ASSERT_TRUE(topRow());
        const auto firstShown = *topRow();
        const std::string name = rows->sections[firstShown.section][firstShown.row];
        const auto cell = t->cellForRowAtIndexPath(firstShown);
        const CGFloat top = driver->frameInWindow(*cell).minY();
        // The row currently under the finger, which by now is 30 points above where it went down,
        // converted into the table's coordinates.
        const auto fingerRow = t->indexPathForRowAtPoint(t->convertPointFromView(CGPoint{grab.x, grab.y - 30}, nullptr));
        c.change(*rows, *t, c.animated ? UITableViewRowAnimation::Fade : UITableViewRowAnimation::None);
        EXPECT_TRUE(errors.empty()) << errors.front();
        if (c.animated) {
            driver->advance(UITableView::kUpdateDuration / 2);
            // Half way through the animation the first row is already at its old window position,
            // not moving toward it.
            EXPECT_NEAR(driver->frameInWindow(*cell).minY(), top, 0.01) << "moved during the update";
        }
        if (c.dragging) {
            // The finger goes on: the row it holds is still under it.
            ASSERT_TRUE(fingerRow);
            // Only the section insert is used while dragging; it pushes every old section down by
            // one, so the held row is now at section + 1.
            const std::string held = rows->sections[fingerRow->section + 1][fingerRow->row];
            driver->advance(0.02);
            host->window().touchMove(touch, {grab.x, grab.y - 40});
            host->renderFrame();
            const auto under = t->indexPathForRowAtPoint(t->convertPointFromView(CGPoint{grab.x, grab.y - 40}, nullptr));
            ASSERT_TRUE(under);
            EXPECT_EQ(rows->sections[under->section][under->row], held);
            host->window().touchUp(touch, {grab.x, grab.y - 40});
            driver->advance(2);
            host->renderFrame();
            t->removeFromSuperview();
            // The drag case ends here; the settle-and-compare checks below are for the other
            // cases.
            continue;
        }
        driver->advance(1);
        host->renderFrame();
        ASSERT_TRUE(topRow());
        const auto cellNow = t->cellForRowAtIndexPath(*topRow());
        // After the update settles, the row at the top is the same named row, at the same window
        // height.
        EXPECT_EQ(cellNow->textLabel().text(), name);
        EXPECT_NEAR(driver->frameInWindow(*cellNow).minY(), top, 0.01);
        expectCellsMatchRows(*t);
        t->removeFromSuperview();
    }
}

// A list at its top that no finger has touched is still filling in: a
// section that comes above its first rows shows at the top.
TEST_F(Tables, ASectionArrivingAboveAnUntouchedListAtItsTopShowsFirst) {
    auto rows = Rows::make(2, 3);
    auto t = makeTable(rows);
    // No tap or drag happens, so the list is still untouched when the section comes in.
    host->renderFrame();
    rows->sections.insert(rows->sections.begin(), {"New 1", "New 2"});
    t->insertSections({0}, UITableViewRowAnimation::Fade);
    driver->advance(1);
    host->renderFrame();
    // The offset stays at its minimum instead of moving to keep the old first row in place.
    EXPECT_EQ(t->contentOffset().y, t->minimumContentOffset().y);
    const auto top = t->indexPathForRowAtPoint({10, t->contentOffset().y + 1});
    ASSERT_TRUE(top);
    EXPECT_EQ(rows->sections[top->section][top->row], "New 1");
    expectCellsMatchRows(*t);
}

TEST_F(Tables, AnInconsistentUpdateIsReportedAndReloads) {
    struct Case {
        const char* name;
        std::function<void(Rows&, UITableView&)> change;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"delete without changing the model",
         [](Rows&, UITableView& t) { t.deleteRowsAtIndexPaths({NSIndexPath(1, 0)}, UITableViewRowAnimation::Fade); },
         "invalid number of rows in section 0. The number of rows contained in an existing section after the update (6) "
         "must be equal to the number of rows contained in that section before the update (6), plus or minus the number of "
         "rows inserted or deleted from that section (0 inserted, 1 deleted)"},
        {"insert past the end",
         [](Rows& r, UITableView& t) {
             // The model grows to 7 rows, yet the insert names row 9.
             r.sections[0].push_back("x");
             t.insertRowsAtIndexPaths({NSIndexPath(9, 0)}, UITableViewRowAnimation::Fade);
         },
         "attempt to insert row 9 into section 0, but there are only 7 rows"},
        {"a section appears unannounced",
         [](Rows& r, UITableView& t) {
             // A section is added to the model, but only a row reload is announced.
             r.sections.push_back({"a"});
             t.reloadRowsAtIndexPaths({NSIndexPath(0, 0)}, UITableViewRowAnimation::Fade);
         },
         "invalid number of sections"},
        {"delete a row that was never there",
         [](Rows& r, UITableView& t) {
             // The model drops to 5 rows, but the delete names index 6, which never existed among
             // the 6 rows (0 to 5).
             r.sections[0].pop_back();
             t.deleteRowsAtIndexPaths({NSIndexPath(6, 0)}, UITableViewRowAnimation::Fade);
         },
         "attempt to delete row 6 from section 0, which only contains 6 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        // The subviews are copied because removing views changes the window's list while it is
        // being walked.
        for (auto v : std::vector<UIViewPtr>(host->window().subviews())) v->removeFromSuperview();
        auto rows = Rows::make(1, 6);
        auto t = makeTable(rows);
        c.change(*rows, *t);
        // Exactly one error for each bad update, not one for every check that fails.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("reloads"), std::string::npos);
        // After the reload, the table's counts come from the model, not from the update calls.
        EXPECT_EQ(t->numberOfSections(), static_cast<int>(rows->sections.size()));
        EXPECT_EQ(t->numberOfRowsInSection(0), static_cast<int>(rows->sections[0].size()));
        host->renderFrame();
        expectCellsMatchRows(*t);
    }
}

TEST_F(Tables, SwipeToDeleteCommitsOnceAndTheRowGoes) {
    auto rows = Rows::make(1, 10);
    auto t = makeTable(rows);
    auto cell = t->cellForRowAtIndexPath(NSIndexPath(2, 0));
    driver->swipe(*cell, SwipeDirection::Left);
    driver->advance(0.5);
    // A swipe to the left leaves row 2 open with its delete button showing.
    ASSERT_EQ(t->swipedRow(), NSIndexPath(2, 0));
    // An offset past -70 means the row slid far enough to show its button.
    EXPECT_LT(cell->swipeOffset(), -70);
    auto* button = driver->findByLabel("Delete");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(driver->isVisible(*button));
    driver->tap(*button);
    driver->advance(0.5);
    EXPECT_EQ(rows->commits, 1);
    EXPECT_EQ(t->numberOfRowsInSection(0), 9);
    // After the commit the model has dropped "Row 0.2", so row 2 now shows "Row 0.3".
    EXPECT_EQ(t->cellForRowAtIndexPath(NSIndexPath(2, 0))->textLabel().text(), "Row 0.3");
    EXPECT_FALSE(t->swipedRow());
    EXPECT_TRUE(errors.empty());
    // A tap elsewhere closes an open row without selecting anything.
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(1, 0)), SwipeDirection::Left);
    driver->advance(0.5);
    // This tap closes the open row only: no selection is made and nothing is committed.
    driver->tap(*t->cellForRowAtIndexPath(NSIndexPath(5, 0)));
    driver->advance(0.5);
    EXPECT_FALSE(t->swipedRow());
    EXPECT_TRUE(rows->selected.empty());
    EXPECT_EQ(rows->commits, 1);
    // A long swipe deletes at once; a short one that comes back closes.
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(0, 0)), SwipeDirection::Left, 300);
    driver->advance(0.5);
    EXPECT_EQ(rows->commits, 2);
    EXPECT_EQ(t->cellForRowAtIndexPath(NSIndexPath(0, 0))->textLabel().text(), "Row 0.1");
    auto row1 = t->cellForRowAtIndexPath(NSIndexPath(1, 0));
    const CGPoint from = driver->centerOf(*row1);
    // A 30-point pan that stops short is not enough to open the row, so it springs back closed.
    driver->pan(from, from + CGPoint{-30, 0}, 0.4, 8, 0.2);
    driver->advance(0.5);
    EXPECT_FALSE(t->swipedRow());
    EXPECT_EQ(row1->swipeOffset(), 0);
    EXPECT_EQ(rows->commits, 2);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Tables, SwipeActionsShowTheirLooksAndRunTheirHandlerOnce) {
    struct Actions : Rows {
        int archived = 0, flagged = 0, removed = 0;
        std::vector<NSIndexPath> flaggedRows;
        UIImagePtr stripes;
        // Remove is listed first, so it sits at the trailing edge. It calls done(false) and is
        // never tapped below.
        UISwipeActionsConfigurationPtr trailingSwipeActionsConfigurationForRowAtIndexPath(UITableView&, NSIndexPath) override {
            auto archive = UIContextualAction::contextualActionWithStyle(
                UIContextualActionStyle::Normal, "Archive", [this](UIContextualAction&, UIView&, std::function<void(bool)> done) {
                    ++archived;
                    // done(true) ends the action, and the test checks that the row closes after
                    // it.
                    done(true);
                });
            // A pattern colour: the button fills its background by tiling the 4x4 blue image.
            archive->setBackgroundColor(UIColor::colorWithPatternImage(stripes));
            auto remove = UIContextualAction::contextualActionWithStyle(UIContextualActionStyle::Destructive, "Remove",
                                                                        [this](auto&, auto&, auto done) {
                                                                            ++removed;
                                                                            done(false);
                                                                        });
            auto config = UISwipeActionsConfiguration::configurationWithActions({remove, archive});
            // With full swipes off, a long swipe only opens the row and does not run Remove.
            config->setPerformsFirstActionWithFullSwipe(false);
            return config;
        }
        std::vector<UITableViewRowActionPtr> editActionsForRowAtIndexPath(UITableView&, NSIndexPath) override {
            return {};
        }
        UISwipeActionsConfigurationPtr leadingSwipeActionsConfigurationForRowAtIndexPath(UITableView&, NSIndexPath p) override {
            // Only row 0 gets a leading action; the null elsewhere means swiping right opens
            // nothing.
            if (p.row != 0) return nullptr;
            auto flag = UIContextualAction::contextualActionWithStyle(
                UIContextualActionStyle::Normal, "Flag", [this](auto&, auto&, auto done) {
                    ++flagged;
                    done(true);
                });
            flag->setBackgroundColor(UIColor::orangeColor());
            return UISwipeActionsConfiguration::configurationWithActions({flag});
        }
    };
    auto rows = std::make_shared<Actions>();
    rows->sections = Rows::make(1, 5)->sections;
    rows->stripes = UIImage::imageWithColor(*UIColor::blueColor(), {4, 4});
    auto t = makeTable(rows);
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(1, 0)), SwipeDirection::Left);
    driver->advance(0.5);
    auto* remove = driver->findByLabel("Remove");
    auto* archive = driver->findByLabel("Archive");
    ASSERT_TRUE(remove && archive);
    // The first action sits at the trailing edge, in red; the second tiles its pattern.
    EXPECT_GT(driver->frameInWindow(*remove).minX(), driver->frameInWindow(*archive).minX());
    EXPECT_NEAR(driver->frameInWindow(*remove).maxX(), 375, 0.5);
    // The Destructive style gives Remove a red background.
    EXPECT_NEAR(remove->backgroundColor()->red(), 1.0, 0.01);
    EXPECT_EQ(archive->backgroundColor()->patternImage(), rows->stripes);
    // A point 15 below the button's centre, which should land on the tiled blue pattern.
    auto px = driver->pixelAt(driver->centerOf(*archive) + CGPoint{0, 15});
    EXPECT_GT(px.b, 200);
    EXPECT_LT(px.r, 60);
    driver->tap(*archive);
    driver->advance(0.5);
    EXPECT_EQ(rows->archived, 1);
    EXPECT_FALSE(t->swipedRow());
    // Contextual actions run their own handlers; commitEditingStyle is never called.
    EXPECT_EQ(rows->commits, 0);
    // Leading actions: only row 0 has one.
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(3, 0)), SwipeDirection::Right);
    driver->advance(0.5);
    EXPECT_FALSE(t->swipedRow());
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(0, 0)), SwipeDirection::Right);
    driver->advance(0.5);
    auto* flag = driver->findByLabel("Flag");
    ASSERT_NE(flag, nullptr);
    // The leading action sits at the left edge of the window.
    EXPECT_NEAR(driver->frameInWindow(*flag).minX(), 0, 0.5);
    driver->tap(*flag);
    driver->advance(0.5);
    EXPECT_EQ(rows->flagged, 1);
    EXPECT_EQ(rows->archived, 1);
    // Without full swipes a long swipe only opens the row.
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(2, 0)), SwipeDirection::Left, 300);
    driver->advance(0.5);
    EXPECT_EQ(t->swipedRow(), NSIndexPath(2, 0));
    EXPECT_EQ(rows->removed, 0);
}

// Row actions leave the row open until their handler ends editing, as on
// the platform, so a handler that fails can keep it open; a long swipe
// opens the row and runs the first action.
TEST_F(Tables, RowActionsLeaveTheRowOpenUntilEditingEnds) {
    struct Actions : Rows {
        std::vector<std::string> ran;
        bool closeWhenDone = true;
        std::vector<UITableViewRowActionPtr> editActionsForRowAtIndexPath(UITableView& t, NSIndexPath) override {
            // The handler keeps a raw pointer to the table so it can end editing when it runs.
            UITableView* table = &t;
            auto keep = UITableViewRowAction::rowActionWithStyle(
                UITableViewRowActionStyle::Normal, "Keep", [this, table](UITableViewRowAction&, NSIndexPath p) {
                    ran.push_back("keep " + std::to_string(p.row));
                    // When closeWhenDone is false, nothing ends editing and the row stays open
                    // after Keep runs.
                    if (closeWhenDone) table->setEditing(false, true);
                });
            auto more = UITableViewRowAction::rowActionWithStyle(
                UITableViewRowActionStyle::Normal, "More",
                [this](UITableViewRowAction&, NSIndexPath p) { ran.push_back("more " + std::to_string(p.row)); });
            return {keep, more};
        }
    };
    auto rows = std::make_shared<Actions>();
    rows->sections = Rows::make(1, 5)->sections;
    auto t = makeTable(rows);
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(1, 0)), SwipeDirection::Left);
    driver->advance(0.5);
    ASSERT_TRUE(driver->findByLabel("More"));
    driver->tap(*driver->findByLabel("More"));
    driver->advance(0.5);
    EXPECT_EQ(rows->ran, std::vector<std::string>{"more 1"});
    // A row action's handler does not close the row; the row waits for editing to end.
    EXPECT_EQ(t->swipedRow(), NSIndexPath(1, 0));
    // Ending editing closes the open row although the table never edited.
    t->setEditing(false, true);
    driver->advance(0.5);
    EXPECT_FALSE(t->swipedRow());
    EXPECT_EQ(t->cellForRowAtIndexPath(NSIndexPath(1, 0))->swipeOffset(), 0);
    EXPECT_FALSE(t->isEditing());
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(2, 0)), SwipeDirection::Left);
    driver->advance(0.5);
    driver->tap(*driver->findByLabel("Keep"));
    driver->advance(0.5);
    EXPECT_FALSE(t->swipedRow());
    // A long swipe opens the row and runs the first action once; a handler
    // that does not end editing finds the row open at its buttons.
    rows->closeWhenDone = false;
    rows->ran.clear();
    driver->swipe(*t->cellForRowAtIndexPath(NSIndexPath(3, 0)), SwipeDirection::Left, 300);
    driver->advance(0.5);
    // The long swipe runs the first action, Keep, once, for row 3.
    EXPECT_EQ(rows->ran, std::vector<std::string>{"keep 3"});
    ASSERT_EQ(t->swipedRow(), NSIndexPath(3, 0));
    auto* keep = driver->findByLabel("Keep");
    ASSERT_TRUE(keep);
    // Because Keep did not end editing, the row is left open with Keep at the trailing edge.
    EXPECT_NEAR(driver->frameInWindow(*keep).maxX(), 375, 0.5);
}

// A long press opens the row's edit menu with the actions the delegate
// offers; choosing one runs it once for that row, a touch beside the menu
// closes it, and rows without a menu keep their long-press selection.
TEST_F(Tables, LongPressOpensTheRowEditMenu) {
    struct Menus : Rows {
        std::vector<std::pair<std::string, int>> performed;
        // Row 4 has no menu, so a long press there falls through to selection.
        bool shouldShowMenuForRowAtIndexPath(UITableView&, NSIndexPath p) override { return p.row != 4; }
        bool canPerformAction(UITableView&, const std::string& action, NSIndexPath p) override {
            // Copy is offered on every row; paste only on row 0.
            return action == "copy:" || (action == "paste:" && p.row == 0);
        }
        void performAction(UITableView&, const std::string& action, NSIndexPath p) override {
            performed.emplace_back(action, p.row);
        }
    };
    auto rows = std::make_shared<Menus>();
    rows->sections = Rows::make(1, 8)->sections;
    auto t = makeTable(rows);
    auto row2 = t->cellForRowAtIndexPath(NSIndexPath(2, 0));
    driver->longPress(*row2);
    host->renderFrame();
    // Only actions that canPerformAction allows appear: "copy:" shows as "Copy".
    EXPECT_EQ(driver->editMenuTitles(), std::vector<std::string>{"Copy"});
    EXPECT_EQ(t->menuRow(), NSIndexPath(2, 0));
    // The row is highlighted while its menu is open, but not selected.
    EXPECT_TRUE(row2->isHighlighted());
    // The menu points at the row from above, inside the window.
    auto* menu = t->rowMenu();
    ASSERT_TRUE(menu);
    const CGRect callout = driver->frameInWindow(*menu->callout());
    // The callout ends at or above the row's top, pointing down at the row.
    EXPECT_LE(callout.maxY(), driver->frameInWindow(*row2).minY() + 0.5);
    EXPECT_GE(callout.minX(), 0);
    EXPECT_TRUE(rows->selected.empty());
    EXPECT_TRUE(driver->tapEditMenuItem("Copy"));
    driver->advance(0.3);
    ASSERT_EQ(rows->performed.size(), 1u);
    // performAction gets the selector string and the row the menu was opened for.
    EXPECT_EQ(rows->performed[0], std::make_pair(std::string("copy:"), 2));
    EXPECT_TRUE(driver->editMenuTitles().empty());
    EXPECT_FALSE(row2->isHighlighted());
    EXPECT_TRUE(rows->selected.empty());
    // The first row offers two actions and has no room above: the menu
    // opens below it. A tap beside it closes it and runs nothing.
    driver->longPress(*t->cellForRowAtIndexPath(NSIndexPath(0, 0)));
    host->renderFrame();
    EXPECT_EQ(driver->editMenuTitles(), (std::vector<std::string>{"Copy", "Paste"}));
    ASSERT_TRUE(t->rowMenu());
    // Row 0 has no room above it, so the menu opens below the row and does not point down.
    EXPECT_FALSE(t->rowMenu()->pointsDown());
    EXPECT_GE(driver->frameInWindow(*t->rowMenu()->callout()).minY(),
              driver->frameInWindow(*t->cellForRowAtIndexPath(NSIndexPath(0, 0))).maxY() - 0.5);
    // A tap on another row closes the menu without running an action or selecting that row.
    driver->tap(driver->centerOf(*t->cellForRowAtIndexPath(NSIndexPath(6, 0))));
    driver->advance(0.3);
    EXPECT_TRUE(driver->editMenuTitles().empty());
    EXPECT_EQ(rows->performed.size(), 1u);
    EXPECT_TRUE(rows->selected.empty());
    // Without a menu a long press is a slow tap: the row is selected.
    driver->longPress(*t->cellForRowAtIndexPath(NSIndexPath(4, 0)));
    driver->advance(0.3);
    EXPECT_TRUE(driver->editMenuTitles().empty());
    // A long press on a row without a menu selects it, just as a tap would.
    EXPECT_EQ(rows->selected, std::vector<NSIndexPath>{NSIndexPath(4, 0)});
}

TEST_F(Tables, DraggingTheReorderControlMovesTheRowOnce) {
    auto rows = Rows::make(1, 8);
    // canMoveRow answers true for every row, and reorder controls show while editing.
    rows->movable = true;
    auto t = makeTable(rows);
    // Editing without animation, so the controls are placed as soon as the frame renders.
    t->setEditing(true, false);
    host->renderFrame();
    auto cell = t->cellForRowAtIndexPath(NSIndexPath(1, 0));
    ASSERT_NE(cell->reorderControl(), nullptr);
    const CGPoint grip = driver->centerOf(*cell->reorderControl());
    // While held over row 3, rows 2 and 3 close up above it and row 4 stays.
    {
        auto row2 = t->cellForRowAtIndexPath(NSIndexPath(2, 0)), row3 = t->cellForRowAtIndexPath(NSIndexPath(3, 0));
        auto row4 = t->cellForRowAtIndexPath(NSIndexPath(4, 0));
        const CGFloat y2 = row2->frame().minY(), y4 = row4->frame().minY();
        auto& w = host->window();
        w.touchDown(7, grip);
        for (int i = 1; i <= 8; ++i) {
            driver->advance(0.02);
            // Eight steps of 11 points carry the grip 88 points down, two rows, to sit over row 3.
            w.touchMove(7, grip + CGPoint{0, i * 2 * 44 / 8.0});
        }
        driver->advance(0.5);
        // With the dragged row held over row 3, rows 2 and 3 close up by one row and the gap opens
        // where row 3 was; row 4 does not move.
        EXPECT_EQ(row2->frame().minY(), y2 - 44);
        EXPECT_EQ(row3->frame().minY(), y2);
        EXPECT_EQ(row4->frame().minY(), y4);
        EXPECT_EQ(cell->frame().minY(), y2 + 44);
        w.touchMove(7, grip);
        driver->advance(0.02);
        // Brought back to where it started and released: no move is reported and the rows return
        // to their places.
        w.touchUp(7, grip);
        driver->advance(0.5);
        EXPECT_TRUE(rows->moves.empty());
        EXPECT_EQ(row2->frame().minY(), y2);
    }
    // Drop it over row 4.
    driver->pan(grip, grip + CGPoint{0, 3 * 44 + 5}, 0.5, 12, 0.1);
    driver->advance(0.5);
    ASSERT_EQ(rows->moves.size(), 1u);
    EXPECT_EQ(rows->moves[0].first, NSIndexPath(1, 0));
    EXPECT_EQ(rows->moves[0].second, NSIndexPath(4, 0));
    EXPECT_EQ(t->indexPathForCell(*cell), NSIndexPath(4, 0));
    // Reordering moved the row without scrolling the list.
    EXPECT_EQ(t->contentOffset().y, 0);  // the list itself did not scroll
    host->renderFrame();
    expectCellsMatchRows(*t);
    // Dropped where it started: no move at all.
    const CGPoint again = driver->centerOf(*cell->reorderControl());
    // A 12-point drag is well under one 44-point row, so the row drops back in place and no move
    // is reported.
    driver->pan(again, again + CGPoint{0, 12}, 0.3, 6, 0.1);
    driver->advance(0.5);
    EXPECT_EQ(rows->moves.size(), 1u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Tables, TapsSelectAndDeselectFadesTheHighlight) {
    auto rows = Rows::make(1, 10);
    auto t = makeTable(rows);
    // A finger resting on a row highlights it; a drag that scrolls takes it back.
    auto touched = t->cellForRowAtIndexPath(NSIndexPath(6, 0));
    const CGPoint at = driver->centerOf(*touched);
    host->window().touchDown(9, at);
    // The highlight comes at touch down, before any lift.
    EXPECT_TRUE(touched->isHighlighted());
    for (int i = 1; i <= 5; ++i) {
        driver->advance(0.02);
        host->window().touchMove(9, at + CGPoint{0, -10.0 * i});
    }
    // Fifty points of movement turns the touch into a scroll, which takes the highlight back.
    EXPECT_FALSE(touched->isHighlighted());
    host->window().touchUp(9, at + CGPoint{0, -50});
    driver->advance(2);
    // A touch that became a scroll selects nothing when it lifts.
    EXPECT_TRUE(rows->selected.empty());
    t->setContentOffset({0, 0});
    driver->tap(*t->cellForRowAtIndexPath(NSIndexPath(2, 0)));
    driver->tap(*t->cellForRowAtIndexPath(NSIndexPath(4, 0)));
    EXPECT_EQ(rows->selected, (std::vector<NSIndexPath>{NSIndexPath(2, 0), NSIndexPath(4, 0)}));
    // Selecting row 4 reports the deselection of row 2 first, since only one row is selected at a
    // time.
    EXPECT_EQ(rows->deselected, (std::vector<NSIndexPath>{NSIndexPath(2, 0)}));
    EXPECT_EQ(t->indexPathForSelectedRow(), NSIndexPath(4, 0));
    auto cell = t->cellForRowAtIndexPath(NSIndexPath(4, 0));
    EXPECT_TRUE(cell->isSelected());
    // The selected background is a subview of the cell while the row is selected.
    auto background = cell->selectedBackgroundView();
    ASSERT_EQ(background->superview(), cell.get());
    t->deselectRowAtIndexPath(NSIndexPath(4, 0), true);
    EXPECT_FALSE(cell->isSelected());
    // Half way through the fade the background is still attached and partly transparent.
    driver->advance(UITableViewCell::kSelectionFade / 2);
    EXPECT_EQ(background->superview(), cell.get());
    EXPECT_GT(background->alpha(), 0.05);
    EXPECT_LT(background->alpha(), 0.95);
    driver->advance(UITableViewCell::kSelectionFade);
    // When the fade is over the background has been removed from the cell.
    EXPECT_EQ(background->superview(), nullptr);
    EXPECT_FALSE(t->indexPathForSelectedRow());
}

// Rows that each hold a carousel of cards, as a home screen shows its
// sections: the table deals a row's cell and the cell's carousel shows that
// row's cards (named "row.card"). Selections are logged by card name.
class CardsCell : public UITableViewCell {
public:
    // A horizontal flow of 80-point cards with 10-point insets on every side. The 100-point rows
    // hold exactly 80 + 10 + 10.
    CardsCell(UITableViewCellStyle style, std::string id) : UITableViewCell(style, std::move(id)) {
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
        layout->setItemSize({80, 80});
        layout->setSectionInset({10, 10, 10, 10});
        carousel = UIView::make<UICollectionView>(CGRectZero, layout);
        carousel->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // Each card holds one label; cellForItemAtIndexPath finds it as the content view's first
        // subview.
        carousel->registerCell("card", [] {
            auto card = UIView::make<UICollectionViewCell>();
            card->contentView().addSubview(UIView::make<UILabel>());
            return card;
        });
        contentView().addSubview(carousel);
    }
    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        // Keeps the carousel matching the content view whenever the cell lays out, including after
        // reuse.
        carousel->setFrame(contentView().bounds());
    }
    std::shared_ptr<UICollectionView> carousel;
};

struct CarouselRows : UITableViewDataSource, UITableViewDelegate, UICollectionViewDataSource, UICollectionViewDelegate,
                      std::enable_shared_from_this<CarouselRows> {
    std::vector<std::string> rows;
    std::vector<std::string> log;
    // A carousel whose row is gone names its cards "gone".
    std::string card(const UICollectionView& cv, NSIndexPath ip) const {
        // The carousel's tag holds the table row it was dealt for. After a reload that shortens
        // the model, an out-of-range tag names the cards "gone".
        const auto row = static_cast<std::size_t>(cv.tag());
        return (row < rows.size() ? rows[row] : "gone") + "." + std::to_string(ip.row);
    }
    int numberOfRowsInSection(UITableView&, int) override { return static_cast<int>(rows.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, NSIndexPath p) override {
        auto cell = std::static_pointer_cast<CardsCell>(t.dequeueReusableCellWithIdentifier("cards", p));
        // The tag is set each time the cell is dealt, so a reused cell's carousel shows its new
        // row's cards.
        cell->carousel->setTag(p.row);
        // shared_from_this requires this object to be owned by a shared_ptr, as make_shared does
        // in the test.
        cell->carousel->setDataSource(shared_from_this());
        cell->carousel->setDelegate(shared_from_this());
        return cell;
    }
    CGFloat heightForRowAtIndexPath(UITableView&, NSIndexPath) override { return 100; }
    void didSelectRowAtIndexPath(UITableView&, NSIndexPath p) override { log.push_back("row " + rows.at(p.row)); }
    // Six cards in every carousel, named "row.0" through "row.5".
    int numberOfItemsInSection(UICollectionView&, int) override { return 6; }
    std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView& cv, NSIndexPath ip) override {
        auto cell = cv.dequeueReusableCellWithReuseIdentifier("card", ip);
        auto* label = static_cast<UILabel*>(cell->contentView().subviews().front().get());
        label->setText(card(cv, ip));
        label->setFrame(cell->contentView().bounds());
        cell->setAccessibilityLabel(card(cv, ip));
        return cell;
    }
    void didSelectItemAtIndexPath(UICollectionView& cv, NSIndexPath ip) override { log.push_back("card " + card(cv, ip)); }
};

// Answers land whenever they come, and a home screen deals its rows again
// for each: a finger that presses a card before such a reload and lifts
// after it must open the card it lifts on, not lose the tap or open a card
// of a row that is no longer there.
TEST_F(Tables, AReloadBetweenPressAndLiftLeavesTheTapToWhatTheFingerLiftsOn) {
    struct Case {
        const char* what;
        std::vector<std::string> after;  // the rows once the reload comes
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"the same rows", {"a", "b", "c", "d", "e"}, {"row b", "card b.1"}},
        {"a row put above", {"new", "a", "b", "c", "d", "e"}, {"row a", "card a.1"}},
        {"rows taken away", {"a"}, {}},
    };
    unsigned long touch = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rows = std::make_shared<CarouselRows>();
        rows->rows = {"a", "b", "c", "d", "e"};
        auto t = add(UIView::make<UITableView>(), {0, 20, 375, 647});
        t->registerClass<CardsCell>("cards");
        t->setDataSource(rows);
        t->setDelegate(rows);
        host->renderFrame();
        auto* card = driver->findByLabel("b.1");
        ASSERT_TRUE(card);
        const CGPoint at = driver->centerOf(*card);
        host->window().touchDown(++touch, at);
        // A short press, still a tap, before the reload arrives.
        driver->advance(0.05);
        rows->rows = c.after;
        t->reloadData();
        // The reload's cells are laid out before the finger lifts, so the lift meets the new
        // layout.
        t->layoutIfNeeded();
        host->window().touchUp(touch, at);
        // Lets deferred selection callbacks run before the log is checked.
        driver->runUntilIdle();
        EXPECT_EQ(rows->log, c.log);
        t->removeFromSuperview();
    }
}

TEST_F(Tables, ScrollToRowPutsItWhereAsked) {
    auto t = makeTable(Rows::make(1, 100));
    const CGFloat h = 647;
    struct Case {
        UITableViewScrollPosition position;
        int row;
        CGFloat offset;
    };
    for (const Case& c : std::vector<Case>{{UITableViewScrollPosition::Top, 50, 50 * 44},
                                           {UITableViewScrollPosition::Middle, 50, 50 * 44 + 22 - h / 2},
                                           {UITableViewScrollPosition::Bottom, 50, 51 * 44 - h},
                                           {UITableViewScrollPosition::Top, 99, 100 * 44 - h},  // clamped
                                           {UITableViewScrollPosition::Top, 0, 0}}) {
        t->scrollToRowAtIndexPath(NSIndexPath(c.row, 0), c.position, false);
        EXPECT_DOUBLE_EQ(t->contentOffset().y, c.offset) << c.row;
        // The row's cell exists after the scroll even without a render.
        ASSERT_NE(t->cellForRowAtIndexPath(NSIndexPath(c.row, 0)), nullptr);
    }
    // None: already visible stays, below scrolls it to the bottom edge.
    t->scrollToRowAtIndexPath(NSIndexPath(3, 0), UITableViewScrollPosition::None, false);
    // With None, row 3 is already visible, so the offset stays where it was.
    EXPECT_EQ(t->contentOffset().y, 0);
    t->scrollToRowAtIndexPath(NSIndexPath(30, 0), UITableViewScrollPosition::None, true);
    driver->advance(0.5);
    // Row 30 lies below the view, so None scrolls just far enough to bring its bottom to the
    // bottom edge: 1364 - 647 = 717. The scroll is animated, so the clock runs first.
    EXPECT_DOUBLE_EQ(t->contentOffset().y, 31 * 44 - h);
}

TEST_F(Tables, GeometryWithHeaderViewSectionTitlesAndFooter) {
    auto rows = Rows::make(3, 4);
    rows->headers = {"A", "", "C"};
    auto header = UIView::make(CGRect{0, 0, 10, 100});
    rows_ = rows;
    auto t = add(UIView::make<UITableView>(), {0, 20, 375, 647});
    t->setTableHeaderView(header);
    t->setTableFooterView(UIView::make(CGRect{0, 0, 10, 30}));
    t->setDataSource(rows);
    host->renderFrame();
    // 100 header view, then section A (28 + 4 rows), section 1 (no title, no
    // header), C (28 + rows), 30 footer view.
    EXPECT_EQ(t->rectForRowAtIndexPath(NSIndexPath(0, 0)).minY(), 128);
    EXPECT_EQ(t->rectForRowAtIndexPath(NSIndexPath(0, 1)).minY(), 128 + 4 * 44);
    EXPECT_EQ(t->rectForHeaderInSection(2).minY(), 128 + 8 * 44);
    // 100 + 56 + 528 + 30 = 714: the header view, two titled section headers, twelve rows and the
    // footer view.
    EXPECT_EQ(t->contentSize().height, 100 + 2 * 28 + 12 * 44 + 30);
    // The header view was made 10 wide and is stretched to the table's width.
    EXPECT_EQ(header->frame().width(), 375);
    EXPECT_EQ(t->tableFooterView()->frame().minY(), 100 + 2 * 28 + 12 * 44);
    EXPECT_FALSE(t->indexPathForRowAtPoint({10, 50}));   // in the header view
    // y = 110 falls inside section A's 28-point title, which spans 100 to 128.
    EXPECT_FALSE(t->indexPathForRowAtPoint({10, 110}));  // on a section title
    // Section 1 starts at 128 + 176 = 304 with no header, so y = 354 is 50 points in: its second
    // row.
    EXPECT_EQ(t->indexPathForRowAtPoint({10, 128 + 4 * 44 + 50}), NSIndexPath(1, 1));
    ASSERT_NE(t->headerViewForSection(0), nullptr);
    EXPECT_EQ(driver->textOf(*driver->findByText("A")), "A");
    // Plain headers stay at the top while their section scrolls under them.
    t->setContentOffset({0, 128 + 44});
    host->renderFrame();
    EXPECT_EQ(t->headerViewForSection(0)->frame().minY(), 128 + 44);
}

TEST_F(Tables, DelegateHeaderViewsAndHeightsReplaceTheTitles) {
    struct Headers : Rows {
        std::vector<int> shownHeaders;
        CGFloat heightForHeaderInSection(UITableView& t, int s) override {
            // Other sections fall back to the delegate's default height, which for a titled
            // grouped header is 44.
            return s == 1 ? 50 : UITableViewDelegate::heightForHeaderInSection(t, s);
        }
        // Row 0 of every section is 80 high, the rest 44, so each two-row section is 124.
        CGFloat heightForRowAtIndexPath(UITableView&, NSIndexPath p) override { return p.row == 0 ? 80 : 44; }
        UIViewPtr viewForHeaderInSection(UITableView& t, int s) override {
            // Sections other than 1 return null and keep their title headers.
            if (s != 1) return nullptr;
            auto v = t.dequeueReusableHeaderFooterViewWithIdentifier("banner");
            v->textLabel().setText("Banner");
            return v;
        }
        void willDisplayHeaderView(UITableView&, UIView&, int s) override { shownHeaders.push_back(s); }
    };
    auto rows = std::make_shared<Headers>();
    rows->sections = Rows::make(3, 2)->sections;
    rows->headers = {"First", "Second", "Third"};
    rows_ = rows;
    auto t = add(UIView::make<UITableView>(UITableViewStyle::Grouped), {0, 20, 375, 647});
    t->registerHeaderFooterClass("banner", [](const std::string& id) {
        auto v = UIView::make<UITableViewHeaderFooterView>(id);
        v->setBackgroundColor(UIColor::yellowColor());
        return v;
    });
    t->setDataSource(rows);
    t->setDelegate(rows);
    host->renderFrame();
    // Grouped titled headers are 44, the delegate's is 50; rows 80 + 44.
    EXPECT_EQ(t->rectForHeaderInSection(1), (CGRect{0, 44 + 124 + 9, 375, 50}));
    EXPECT_EQ(t->rectForRowAtIndexPath(NSIndexPath(0, 1)).height(), 80);
    auto* banner = t->headerViewForSection(1);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->frame(), t->rectForHeaderInSection(1));
    EXPECT_EQ(driver->textOf(*driver->findByText("Banner")), "Banner");
    // The delegate's view replaces section 1's title, so "Second" is never drawn.
    EXPECT_EQ(driver->findByText("Second"), nullptr);
    EXPECT_EQ(rows->shownHeaders, (std::vector<int>{0, 1, 2}));
    // A yellow background has no blue.
    EXPECT_EQ(driver->pixelAt(driver->centerOf(*banner)).b, 0);  // yellow
    // Scrolled away and back, the banner comes from the pool.
    t->setContentOffset({0, t->maximumContentOffset().y});
    // The bottom inset lets the offset go past the content, far enough that section 1's header
    // leaves the view and its view goes back to the pool.
    t->setContentInset({0, 0, 2000, 0});
    t->setContentOffset({0, 1500});
    host->renderFrame();
    EXPECT_EQ(t->headerViewForSection(1), nullptr);
    t->setContentOffset({0, 0});
    host->renderFrame();
    // Scrolled back, section 1 gets the same banner object again from the pool.
    EXPECT_EQ(t->headerViewForSection(1), banner);
}

TEST_F(Tables, SectionIndexJumpsToTheTouchedTitle) {
    auto rows = Rows::make(4, 30);
    rows->headers = {"A", "B", "C", "D"};
    rows->index = {"A", "B", "C", "D"};
    auto t = makeTable(rows);
    UIView* index = t->sectionIndexView();
    ASSERT_NE(index, nullptr);
    const CGRect f = driver->frameInWindow(*index);
    EXPECT_NEAR(f.maxX(), 375, 0.01);
    // Rows leave room for the index strip at the right edge.
    EXPECT_EQ(t->cellForRowAtIndexPath(NSIndexPath(0, 0))->frame().width(), 375 - UITableView::kSectionIndexWidth);
    // Four titles of 14 points, centred on the index.
    const CGFloat top = f.midY() - 2 * 14;
    // The centre of the third title, so the table asks about "C".
    driver->tap(CGPoint{f.midX(), top + 2 * 14 + 7});
    EXPECT_EQ(rows->indexAsked, (std::vector<std::string>{"C"}));
    // The jump puts section 2's start at the top of the list.
    EXPECT_EQ(t->contentOffset().y, t->rectForSection(2).minY());
    EXPECT_TRUE(rows->selected.empty());
    // Still at the right edge of what shows after the jump.
    EXPECT_NEAR(driver->frameInWindow(*t->sectionIndexView()).minY(), f.minY(), 0.01);
    // A drag down the strip passes each title once, and the list follows
    // the strip, not the finger.
    rows->indexAsked.clear();
    // The drag runs from 3 points into "A" to 3 points before the end of "D", passing each title
    // once and ending on section 3.
    driver->pan({f.midX(), top + 3}, {f.midX(), top + 4 * 14 - 3}, 0.5, 20, 0.1);
    EXPECT_EQ(rows->indexAsked, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(t->contentOffset().y, t->rectForSection(3).minY());
}

TEST_F(Tables, CellsMadeWithoutDequeuingDoNotPileUp) {
    struct Fresh : Rows {
        UITableViewCellPtr cellForRowAtIndexPath(UITableView&, NSIndexPath p) override {
            // These cells never come from the pool; each call builds a new one.
            auto cell = UIView::make<UITableViewCell>(UITableViewCellStyle::Default, "fresh");
            cell->textLabel().setText(sections[p.section][p.row]);
            return cell;
        }
    };
    auto rows = std::make_shared<Fresh>();
    rows->sections = Rows::make(1, 2000)->sections;
    auto t = makeTable(rows);
    for (int i = 0; i < 40; ++i) driver->scrollWheel({200, 300}, {0, 600});
    host->renderFrame();
    // 40 wheel steps of 600 points visit far more rows than 60, yet cells no longer shown do not
    // stay as subviews.
    EXPECT_LT(t->subviews().size(), 60u);
    expectCellsMatchRows(*t);
}

TEST_F(Tables, DequeueForAnUnknownIdentifierIsAnErrorNotACrash) {
    auto t = add(UIView::make<UITableView>(), {0, 20, 375, 647});
    // An identifier that was never registered still yields a cell, and the error log line names
    // the identifier in quotes.
    auto cell = t->dequeueReusableCellWithIdentifier("nobody", NSIndexPath(0, 0));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\"nobody\""), std::string::npos);
    // A prototype is registered with a style and a setup function that is applied to each cell it
    // makes.
    t->registerPrototype("proto", UITableViewCellStyle::Value1,
                         [](UITableViewCell& c) { c.setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator); });
    auto proto = t->dequeueReusableCellWithIdentifier("proto", NSIndexPath(0, 0));
    EXPECT_EQ(proto->style(), UITableViewCellStyle::Value1);
    EXPECT_EQ(proto->reuseIdentifier(), "proto");
    EXPECT_EQ(proto->accessoryType(), UITableViewCellAccessoryType::DisclosureIndicator);
}

}  // namespace

namespace {

// Station rows in the standard styles, for a look at plain and grouped
// tables with their titles, index, accessories and separators.
struct Gallery : UITableViewDataSource {
    // Four stations in four sections of four rows: the section picks the city, and the row picks
    // the cell style and accessory.
    std::vector<std::string> titles{"Berlin", "Hamburg", "München", "Zürich"};
    int numberOfSectionsInTableView(UITableView&) override { return 4; }
    int numberOfRowsInSection(UITableView&, int) override { return 4; }
    std::string titleForHeaderInSection(UITableView&, int s) override { return titles[s]; }
    std::string titleForFooterInSection(UITableView& t, int s) override {
        // Only the grouped table's first section has a footer.
        return t.style() == UITableViewStyle::Grouped && s == 0 ? "Stations near you" : "";
    }
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return {"B", "H", "M", "Z"}; }
    bool canMoveRowAtIndexPath(UITableView&, NSIndexPath) override { return true; }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, NSIndexPath p) override {
        static const UITableViewCellStyle styles[] = {UITableViewCellStyle::Default, UITableViewCellStyle::Value1,
                                                      UITableViewCellStyle::Value2, UITableViewCellStyle::Subtitle};
        // Rows 0 to 3 take Default, Value1, Value2 and Subtitle in that order, so row 3 uses the
        // last style.
        const auto style = styles[p.row];
        const std::string id = "style" + std::to_string(p.row);
        // A separate reuse identifier per style, so a cell is never reused with the wrong style.
        auto cell = t.dequeueReusableCellWithIdentifier(id);
        if (!cell) cell = UIView::make<UITableViewCell>(style, id);
        cell->textLabel().setText(titles[p.section] + " Radio " + std::to_string(p.row + 1));
        // The Default style has no detail label, hence the null check.
        if (auto* d = cell->detailTextLabel()) d->setText(p.row == 2 ? "Pop" : "128 kbit/s");
        // Images only on the Default and Subtitle rows.
        if (p.row == 0 || p.row == 3)
            cell->imageView().setImage(UIImage::imageWithColor(*UIColor::colorWithRGBA(0.9, 0.3, 0.2, 1), {28, 28}));
        static const UITableViewCellAccessoryType marks[] = {
            UITableViewCellAccessoryType::DisclosureIndicator, UITableViewCellAccessoryType::Checkmark,
            UITableViewCellAccessoryType::DetailButton, UITableViewCellAccessoryType::None};
        // Accessories by row: disclosure, checkmark, detail button, then none.
        cell->setAccessoryType(marks[p.row]);
        return cell;
    }
};

TEST_F(Tables, PlainAndGroupedTablesDrawTheirParts) {
    auto gallery = std::make_shared<Gallery>();
    for (auto style : {UITableViewStyle::Plain, UITableViewStyle::Grouped}) {
        SCOPED_TRACE(style == UITableViewStyle::Plain ? "plain" : "grouped");
        // Clears the previous style's table; the list is copied because removing views changes it.
        for (auto v : std::vector<UIViewPtr>(host->window().subviews())) v->removeFromSuperview();
        auto t = add(UIView::make<UITableView>(style), {0, 20, 375, 647});
        t->setDataSource(gallery);
        // Row 1 is selected before the first render so its grey shows in the snapshot.
        t->selectRowAtIndexPath(NSIndexPath(1, 0), false, UITableViewScrollPosition::None);
        host->renderFrame();
        const char* dir = std::getenv("VANTUO_UI_SNAPSHOTS");
        // Snapshots go to the directory in VANTUO_UI_SNAPSHOTS when set, otherwise to home().
        const auto file = (dir ? std::filesystem::path(dir) : home()) /
                          (style == UITableViewStyle::Plain ? "table-plain.png" : "table-grouped.png");
        ASSERT_TRUE(driver->snapshot(file));
        const CGRect row = driver->frameInWindow(*t->cellForRowAtIndexPath(NSIndexPath(2, 0)));
        // Cells are white; the grouped table's ground shows between sections.
        EXPECT_EQ(driver->pixelAt({200, row.midY()}).r, 255);
        const CGRect header = t->rectForHeaderInSection(1);
        // Two points into section 1's header area, in window coordinates: the table sits at y 20
        // and is not scrolled.
        const auto ground = driver->pixelAt({200, 20 + header.minY() + 2});
        if (style == UITableViewStyle::Grouped) EXPECT_NEAR(ground.b, 244, 2);
        else EXPECT_NEAR(ground.r, 247, 2);
        // The selected row's grey, and a separator under the first row, inset 15.
        EXPECT_NEAR(driver->pixelAt({200, driver->frameInWindow(*t->cellForRowAtIndexPath(NSIndexPath(1, 0))).midY()}).r,
                    217, 2);
        // A quarter point above row 0's bottom edge, where its separator is drawn.
        const CGFloat sepY = driver->frameInWindow(*t->cellForRowAtIndexPath(NSIndexPath(0, 0))).maxY() - 0.25;
        EXPECT_LT(driver->pixelAt({100, sepY}).r, 230);
        // The separator is inset 15 points, so x = 5 is still white.
        EXPECT_EQ(driver->pixelAt({5, sepY}).r, 255);
        // The index's letters in the tint colour at the right edge.
        ASSERT_NE(t->sectionIndexView(), nullptr);
        EXPECT_TRUE(driver->isVisible(*t->sectionIndexView()));
        // Editing is only exercised on the plain table.
        if (style == UITableViewStyle::Grouped) continue;
        // Editing: delete marks at the left, grips at the right; the first
        // row's mark opens its "Delete" button.
        t->setEditing(true, true);
        driver->advance(0.5);
        auto first = t->cellForRowAtIndexPath(NSIndexPath(0, 0));
        ASSERT_NE(first->editingControl(), nullptr);
        ASSERT_NE(first->reorderControl(), nullptr);
        // In editing mode the content view is shifted right by the editing indent to make room for
        // the delete mark.
        EXPECT_EQ(first->contentView().frame().minX(), UITableViewCell::kEditingIndent);
        driver->tap(*first->editingControl());
        driver->advance(0.5);
        ASSERT_NE(driver->findByLabel("Delete"), nullptr);
        ASSERT_TRUE(driver->snapshot(file.parent_path() / "table-editing.png"));
        // A point 25 to the right of the Delete text's centre, still inside its button.
        EXPECT_GT(driver->pixelAt(driver->centerOf(*driver->findByText("Delete")) + CGPoint{25, 0}).r, 240);
    }
}

}  // namespace

/*
 * Checks that saving changes to the store updates a table through a FetchedResultsTableUpdates
 * bridge without reloading it. The fixture opens a SQLite store holding four tags. show() fetches
 * them, sorted by name, into a UITableView, and the table's TagList data source forwards every
 * question to the bridge. Each test changes the main context, calls save() so the change
 * notification reaches the controller, and then compares three things: the names shown per
 * section, where cells captured earlier now sit, and any error-level log messages. show() must run
 * before tag() or shown(), because both read the list and table it sets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/FetchedResultsController.h"
#include "foundation/Log.h"
#include "platform/data/DataTestSupport.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "data/views/FetchedResultsTableUpdates.h"

using namespace ui;

namespace {

// A table of tags straight from the store, one section per name when grouped.
struct TagList : UITableViewDataSource {
    // Set by show() before the table gets this data source; every method below dereferences it.
    std::shared_ptr<FetchedResultsTableUpdates> bridge;
    int numberOfSectionsInTableView(UITableView&) override { return bridge->numberOfSections(); }
    int numberOfRowsInSection(UITableView&, int s) override { return bridge->numberOfRowsInSection(s); }
    std::string titleForHeaderInSection(UITableView&, int s) override { return bridge->titleForHeaderInSection(s); }
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return bridge->sectionIndexTitles(); }
    int sectionForSectionIndexTitle(UITableView&, const std::string& title, int i) override {
        return bridge->sectionForSectionIndexTitle(title, i);
    }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, NSIndexPath p) override {
        // Works only because show() registers the "tag" cell class before the data source is set.
        auto cell = t.dequeueReusableCellWithIdentifier("tag", p);
        cell->textLabel().setText(bridge->objectAtIndexPath(p)->value("name").asString());
        return cell;
    }
};

class StoreTables : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        // Collects error-level messages so each test can assert none were logged. The sink in
        // place before is kept and restored in TearDown.
        previous_ = ns::Log::setSink([this](ns::Log::Level level, std::string_view, std::string_view m) {
            if (level == ns::Log::Level::Error) errors.emplace_back(m);
        });
        coordinator_ = cd::PersistentStoreCoordinator::create(vantuo::test::testModel());
        ASSERT_TRUE(coordinator_->addPersistentStore(cd::kSQLiteStoreType, "",
                                                     ns::URL::fileURL((home() / "Tags.sqlite").string()),
                                                     vantuo::test::migrateOptions(), nullptr));
        main_ = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::MainQueue);
        main_->setPersistentStoreCoordinator(coordinator_);
        // Saved before any controller fetches, so show("name") starts with four one-row sections:
        // alpha, bravo, delta, echo.
        for (const char* n : {"alpha", "bravo", "delta", "echo"}) main_->insertNewObject("Tag")->setValue("name", n);
        ASSERT_TRUE(main_->save());
    }
    void TearDown() override {
        ns::Log::setSink(previous_);
        UIHostFixture::TearDown();
    }
    // An empty sectionKey gives one section holding every tag. "name" gives one section per
    // distinct name.
    std::shared_ptr<UITableView> show(const std::string& sectionKey) {
        cd::FetchRequest r("Tag");
        r.sortDescriptors = {cd::SortDescriptor::localized("name")};
        auto frc = std::make_shared<cd::FetchedResultsController>(r, main_, sectionKey);
        EXPECT_TRUE(frc->performFetch());
        table = add(UIView::make<UITableView>(), {0, 20, 375, 647});
        table->registerClass<UITableViewCell>("tag");
        list = std::make_shared<TagList>();
        // The data source is set only after attach, so the table's first question already finds a
        // bridge.
        list->bridge = FetchedResultsTableUpdates::attach(frc, table);
        table->setDataSource(list);
        host->renderFrame();
        return table;
    }
    // Searches the controller's fetched objects and returns null when no tag has that name, for
    // example after it was deleted and saved.
    cd::ManagedObjectPtr tag(const std::string& name) {
        for (const auto& o : list->bridge->controller()->fetchedObjects())
            if (o->value("name").asString() == name) return o;
        return nullptr;
    }
    // The names the table shows, section by section.
    std::vector<std::vector<std::string>> shown() {
        // Renders first so pending updates are applied. A row without a cell shows as "?".
        host->renderFrame();
        std::vector<std::vector<std::string>> out(table->numberOfSections());
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
                auto cell = table->cellForRowAtIndexPath(NSIndexPath(r, s));
                out[s].push_back(cell ? cell->textLabel().text() : "?");
            }
        return out;
    }
    void save() {
        ASSERT_TRUE(main_->save());
        // runUntilIdle delivers the save's change notification to the controller and bridge.
        // advance(1) then moves the driver's clock on before anything is read.
        driver->runUntilIdle();
        driver->advance(1);
    }

    std::vector<std::string> errors;
    std::shared_ptr<UITableView> table;
    std::shared_ptr<TagList> list;
    cd::PersistentStoreCoordinatorPtr coordinator_;
    cd::ManagedObjectContextPtr main_;

private:
    ns::Log::Sink previous_;
};

TEST_F(StoreTables, RowChangesBecomeTableUpdatesThatKeepTheCells) {
    show("");
    // Captured before the change: bravo is row 1 and echo row 3 of alpha, bravo, delta, echo.
    auto bravoCell = table->cellForRowAtIndexPath(NSIndexPath(1, 0));
    auto echoCell = table->cellForRowAtIndexPath(NSIndexPath(3, 0));
    main_->insertNewObject("Tag")->setValue("name", "charlie");
    main_->insertNewObject("Tag")->setValue("name", "aardvark");
    main_->deleteObject(tag("delta"));
    save();
    // gtest streams the message only on failure, so errors.front() is read only when errors is not
    // empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"aardvark", "alpha", "bravo", "charlie", "echo"}}));
    // Updated rows, not reloaded tables: the cells that stayed are the same.
    EXPECT_EQ(table->indexPathForCell(*bravoCell), NSIndexPath(2, 0));
    EXPECT_EQ(table->indexPathForCell(*echoCell), NSIndexPath(4, 0));

    // A rename that changes sort order is a move: zulu goes last and echo moves up from row 4 to
    // 3.
    tag("alpha")->setValue("name", "zulu");
    save();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"aardvark", "bravo", "charlie", "echo", "zulu"}}));
    EXPECT_EQ(table->indexPathForCell(*echoCell), NSIndexPath(3, 0));
}

TEST_F(StoreTables, SectionsComeAndGoWithTheirTitlesAndIndex) {
    show("name");
    EXPECT_EQ(table->numberOfSections(), 4);
    ASSERT_NE(table->sectionIndexView(), nullptr);
    main_->insertNewObject("Tag")->setValue("name", "charlie");
    // Adding charlie and removing alpha inserts one section and deletes another, so there are
    // still four sections.
    main_->deleteObject(tag("alpha"));
    save();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"bravo"}, {"charlie"}, {"delta"}, {"echo"}}));
    EXPECT_NE(driver->findByText("charlie"), nullptr);
    EXPECT_EQ(list->bridge->sectionIndexTitles(), (std::vector<std::string>{"B", "C", "D", "E"}));
    // The index jumps through the controller's own title lookup.
    const CGRect index = driver->frameInWindow(*table->sectionIndexView());
    // A bottom inset of 600 lets the table scroll far enough for the last section's top to reach
    // the top.
    table->setContentInset({0, 0, 600, 0});
    // The tap lands below the index's vertical centre. The test expects it to choose section 3
    // (title E), which scrolls that section's top to the content offset.
    driver->tap(CGPoint{index.midX(), index.midY() + 14 + 7});
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(3).minY());
}

}  // namespace

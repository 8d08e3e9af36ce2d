// Moving bookmarked rows tells the web service the new order: the moved
// station or song and the one it now follows.

#include "ui/kit/VTOArrayDataSource.h"

#include <gtest/gtest.h>

#include "mapping/JSONAdapter.h"
#include "model/VTOSongInfo.h"
#include "model/VTOStation.h"
#include "service/StoreFixture.h"
#include "ui/kit/VTOTableViewCell.h"

using namespace vantuo;

namespace {

class ArrayDataSourceMoveTest : public vantuo::test::StoreTest {
protected:
    template <class M>
    static ns::Value model(const char* json) {
        return mapping::JSONAdapter::modelOfClass<M>(*ns::Value::fromJSON(json));
    }
    std::shared_ptr<vantuo::VTOArrayDataSource> source =
        vantuo::VTOArrayDataSource::dataSourceWithCellClass<vantuo::VTOTableViewCell>();
    ui::UITableView table;
};

TEST_F(ArrayDataSourceMoveTest, MovedStationIsReportedAfterItsNewPredecessor) {
    source->setDataArray(ns::Array{model<VTOStation>(R"({"id": 1001, "name": "A"})"),
                                   model<VTOStation>(R"({"id": 1003, "name": "B"})"),
                                   model<VTOStation>(R"({"id": 2001, "name": "C"})")});
    // To the top: no predecessor.
    source->moveRowAtIndexPath(table, {2, 0}, {0, 0});
    // The request is awaited rather than read at once, so the assertion does not depend on when
    // the data source sends it.
    ASSERT_TRUE(waitFor([&] { return service_->lastRequest("user/movestationbookmark").has_value(); }));
    EXPECT_EQ(service_->lastRequest("user/movestationbookmark")->param("station"), "2001");
    // Moved to row 0, the station has nothing before it, so the request carries no "after"
    // parameter at all.
    EXPECT_FALSE(service_->lastRequest("user/movestationbookmark")->hasParam("after"));

    // Clearing the recorded requests means the next lastRequest can only come from the second
    // move.
    service_->clearRequests();
    // After the first move the order is 2001, 1001, 1003; moving row 0 to row 2 gives 1001, 1003,
    // 2001, so 2001 now follows 1003.
    source->moveRowAtIndexPath(table, {0, 0}, {2, 0});
    ASSERT_TRUE(waitFor([&] { return service_->lastRequest("user/movestationbookmark").has_value(); }));
    EXPECT_EQ(service_->lastRequest("user/movestationbookmark")->param("station"), "2001");
    EXPECT_EQ(service_->lastRequest("user/movestationbookmark")->param("after"), "1003");
    // Besides the request, the local array itself ends in the moved station.
    EXPECT_EQ(source->dataArray()->back().getObjectAs<VTOStation>()->uid(), "2001");
}

// A song follows the song before it; a refusal by the service leaves the
// local order as moved.
TEST_F(ArrayDataSourceMoveTest, MovedSongIsReportedAfterItsNewPredecessor) {
    source->setDataArray(ns::Array{model<VTOSongInfo>(R"({"id": "s1", "streamTitle": "A - One"})"),
                                   model<VTOSongInfo>(R"({"id": "s2", "streamTitle": "B - Two"})")});
    // Row 0 to row 1 puts s1 below s2, so s2 is the predecessor sent as "after".
    source->moveRowAtIndexPath(table, {0, 0}, {1, 0});
    ASSERT_TRUE(waitFor([&] { return service_->lastRequest("user/movesongbookmark").has_value(); }));
    EXPECT_EQ(service_->lastRequest("user/movesongbookmark")->param("songid"), "s1");
    EXPECT_EQ(service_->lastRequest("user/movesongbookmark")->param("after"), "s2");
    // Pending work is let finish first, so the local order is checked after the service has
    // answered.
    settle();
    EXPECT_EQ(source->dataArray()->front().getObjectAs<VTOSongInfo>()->songId(), "s2");
}

}  // namespace

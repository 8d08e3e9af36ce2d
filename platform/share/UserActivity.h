#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

namespace share {

inline constexpr const char* kUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

class UserActivity;

// The responder that keeps an activity up to date (the platform's
// updateUserActivityState:): asked before the system saves the activity.
class UserActivityDelegate {
public:
    virtual ~UserActivityDelegate() = default;
    virtual void userActivityWillSave(UserActivity& activity) = 0;
};

// What the application tells the system the listener is doing (hand-off,
// search). Nothing here leaves the machine: the system side only records
// each activity that becomes current or is saved, for tests and the
// console front end.
class UserActivity : public std::enable_shared_from_this<UserActivity> {
public:
    struct Record {
        std::string activityType;
        std::string title;
        ns::Dictionary userInfo;
        std::optional<std::string> webpageURL;
        ns::Date date;
    };

    static std::shared_ptr<UserActivity> create(std::string activityType);
    // The activity made current last and not resigned since.
    static std::shared_ptr<UserActivity> current();
    // Every activity that became current or was saved, oldest first.
    static std::vector<Record> recorded();
    static void resetForTesting();

    const std::string& activityType() const { return type_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const ns::Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(ns::Dictionary info) { userInfo_ = std::move(info); }
    void addUserInfoEntries(const ns::Dictionary& entries);
    const std::optional<ns::URL>& webpageURL() const { return webpageURL_; }
    void setWebpageURL(std::optional<ns::URL> url) { webpageURL_ = std::move(url); }
    bool needsSave() const { return needsSave_; }
    void setNeedsSave(bool on) { needsSave_ = on; }
    void setDelegate(std::weak_ptr<UserActivityDelegate> d) { delegate_ = std::move(d); }

    void becomeCurrent();
    void resignCurrent();
    void invalidate();
    bool isValid() const { return valid_; }

    // The system saves the activity: the delegate refreshes it, then it is
    // recorded. (Driver: the platform does this when it likes.)
    void save();

    explicit UserActivity(std::string type) : type_(std::move(type)) {}

private:
    void record();

    std::string type_, title_;
    ns::Dictionary userInfo_;
    std::optional<ns::URL> webpageURL_;
    bool needsSave_ = false;
    bool valid_ = true;
    std::weak_ptr<UserActivityDelegate> delegate_;
};

}  // namespace share

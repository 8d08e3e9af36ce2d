/*
 * Checks the controller lifecycle: lazy view loading, appearance callbacks when a controller
 * becomes a window root or joins a visible parent, removal from a parent, constraint and layout
 * callbacks, and the responder chain. Recorder writes each callback as its name plus the event
 * into one log owned by the fixture. This lets a test compare exact orders across several
 * controllers. take() returns what has been logged since its last call and empties the log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UIWindow.h"

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// Writes every callback as "name event" into a log the test shares.
class Recorder : public UIViewController {
public:
    Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    // The base runs before the log entry is made; parent is null on removal.
    void willMoveToParentViewController(UIViewController* parent) override {
        UIViewController::willMoveToParentViewController(parent);
        note(parent ? "willMove" : "willMove(null)");
    }
    void didMoveToParentViewController(UIViewController* parent) override {
        UIViewController::didMoveToParentViewController(parent);
        note(parent ? "didMove" : "didMove(null)");
    }

protected:
    // These overrides skip the base call, so each one only adds its log entry.
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void updateViewConstraints() override { note("updateViewConstraints"); }
    void viewWillLayoutSubviews() override { note("willLayout"); }
    void viewDidLayoutSubviews() override { note("didLayout"); }

private:
    void note(const char* what) { log_.push_back(name_ + " " + what); }
    std::string name_;
    Log& log_;
};

class Controllers : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        window = UIView::make<UIWindow>(CGRect{0, 0, 320, 480});
    }
    std::shared_ptr<Recorder> make(const std::string& name) { return UIViewController::make<Recorder>(name, log); }
    // Adds `child` to `parent` the way a container does.
    static void embed(UIViewController& parent, const UIViewControllerPtr& child) {
        parent.addChildViewController(child);
        parent.view()->addSubview(child->view());
        child->didMoveToParentViewController(&parent);
    }
    // The log from here on.
    Log take() { return std::exchange(log, {}); }

    Log log;
    std::shared_ptr<UIWindow> window;
};

TEST_F(Controllers, TheViewLoadsOnFirstUseOnly) {
    auto a = make("a");
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_TRUE(log.empty());
    auto view = a->view();
    ASSERT_TRUE(view);
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_EQ(a->view(), view);
    EXPECT_EQ(take(), (Log{"a viewDidLoad"}));
}

TEST_F(Controllers, BecomingTheWindowRootAppearsOnceWithItsChildren) {
    auto a = make("a");
    auto b = make("b");
    embed(*a, b);  // a is not on screen: b does not appear yet
    // a is not in a window, so b gets no appearance calls yet.
    EXPECT_EQ(take(), (Log{"b willMove", "a viewDidLoad", "b viewDidLoad", "b didMove"}));

    window->setRootViewController(a);
    // The parent's will-call comes before the child's, and both will-calls come before either
    // did-call.
    EXPECT_EQ(take(), (Log{"a willAppear", "b willAppear", "a didAppear", "b didAppear"}));
    EXPECT_EQ(a->view()->superview(), window.get());
    EXPECT_EQ(a->view()->frame(), window->bounds());
    // Setting the same root again logs nothing.
    window->setRootViewController(a);
    EXPECT_TRUE(take().empty());

    auto c = make("c");
    window->setRootViewController(c);
    // The old tree fully disappears, parent before child, before the new root loads and appears.
    EXPECT_EQ(take(), (Log{"a willDisappear", "b willDisappear", "a didDisappear", "b didDisappear", "c viewDidLoad",
                           "c willAppear", "c didAppear"}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_TRUE(c->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
}

TEST_F(Controllers, AChildOfAVisibleParentAppearsAndDisappearsOnce) {
    auto a = make("a");
    window->setRootViewController(a);
    auto b = make("b");
    take();

    embed(*a, b);
    EXPECT_EQ(take(), (Log{"b willMove", "b viewDidLoad", "b willAppear", "b didAppear", "b didMove"}));
    EXPECT_EQ(a->childViewControllers().size(), 1u);
    EXPECT_EQ(b->parentViewController(), a.get());

    struct Case {
        const char* name;
        bool announce;  // willMove(nullptr) before taking the view out
    };
    // The removal runs once with an explicit willMove(nullptr) and once without; the second pass
    // first re-embeds b. Either way, taking the view out makes b disappear, and
    // removeFromParentViewController sends didMove(null).
    for (const Case c : {Case{"announced", true}, Case{"unannounced", false}}) {
        SCOPED_TRACE(c.name);
        if (b->parentViewController() == nullptr) {
            embed(*a, b);
            take();
        }
        if (c.announce) b->willMoveToParentViewController(nullptr);
        b->view()->removeFromSuperview();
        b->removeFromParentViewController();
        Log expected{"b willDisappear", "b didDisappear", "b didMove(null)"};
        if (c.announce) expected.insert(expected.begin(), "b willMove(null)");
        EXPECT_EQ(take(), expected);
        EXPECT_TRUE(a->childViewControllers().empty());
        EXPECT_EQ(b->parentViewController(), nullptr);
        b->removeFromParentViewController();  // a second removal does nothing
        EXPECT_TRUE(take().empty());
    }
}

TEST_F(Controllers, ConstraintUpdatesAndLayoutOfTheRootViewAreReported) {
    auto a = make("a");
    window->setRootViewController(a);
    // The update pass runs only in trees that use constraints.
    auto badge = UIView::make<UIView>();
    badge->setTranslatesAutoresizingMaskIntoConstraints(false);
    a->view()->addSubview(badge);
    NSLayoutConstraint::activateConstraints({badge->widthAnchor().constraintEqualToConstant(20),
                                             badge->heightAnchor().constraintEqualToConstant(20),
                                             badge->topAnchor().constraintEqualToAnchor(a->view()->topAnchor()),
                                             badge->leftAnchor().constraintEqualToAnchor(a->view()->leftAnchor())});
    // The first pass settles the new constraints; take() drops what it logged.
    window->layoutIfNeeded();
    take();
    a->view()->setNeedsUpdateConstraints();
    a->view()->setNeedsLayout();
    // One pass calls updateViewConstraints before the willLayout/didLayout pair. A further pass
    // with nothing marked logs nothing.
    window->layoutIfNeeded();
    EXPECT_EQ(take(), (Log{"a updateViewConstraints", "a willLayout", "a didLayout"}));
    window->layoutIfNeeded();
    EXPECT_TRUE(take().empty());
}

TEST_F(Controllers, EventsPassFromTheViewToTheControllerAndOn) {
    auto a = make("a");
    auto b = make("b");
    window->setRootViewController(a);
    embed(*a, b);
    auto button = UIView::make<UIView>(CGRect{0, 0, 10, 10});
    b->view()->addSubview(button);
    // The chain runs from subview to its superview, then to that view's controller. Next come the
    // parent's view, which holds the child's view, then the parent controller and finally the
    // window.
    EXPECT_EQ(button->nextResponder(), b->view().get());
    EXPECT_EQ(b->view()->nextResponder(), b.get());
    EXPECT_EQ(b->nextResponder(), a->view().get());
    EXPECT_EQ(a->view()->nextResponder(), a.get());
    EXPECT_EQ(a->nextResponder(), window.get());
}

}  // namespace

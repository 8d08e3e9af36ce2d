/*
 * Drives the layout constraint solver through its public calls and checks the values it writes
 * back into Variables. The SolverTest fixture sends every conflict report into a vector, adds
 * constraints that are expected to succeed, and reads a variable only after updateVariables(). The
 * tests follow that order throughout: change constraints, update, then read value(). They cover
 * edit variables with stays, priority ordering, refused required constraints, in-place constant
 * and priority changes, ambiguity, and a seeded random comparison of incremental edits against a
 * solver built from scratch.
 */
#include "ui/layout/Solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "foundation/Log.h"

namespace {

using namespace ui::layout;
using R = Relation;

class SolverTest : public ::testing::Test {
public:
    void SetUp() override {
        // Installed before each test body runs, so a conflict in any fixture test lands in
        // reported rather than in the default log report that DefaultReportGoesToTheLogOnce checks
        // on a solver of its own.
        solver.setConflictHandler([this](const Solver::Result& r) { reported.push_back(r); });
    }
    // Expects success for every constraint added this way and prints its description on failure.
    // It returns the Constraint so a test can later remove it or change its constant or priority.
    Constraint add(const Expression& lhs, R rel, const Expression& rhs, double priority = Priority::Required,
                   std::string description = {}) {
        Constraint c(lhs, rel, rhs, priority, std::move(description));
        EXPECT_TRUE(solver.addConstraint(c)) << c.description();
        return c;
    }
    // Variables get new values only from updateVariables(), so reading v.value() without it would
    // return whatever the last update left.
    double value(const Variable& v) {
        solver.updateVariables();
        return v.value();
    }
    Solver solver;
    // Each Result passed to the conflict handler, in arrival order. Tests that reset the solver
    // also clear this by hand.
    std::vector<Solver::Result> reported;
};

// The midpoint of a segment that must stay inside [0, 100] and be at least
// 10 long: the classic example the algorithm was described with.
struct Segment {
    // Only the four required constraints below tie these together. Stays and the edit variable are
    // added by the test, which chooses their priorities.
    Variable left{"left"}, mid{"mid"}, right{"right"};
    void install(Solver& s) {
        ASSERT_TRUE(s.addConstraint(Constraint(mid * 2, R::Equal, left + right)));
        ASSERT_TRUE(s.addConstraint(Constraint(left + 10, R::LessThanOrEqual, right)));
        ASSERT_TRUE(s.addConstraint(Constraint(right, R::LessThanOrEqual, 100)));
        ASSERT_TRUE(s.addConstraint(Constraint(left, R::GreaterThanOrEqual, 0)));
    }
};

TEST_F(SolverTest, MidpointFollowsEditsWithinBounds) {
    Segment seg;
    seg.install(solver);
    // Low stays keep left and right where the last solve put them, unless the High edit on mid or
    // a required bound forces them to move.
    ASSERT_TRUE(solver.addStay(seg.left, Priority::Low));
    ASSERT_TRUE(solver.addStay(seg.right, Priority::Low));
    ASSERT_TRUE(solver.addEditVariable(seg.mid, Priority::High));

    struct Case {
        double suggested, left, mid, right;
    };
    // Each suggestion starts from where the previous one left the segment.
    const Case cases[] = {{50, 0, 50, 100}, {20, 0, 20, 40}, {95, 90, 95, 100}, {2, 0, 5, 10}, {60, 20, 60, 100}};
    // Traced from the previous result: at 20 the segment was (0, 100), so left keeps 0 and right
    // moves to 40. At 95 right is capped at 100, which pushes left to 90. At 2 the required length
    // of 10 with left >= 0 makes right at least 10 and mid at least 5, so the High suggestion
    // loses to the required bounds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggested);
        ASSERT_TRUE(solver.suggestValue(seg.mid, c.suggested));
        solver.updateVariables();
        EXPECT_NEAR(seg.mid.value(), c.mid, 1e-6);
        EXPECT_NEAR(seg.left.value(), c.left, 1e-6);
        EXPECT_NEAR(seg.right.value(), c.right, 1e-6);
    }
    // Once removed, mid is no longer an edit variable, so a further suggestion comes back false.
    EXPECT_TRUE(solver.removeEditVariable(seg.mid));
    EXPECT_FALSE(solver.suggestValue(seg.mid, 10));
}

TEST_F(SolverTest, HigherPriorityWinsAndTheNextTakesOverWhenItGoes) {
    Variable x("x");
    Constraint low = add(x, R::Equal, 10, Priority::Low);
    Constraint medium = add(x, R::Equal, 20, Priority::Medium);
    Constraint high = add(x, R::Equal, 30, Priority::High);
    // All three equalities stay in the solver, but only the highest-priority one is met. Removing
    // it lets the next one win without re-adding anything.
    EXPECT_DOUBLE_EQ(value(x), 30);
    ASSERT_TRUE(solver.removeConstraint(high));
    EXPECT_DOUBLE_EQ(value(x), 20);
    ASSERT_TRUE(solver.removeConstraint(medium));
    EXPECT_DOUBLE_EQ(value(x), 10);
    // Raising the low wish above a new medium one, in place.
    add(x, R::Equal, 40, Priority::Medium);
    EXPECT_DOUBLE_EQ(value(x), 40);
    // Changes the existing constraint in place. x going back to 10 shows that 600 ranks above
    // Priority::Medium here.
    ASSERT_TRUE(solver.setPriority(low, 600));
    EXPECT_DOUBLE_EQ(value(x), 10);
}

TEST_F(SolverTest, RequiredInequalityBoundsAWish) {
    Variable x("x"), y("y");
    add(x, R::GreaterThanOrEqual, 10);
    add(y, R::Equal, x * 2 + 5);
    // The High wish for x == 0 cannot beat the required x >= 10, so x settles on the bound and y
    // follows as 2 * 10 + 5 = 25.
    add(x, R::Equal, 0, Priority::High);
    EXPECT_DOUBLE_EQ(value(x), 10);
    EXPECT_DOUBLE_EQ(value(y), 25);
    // The bound together with the wish pins x to one value.
    EXPECT_FALSE(solver.isAmbiguous(x));
}

TEST_F(SolverTest, ConflictingRequiredConstraintIsReportedWithTheOneItContradictsAndLeftOut) {
    struct Case {
        const char* name;
        std::function<void(SolverTest&, Variable&, Variable&)> setUp;
        std::function<Constraint(Variable&, Variable&)> conflicting;
        // Description of the already-added constraint that the report must name.
        const char* contradicted;
    };
    const Case cases[] = {
        {"equalities",
         [](SolverTest& t, Variable& x, Variable&) { t.add(x, R::Equal, 10, Priority::Required, "x == 10"); },
         [](Variable& x, Variable&) { return Constraint(x, R::Equal, 20, Priority::Required, "x == 20"); }, "x == 10"},
        {"inequalities",
         [](SolverTest& t, Variable& x, Variable&) {
             t.add(x, R::GreaterThanOrEqual, 10, Priority::Required, "x >= 10");
         },
         [](Variable& x, Variable&) { return Constraint(x, R::LessThanOrEqual, 5, Priority::Required, "x <= 5"); },
         "x >= 10"},
        {"through a second variable",
         [](SolverTest& t, Variable& x, Variable& y) {
             t.add(x, R::Equal, 10, Priority::Required, "x == 10");
             t.add(y, R::Equal, x + 5, Priority::Required, "y == x + 5");
         },
         [](Variable&, Variable& y) { return Constraint(y, R::Equal, 3, Priority::Required, "y == 3"); }, "y == x + 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset solver and an empty report list, so counts and values
        // refer to that case alone.
        solver.reset();
        reported.clear();
        Variable x("x"), y("y");
        c.setUp(*this, x, y);
        // Taken before the bad constraint so the test can show that a refused add leaves solved
        // values untouched.
        double before = value(x);
        Constraint bad = c.conflicting(x, y);
        // Called directly rather than through add(), which would expect success.
        Solver::Result result = solver.addConstraint(bad);
        EXPECT_EQ(result.status, Solver::Status::Unsatisfiable);
        // One report per refused constraint, naming both constraints. In the third case y == 3
        // clashes with y == x + 5 because x is already fixed at 10.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].message.find(bad.description()), std::string::npos) << reported[0].message;
        EXPECT_NE(reported[0].message.find(c.contradicted), std::string::npos) << reported[0].message;
        EXPECT_FALSE(solver.hasConstraint(bad));
        EXPECT_DOUBLE_EQ(value(x), before);
        // The rest goes on working.
        Variable z("z");
        // x is 10 in every case, so z must come out as 11, which shows the solver still accepts
        // and solves new constraints.
        add(z, R::Equal, x + 1);
        EXPECT_DOUBLE_EQ(value(z), before + 1);
    }
}

TEST_F(SolverTest, DefaultReportGoesToTheLogOnce) {
    std::vector<std::string> lines;
    // Keeps only messages in the "layout" category. The previous sink is returned so it can be put
    // back.
    ns::Log::Sink previous = ns::Log::setSink([&](ns::Log::Level, std::string_view category, std::string_view m) {
        if (category == "layout") lines.emplace_back(m);
    });
    // Built without setConflictHandler, so its conflict goes to the default report rather than to
    // the fixture's vector.
    Solver plain;
    Variable x("x");
    plain.addConstraint(Constraint(x, R::Equal, 1, Priority::Required, "first"));
    plain.addConstraint(Constraint(x, R::Equal, 2, Priority::Required, "second"));
    plain.updateVariables();
    // Restored before any ASSERT, because a failing ASSERT returns early and would leave the sink
    // writing into the local lines vector.
    ns::Log::setSink(previous);
    // Still one line after updateVariables() runs, so the update does not repeat the report.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("second"), std::string::npos);
    EXPECT_NE(lines[0].find("first"), std::string::npos);
    EXPECT_DOUBLE_EQ(x.value(), 1);
}

TEST_F(SolverTest, ChangingAConstantInPlaceMatchesAFreshSolve) {
    Variable a("a"), b("b"), c("c");
    add(a, R::GreaterThanOrEqual, 0);
    Constraint gap = add(b, R::Equal, a + 10);
    Constraint limit = add(c, R::LessThanOrEqual, 100);
    add(c, R::GreaterThanOrEqual, b + 20);
    add(c, R::Equal, 1000, Priority::Low);
    add(a, R::Equal, 30, Priority::Medium);

    // Traced: at g = 10 the Medium wish gives a = 30 and b = 40, and the Low wish pushes c up to
    // the required cap of 100. At g = 75, c >= a + 95 with c <= 100 caps a at 5, so b = 80 and c =
    // 100.
    for (double g : {10.0, 50.0, 75.0, 5.0}) {
        // setConstant takes the stored expression's constant, not the right-hand side. The solver
        // keeps the same constraint and re-solves around the new value.
        ASSERT_TRUE(solver.setConstant(gap, -g));  // b - a - g == 0
        solver.updateVariables();
        // Rebuilt from scratch every time with the gap written in directly, so any state left by
        // earlier in-place edits would show up as a mismatch.
        Solver fresh;
        Variable fa("a"), fb("b"), fc("c");
        fresh.addConstraint(Constraint(fa, R::GreaterThanOrEqual, 0));
        fresh.addConstraint(Constraint(fb, R::Equal, fa + g));
        fresh.addConstraint(Constraint(fc, R::LessThanOrEqual, 100));
        fresh.addConstraint(Constraint(fc, R::GreaterThanOrEqual, fb + 20));
        fresh.addConstraint(Constraint(fc, R::Equal, 1000, Priority::Low));
        fresh.addConstraint(Constraint(fa, R::Equal, 30, Priority::Medium));
        fresh.updateVariables();
        SCOPED_TRACE(g);
        EXPECT_NEAR(a.value(), fa.value(), 1e-9);
        EXPECT_NEAR(b.value(), fb.value(), 1e-9);
        EXPECT_NEAR(c.value(), fc.value(), 1e-9);
    }
    // Not a number is refused outright.
    EXPECT_EQ(solver.setConstant(gap, std::nan("")).status, Solver::Status::Invalid);
    EXPECT_EQ(solver.addConstraint(Constraint(a, R::Equal, std::numeric_limits<double>::infinity())).status,
              Solver::Status::Invalid);
    // The loop ended with g = 5, and the refused NaN left that value in force.
    EXPECT_DOUBLE_EQ(value(b), value(a) + 5);
    // A constant that the required constraints cannot take is refused and
    // reported; the old one stays in force.
    double before = value(b);
    // With b = a + 5, a >= 0 and c >= b + 20, any cap below 25 is out of reach.
    Solver::Result r = solver.setConstant(limit, -10);  // c <= 10 with c >= a + 10 + 20 and a >= 0
    EXPECT_EQ(r.status, Solver::Status::Unsatisfiable);
    EXPECT_EQ(reported.size(), 1u);
    // limit started as c <= 100, stored with constant -100. The refused call leaves that number,
    // and c stays at 100.
    EXPECT_DOUBLE_EQ(limit.expression().constant, -100);
    EXPECT_DOUBLE_EQ(value(b), before);
    EXPECT_DOUBLE_EQ(value(c), 100);
}

TEST_F(SolverTest, AmbiguityIsSeenWhereNothingPinsAVariable) {
    Variable x("x"), w("w"), y("y");
    add(w, R::Equal, 100);
    add(x, R::GreaterThanOrEqual, 0);
    add(x, R::LessThanOrEqual, w);
    add(y, R::Equal, 10);
    // x only has to lie in [0, 100], and nothing prefers one value over another in that range.
    EXPECT_TRUE(solver.isAmbiguous(x));
    EXPECT_FALSE(solver.isAmbiguous(y));
    // A Low wish outside the range picks a value: x goes as close to 1000 as the required x <= w
    // allows, which is 100.
    add(x, R::Equal, 1000, Priority::Low);
    EXPECT_FALSE(solver.isAmbiguous(x));
    EXPECT_DOUBLE_EQ(value(x), 100);
}

// Random layout-like systems: every edit sequence of adds, removals, constant
// and priority changes must end where a solver that is given the final set
// from scratch ends. Required constraints are drawn so that a hidden
// solution satisfies them; wishes get distinct priorities so that the
// optimum is unique.
TEST(SolverRandomTest, IncrementalEditsMatchAFreshSolve) {
    // A fixed seed makes a failing round repeat exactly, and SCOPED_TRACE(round) points to it.
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int n = 12;
        std::vector<Variable> vars;
        std::vector<double> hidden;
        for (int i = 0; i < n; ++i) {
            vars.emplace_back("v" + std::to_string(i));
            // One assignment that every required constraint drawn later is built to satisfy, so
            // required adds never conflict.
            hidden.push_back(std::uniform_int_distribution<int>(0, 400)(rng));
        }
        auto pick = [&] { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        auto priority = [&] { return std::uniform_real_distribution<double>(1, 999)(rng); };
        struct Spec {
            int a, b;  // b < 0: against a constant
            R rel;
            double constant, priority;
            Constraint c;
        };
        auto make = [&](bool required) {
            Spec s;
            s.a = pick();
            // In one draw of three, or when the pick equals a, v_a is compared with a constant
            // instead of v_a - v_b.
            s.b = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? -1 : pick();
            if (s.b == s.a) s.b = -1;
            double diff = hidden[s.a] - (s.b >= 0 ? hidden[s.b] : 0);
            int kind = std::uniform_int_distribution<int>(0, 2)(rng);
            s.rel = kind == 0 ? R::Equal : kind == 1 ? R::GreaterThanOrEqual : R::LessThanOrEqual;
            double slack = std::uniform_int_distribution<int>(0, 50)(rng);
            // Required constants are placed so that hidden passes. For example, hidden values 300
            // and 120 give diff 180, and with slack 20 a >= constraint becomes v_a - v_b >= 160.
            // Wishes may be violated, so they take any constant in [-200, 400].
            s.constant = !required                        ? std::uniform_int_distribution<int>(-200, 400)(rng)
                         : s.rel == R::Equal              ? diff
                         : s.rel == R::GreaterThanOrEqual ? diff - slack
                                                          : diff + slack;
            s.priority = required ? Priority::Required : priority();
            return s;
        };
        // Applies the same spec to another vector of variables, so the fresh solver gets identical
        // constraints on its own variables.
        auto build = [&](const Spec& s, const std::vector<Variable>& vs) {
            Expression lhs = vs[s.a];
            if (s.b >= 0) lhs = lhs - vs[s.b];
            return Constraint(lhs, s.rel, s.constant, s.priority);
        };

        Solver solver;
        std::vector<Spec> live;
        // One wish per variable pins each of them in both solvers. These first n entries are never
        // removed or edited.
        for (int i = 0; i < n; ++i) {
            Spec s{i, -1, R::Equal, double(std::uniform_int_distribution<int>(0, 400)(rng)), priority(), {}};
            s.c = build(s, vars);
            ASSERT_TRUE(solver.addConstraint(s.c));
            live.push_back(s);
        }
        for (int step = 0; step < 60; ++step) {
            int op = std::uniform_int_distribution<int>(0, 4)(rng);
            // Adds when op is 0 or 1, and also whenever only the n base wishes are live, since
            // there is nothing else to change. op 0 gives a required constraint; any other op
            // gives a wish.
            if (op <= 1 || live.size() <= size_t(n)) {
                Spec s = make(op == 0);
                s.c = build(s, vars);
                ASSERT_TRUE(solver.addConstraint(s.c)) << s.c.description();
                live.push_back(s);
            } else {
                // Indexes only from n up, which keeps the base wishes out of reach. live.size() >
                // n here, so the range is never empty.
                size_t i = n + std::uniform_int_distribution<size_t>(0, live.size() - n - 1)(rng);
                Spec& s = live[i];
                if (op == 2) {
                    ASSERT_TRUE(solver.removeConstraint(s.c));
                    live.erase(live.begin() + long(i));
                } else if (op == 3 && !s.c.isRequired()) {
                    s.constant = std::uniform_int_distribution<int>(-200, 400)(rng);
                    Expression lhs = vars[s.a];
                    if (s.b >= 0) lhs = lhs - vars[s.b];
                    // Same convention as setConstant(gap, -g): the value passed is the left side's
                    // constant minus the right side's, here -s.constant.
                    ASSERT_TRUE(solver.setConstant(s.c, lhs.constant - s.constant));
                } else if (op == 4 && !s.c.isRequired()) {
                    s.priority = priority();
                    ASSERT_TRUE(solver.setPriority(s.c, s.priority));
                }
            }
        }
        solver.updateVariables();

        Solver fresh;
        std::vector<Variable> freshVars;
        for (int i = 0; i < n; ++i) freshVars.emplace_back("f" + std::to_string(i));
        // live carries the final constants and priorities, so this is the set the incremental
        // solver should have ended with.
        for (const Spec& s : live) ASSERT_TRUE(fresh.addConstraint(build(s, freshVars)));
        fresh.updateVariables();
        for (int i = 0; i < n; ++i) EXPECT_NEAR(vars[i].value(), freshVars[i].value(), 1e-6) << "v" << i;
    }
}

}  // namespace

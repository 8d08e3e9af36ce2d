// The layout solver on a generated screen of about 500 constraints: rows of
// two labels and a button under each other, with intrinsic sizes held by
// hugging (250) and compression resistance (750) and everything else
// required. Goals: a solve from scratch in at most 2 ms, a change of one
// constant in at most 50 µs, on one core.
//
// VANTUO_LAYOUT_SYSTEM=<file> writes the generated system as text before the
// benchmarks run, so bench/layout_vs_kiwi.py can give the same system to
// another solver.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "ui/layout/Solver.h"

namespace {

using namespace ui::layout;
using R = Relation;

struct Screen {
    std::vector<Variable> vars;
    std::vector<Constraint> constraints;
    Variable inset, gap;            // the top inset; one gap in the middle row
    Constraint insetRule, gapRule;  // inset == 20, gap == 8
    size_t insetIndex = 0, gapIndex = 0;

    Variable var(const std::string& name) {
        vars.emplace_back(name);
        return vars.back();
    }
    size_t add(const Expression& lhs, R rel, const Expression& rhs, double priority = Priority::Required) {
        constraints.emplace_back(lhs, rel, rhs, priority);
        return constraints.size() - 1;
    }
};

Screen makeScreen(size_t target = 500) {
    Screen s;
    Variable rootX = s.var("root.x"), rootW = s.var("root.width");
    s.add(rootX, R::Equal, 0);
    s.add(rootW, R::Equal, 375);
    s.inset = s.var("inset");
    s.insetIndex = s.add(s.inset, R::Equal, 20);
    Variable previousBottomA, previousBottomC;
    size_t rows = 0;
    std::vector<Variable> gaps;
    while (s.constraints.size() < target) {
        std::string p = "row" + std::to_string(rows) + ".";
        Variable ax = s.var(p + "a.x"), ay = s.var(p + "a.y"), aw = s.var(p + "a.w"), ah = s.var(p + "a.h");
        Variable bx = s.var(p + "b.x"), by = s.var(p + "b.y"), bw = s.var(p + "b.w"), bh = s.var(p + "b.h");
        Variable cx = s.var(p + "c.x"), cy = s.var(p + "c.y"), cw = s.var(p + "c.w"), ch = s.var(p + "c.h");
        Variable g = s.var(p + "gap");
        gaps.push_back(g);
        s.add(g, R::Equal, 8);
        s.add(ax, R::Equal, rootX + 16);
        s.add(bx, R::Equal, ax + aw + g);
        s.add(cx, R::GreaterThanOrEqual, bx + bw + 8);
        s.add(cx + cw, R::Equal, rootX + rootW - 16);
        double textA = 60 + double(rows * 37 % 90), textB = 80 + double(rows * 53 % 120);
        for (auto [w, text] : {std::pair{aw, textA}, std::pair{bw, textB}}) {
            s.add(w, R::LessThanOrEqual, text, Priority::Low);
            s.add(w, R::GreaterThanOrEqual, text, Priority::High);
        }
        for (const Variable& h : {ah, bh}) {
            s.add(h, R::LessThanOrEqual, 20, Priority::Low);
            s.add(h, R::GreaterThanOrEqual, 20, Priority::High);
        }
        s.add(cw, R::Equal, 44);
        s.add(ch, R::Equal, 44);
        s.add(by + bh * 0.5, R::Equal, ay + ah * 0.5);
        s.add(cy + ch * 0.5, R::Equal, ay + ah * 0.5);
        if (rows == 0) {
            s.add(ay, R::Equal, s.inset);
        } else {
            s.add(ay, R::GreaterThanOrEqual, previousBottomA + 8);
            s.add(ay, R::GreaterThanOrEqual, previousBottomC + 8);
            s.add(ay, R::Equal, 0, Priority::Low + 1);
        }
        previousBottomA = s.var(p + "a.bottom");
        previousBottomC = s.var(p + "c.bottom");
        s.add(previousBottomA, R::Equal, ay + ah);
        s.add(previousBottomC, R::Equal, cy + ch);
        ++rows;
    }
    // The middle row's gap rule is the constant the benchmark changes.
    s.gap = gaps[gaps.size() / 2];
    for (size_t i = 0; i < s.constraints.size(); ++i) {
        const Expression& e = s.constraints[i].expression();
        if (e.terms.size() == 1 && e.terms[0].variable == s.gap) s.gapIndex = i;
    }
    s.insetRule = s.constraints[s.insetIndex];
    s.gapRule = s.constraints[s.gapIndex];
    return s;
}

void writeSystem(const Screen& s, const char* path) {
    std::ofstream out(path);
    for (size_t i = 0; i < s.vars.size(); ++i) {
        out << "var " << i << " " << s.vars[i].name() << "\n";
    }
    auto idOf = [&](const Variable& v) {
        for (size_t i = 0; i < s.vars.size(); ++i)
            if (s.vars[i] == v) return i;
        return size_t(-1);
    };
    out.precision(17);
    for (const Constraint& c : s.constraints) {
        const Expression& e = c.expression();
        const char* op = c.relation() == R::Equal ? "==" : c.relation() == R::LessThanOrEqual ? "<=" : ">=";
        out << "con " << op << " " << (c.isRequired() ? 0.0 : Solver::weightFor(c.priority())) << " " << e.constant;
        for (const Term& t : e.terms) out << " " << idOf(t.variable) << " " << t.coefficient;
        out << "\n";
    }
    // Our solution, so the other solver's can be checked against it.
    Solver solver;
    for (const Constraint& c : s.constraints) solver.addConstraint(c);
    solver.updateVariables();
    for (size_t i = 0; i < s.vars.size(); ++i) out << "val " << i << " " << s.vars[i].value() << "\n";
    out << "inset " << s.insetIndex << " " << idOf(s.inset) << "\n";
    out << "gap " << s.gapIndex << " " << idOf(s.gap) << "\n";
}

Screen& screen() {
    static Screen s = makeScreen();
    return s;
}

void fill(Solver& solver, const Screen& s, const Constraint* skip = nullptr) {
    for (const Constraint& c : s.constraints)
        if (!skip || c != *skip) solver.addConstraint(c);
}

void BM_SolveFromScratch(benchmark::State& state) {
    Screen& s = screen();
    for (auto _ : state) {
        Solver solver;
        fill(solver, s);
        solver.updateVariables();
        benchmark::DoNotOptimize(s.vars.back().value());
    }
    state.counters["constraints"] = double(s.constraints.size());
}
BENCHMARK(BM_SolveFromScratch)->Unit(benchmark::kMicrosecond);

// Changes the constant of one required constraint in place and reads the
// solution back, as a layout pass after `constraint.constant = …` does.
void changeConstant(benchmark::State& state, const Constraint& rule) {
    Solver solver;
    fill(solver, screen());
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        solver.setConstant(rule, flip ? -40.0 : -12.0);
        solver.updateVariables();
    }
    solver.setConstant(rule, rule == screen().insetRule ? -20.0 : -8.0);
}
void BM_ChangeConstantMiddleGap(benchmark::State& state) { changeConstant(state, screen().gapRule); }
void BM_ChangeConstantTopInset(benchmark::State& state) { changeConstant(state, screen().insetRule); }
BENCHMARK(BM_ChangeConstantMiddleGap);
BENCHMARK(BM_ChangeConstantTopInset);

// The same change as another solver without in-place constants makes it:
// remove the constraint and add one with the new constant.
void BM_RemoveAddTopInset(benchmark::State& state) {
    Screen& s = screen();
    Solver solver;
    fill(solver, s, &s.insetRule);
    Constraint a(s.inset, R::Equal, 40), b(s.inset, R::Equal, 12);
    solver.addConstraint(a);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        solver.removeConstraint(flip ? a : b);
        solver.addConstraint(flip ? b : a);
        solver.updateVariables();
    }
}
BENCHMARK(BM_RemoveAddTopInset);

// An edit variable (priority 999) in place of a rule, moved by suggestions:
// the one operation both this solver and a solver without in-place
// constants make, so bench/layout_vs_kiwi.py compares like with like here.
void suggestValue(benchmark::State& state, const Variable& var, const Constraint& rule) {
    Solver solver;
    fill(solver, screen(), &rule);
    solver.addEditVariable(var, 999);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        solver.suggestValue(var, flip ? 40.0 : 12.0);
        solver.updateVariables();
    }
}
void BM_SuggestValueMiddleGap(benchmark::State& state) { suggestValue(state, screen().gap, screen().gapRule); }
void BM_SuggestValueTopInset(benchmark::State& state) { suggestValue(state, screen().inset, screen().insetRule); }
BENCHMARK(BM_SuggestValueMiddleGap);
BENCHMARK(BM_SuggestValueTopInset);

}  // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("VANTUO_LAYOUT_SYSTEM")) writeSystem(screen(), path);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * Keeps linear layout constraints in an incremental simplex tableau and solves them for the values
 * of their variables. Variables and constraints hold their data through a shared pointer, so their
 * copies see the same state. The solver numbers every variable, slack, error and dummy as a
 * symbol, keeps one row per basic symbol in rows_ (the basic symbol equals the row's constant plus
 * its cells), records in columns_ which rows hold each symbol, and keeps the weighted errors of
 * non-required constraints in objective_. Adding a constraint rewrites its row in non-basic
 * symbols, makes one of its symbols basic (falling back to an artificial objective when none fits)
 * and runs the primal simplex. Changing a constant shifts row constants and repairs them with the
 * dual simplex, and updateVariables copies the solution into the variables.
 */
#include "ui/layout/Solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "foundation/Log.h"

namespace ui::layout {

namespace {

// Coefficients smaller than this count as zero: addTerm drops such cells, and the simplex steps
// treat them as absent.
constexpr double kEpsilon = 1.0e-8;

bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

// Prints with the stream's default precision of six significant digits, so 1.2345678 shows as
// 1.23457.
std::string formatNumber(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace

// ---------------------------------------------------------------------------
// Variables, expressions, constraints

struct Variable::Data {
    // Every copy of a Variable shares this data, so a value the solver writes is seen through all
    // of them.
    std::string name;
    double value = 0;
    const Solver* owner = nullptr;  // the solver that keeps its symbol in `slot`
    // The symbol and reference count used by `owner`; any other solver keeps its own in its
    // foreignVars_ map.
    VarSlot slot;
};

Variable::Variable() : data_(std::make_shared<Data>()) {}
Variable::Variable(std::string name) : data_(std::make_shared<Data>()) { data_->name = std::move(name); }
const std::string& Variable::name() const { return data_->name; }
void Variable::setName(std::string name) { data_->name = std::move(name); }
double Variable::value() const { return data_->value; }
void Variable::setValue(double value) { data_->value = value; }

// Uses the values last stored in the variables, by setValue or by a solver.
double Expression::value() const {
    double v = constant;
    for (const Term& t : terms) v += t.coefficient * t.variable.value();
    return v;
}

// Example: terms x·1 and y·-2 with constant 5 give "x - 2*y + 5"; a negative first term prints as
// "-2*y", and a coefficient of 1 is left out.
std::string Expression::description() const {
    std::string out;
    for (const Term& t : terms) {
        double c = t.coefficient;
        if (!out.empty()) {
            out += c < 0 ? " - " : " + ";
            c = std::fabs(c);
        } else if (c < 0) {
            out += "-";
            c = -c;
        }
        if (c != 1) out += formatNumber(c) + "*";
        out += t.variable.name().empty() ? std::string("?") : t.variable.name();
    }
    // A bare constant prints alone, so an expression with no terms gives its constant, 0 included.
    if (constant != 0 || out.empty()) {
        if (out.empty()) return formatNumber(constant);
        out += constant < 0 ? " - " : " + ";
        out += formatNumber(std::fabs(constant));
    }
    return out;
}

// These operators build new expressions and append terms without merging them, so x + x keeps two
// terms of x; addTerm adds them together when the solver builds the row.
Expression operator*(const Variable& v, double c) { return Expression(v, c); }
Expression operator*(double c, const Variable& v) { return Expression(v, c); }
Expression operator*(Expression e, double c) {
    for (Term& t : e.terms) t.coefficient *= c;
    e.constant *= c;
    return e;
}
Expression operator+(Expression a, const Expression& b) {
    a.terms.insert(a.terms.end(), b.terms.begin(), b.terms.end());
    a.constant += b.constant;
    return a;
}
Expression operator-(Expression a, const Expression& b) { return std::move(a) + b * -1.0; }
Expression operator-(Expression e) { return std::move(e) * -1.0; }

struct Constraint::Data {
    Expression expression;
    Relation relation = Relation::Equal;
    double priority = Priority::Required;
    std::string description;
};

// Stores lhs - rhs, so a constraint always reads "expression relation 0"; x + 10 <= y keeps x - y
// + 10 <= 0. Priorities above Required are clamped to it.
Constraint::Constraint(const Expression& lhs, Relation relation, const Expression& rhs, double priority,
                       std::string description)
    : data_(std::make_shared<Data>()) {
    data_->expression = lhs - rhs;
    data_->relation = relation;
    data_->priority = std::clamp(priority, 0.0, Priority::Required);
    data_->description = std::move(description);
}

const Expression& Constraint::expression() const { return data_->expression; }
Relation Constraint::relation() const { return data_->relation; }
double Constraint::priority() const { return data_->priority; }
void Constraint::setDescription(std::string description) { data_->description = std::move(description); }

// Example: x - y + 10 with LessThanOrEqual at priority 500 reads "x - y + 10 <= 0 @500".
std::string Constraint::description() const {
    if (!data_) return "(null constraint)";
    if (!data_->description.empty()) return data_->description;
    std::string op = data_->relation == Relation::Equal             ? " == 0"
                     : data_->relation == Relation::LessThanOrEqual ? " <= 0"
                                                                    : " >= 0";
    std::string out = data_->expression.description() + op;
    if (data_->priority < Priority::Required) out += " @" + formatNumber(data_->priority);
    return out;
}

// ---------------------------------------------------------------------------
// Symbols and rows

Solver::Solver() {
    appendSymbol(Kind::Invalid);  // symbol 0 means "none"
}

// Grows every per-symbol array by one, so a symbol number indexes all of them; a basicSlot_ of 0
// means not basic, and an objectivePos_ of -1 means not in the objective.
uint32_t Solver::appendSymbol(Kind kind) {
    kinds_.push_back(kind);
    columns_.emplace_back();
    basicSlot_.push_back(0);
    objectivePos_.push_back(-1);
    varOf_.emplace_back();
    markerOwner_.push_back(nullptr);
    externalIndex_.push_back(0);
    return static_cast<uint32_t>(kinds_.size() - 1);
}

// Detaching the variables this solver owns leaves them free to join another solver later.
Solver::~Solver() { reset(); }

// Example: priority 750 gives 10^5 = 100000 and priority 600 gives 10^4. Required constraints
// never reach this, because add gives them weight 0.
double Solver::weightFor(double priority) {
    // One priority level is worth 10^(1/150) ≈ 1.5 % more than the level below
    // it; 250 levels (low → medium → high) a factor of about 46. The largest
    // weight (priority 999) stays near 5·10^6, so sums of weights keep their
    // sign well above the solver's epsilon.
    return std::pow(10.0, std::clamp(priority, 0.0, 999.0) / 150.0);
}

// Freed numbers are reused first, so the per-symbol arrays grow only to the most symbols alive at
// once.
uint32_t Solver::newSymbol(Kind kind) {
    uint32_t sym;
    if (!freeSymbols_.empty()) {
        sym = freeSymbols_.back();
        freeSymbols_.pop_back();
        kinds_[sym] = kind;
    } else {
        sym = appendSymbol(kind);
    }
    return sym;
}

// Symbol 0 is never freed. Callers purge the symbol from the rows first, because columns_,
// basicSlot_ and objectivePos_ are left as they are here.
void Solver::freeSymbol(uint32_t sym) {
    if (sym == 0) return;
    kinds_[sym] = Kind::Invalid;
    markerOwner_[sym] = nullptr;
    varOf_[sym] = Variable();
    freeSymbols_.push_back(sym);
}

// kObjective and kArtificial are sentinel slot numbers for the two objective rows, which live
// outside rows_.
Solver::Row& Solver::rowAt(uint32_t slot) {
    if (slot == kObjective) return objective_;
    if (slot == kArtificial) return artificial_;
    return rows_[slot];
}

// Reuses a freed slot when there is one; a new slot's slotBasic_ entry is 0, meaning no basic
// symbol.
uint32_t Solver::allocSlot() {
    if (!freeSlots_.empty()) {
        uint32_t slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    rows_.emplace_back();
    slotBasic_.push_back(0);
    return static_cast<uint32_t>(rows_.size() - 1);
}

// Removes one entry by moving the last entry into its place, since the order of a column carries
// no meaning.
void Solver::leaveColumn(uint32_t sym, uint32_t slot) {
    auto& col = columns_[sym];
    auto it = std::find(col.begin(), col.end(), slot);
    if (it != col.end()) {
        *it = col.back();
        col.pop_back();
    }
}

// Each symbol in the row forgets it. The basic symbol's mapping is cleared only if it still points
// here; basicSlot_ stores slot + 1, which keeps 0 free for "not basic".
void Solver::freeSlot(uint32_t slot) {
    Row& row = rows_[slot];
    for (const Cell& cell : row.cells) leaveColumn(cell.sym, slot);
    row.cells.clear();
    row.constant = 0;
    if (slotBasic_[slot] != 0 && basicSlot_[slotBasic_[slot]] == slot + 1) basicSlot_[slotBasic_[slot]] = 0;
    slotBasic_[slot] = 0;
    freeSlots_.push_back(slot);
}

// The objective finds a cell in constant time through objectivePos_; other rows are scanned, which
// stays cheap while rows are short.
double Solver::coefIn(uint32_t slot, uint32_t sym) {
    if (slot == kObjective) {
        int32_t pos = objectivePos_[sym];
        return pos < 0 ? 0.0 : objective_.cells[pos].coef;
    }
    for (const Cell& cell : rowAt(slot).cells)
        if (cell.sym == sym) return cell.coef;
    return 0.0;
}

// Removes a cell by swapping the last cell into its place, so cell order changes and objectivePos_
// follows the moved cell. touchColumn is false when the caller has already taken the symbol's
// column out of columns_, as substitute and purgeSymbol do.
void Solver::eraseCellAt(uint32_t slot, size_t index, bool touchColumn) {
    Row& row = rowAt(slot);
    uint32_t sym = row.cells[index].sym;
    if (index + 1 != row.cells.size()) {
        row.cells[index] = row.cells.back();
        if (slot == kObjective) objectivePos_[row.cells[index].sym] = static_cast<int32_t>(index);
    }
    row.cells.pop_back();
    if (slot == kObjective) {
        objectivePos_[sym] = -1;
    } else if (slot != kArtificial && touchColumn) {
        leaveColumn(sym, slot);
    }
}

// Adds coef·sym, merging with an existing cell. A sum that comes near zero deletes the cell, so no
// row keeps a zero coefficient. The artificial row makes no column entries.
void Solver::addTerm(uint32_t slot, uint32_t sym, double coef) {
    Row& row = rowAt(slot);
    int64_t index = -1;
    if (slot == kObjective) {
        index = objectivePos_[sym];
    } else {
        for (size_t i = 0; i < row.cells.size(); ++i)
            if (row.cells[i].sym == sym) {
                index = static_cast<int64_t>(i);
                break;
            }
    }
    if (index >= 0) {
        double& c = row.cells[index].coef;
        c += coef;
        if (nearZero(c)) eraseCellAt(slot, static_cast<size_t>(index), true);
        return;
    }
    if (nearZero(coef)) return;
    // Rows and columns stay short; one allocation of a few cells saves the
    // growth steps from one.
    if (row.cells.capacity() == 0) row.cells.reserve(8);
    row.cells.push_back(Cell{sym, coef});
    if (slot == kObjective) {
        objectivePos_[sym] = static_cast<int32_t>(row.cells.size() - 1);
    } else if (slot != kArtificial) {
        auto& column = columns_[sym];
        if (column.capacity() == 0) column.reserve(4);
        column.push_back(slot);
    }
}

// Adds factor times `src` to the row. The objective always takes the cell-by-cell path, because
// the table path below does not update objectivePos_. Example: 5 cells against 10 gives 50 ≤ 64
// and the simple path; 10 cells against 10 gives 100 and the table.
void Solver::addRow(uint32_t slot, const Row& src, double factor) {
    Row& row = rowAt(slot);
    row.constant += factor * src.constant;
    if (slot == kObjective || row.cells.size() * src.cells.size() <= 64) {
        for (const Cell& cell : src.cells) addTerm(slot, cell.sym, factor * cell.coef);
        return;
    }
    // Long rows: find cells through a symbol-indexed scratch table instead of
    // a scan per term, then drop the cells that cancelled out.
    if (scratchPos_.size() < kinds_.size()) scratchPos_.resize(kinds_.size(), -1);
    // The table maps each symbol to its cell index in this row; -1 means absent.
    for (size_t i = 0; i < row.cells.size(); ++i) scratchPos_[row.cells[i].sym] = static_cast<int32_t>(i);
    bool cancelled = false;
    for (const Cell& cell : src.cells) {
        int32_t pos = scratchPos_[cell.sym];
        double coef = factor * cell.coef;
        if (pos >= 0) {
            double& c = row.cells[pos].coef;
            c += coef;
            cancelled = cancelled || nearZero(c);
        } else if (!nearZero(coef)) {
            scratchPos_[cell.sym] = static_cast<int32_t>(row.cells.size());
            row.cells.push_back(Cell{cell.sym, coef});
            if (slot != kArtificial) columns_[cell.sym].push_back(slot);
        }
    }
    // Every symbol touched is now a cell of the row, so clearing the row's symbols resets the
    // whole table to -1 for the next call.
    for (const Cell& cell : row.cells) scratchPos_[cell.sym] = -1;
    if (!cancelled) return;
    // Walking from the end means the cell swapped into position i has already been checked.
    for (size_t i = row.cells.size(); i-- > 0;)
        if (nearZero(row.cells[i].coef)) eraseCellAt(slot, i, true);
}

// Turns a row read as 0 = constant + cells into a row for `sym`. With 0 = 4 + 2x - y, solving for
// y (a = -1) gives y = 4 + 2x, and solving for x (a = 2) gives x = -2 + 0.5y. `sym` leaves the
// row's cells.
void Solver::solveFor(uint32_t slot, uint32_t sym) {
    Row& row = rowAt(slot);
    double a = 0;
    for (size_t i = 0; i < row.cells.size(); ++i)
        if (row.cells[i].sym == sym) {
            a = row.cells[i].coef;
            eraseCellAt(slot, i, true);
            break;
        }
    double factor = -1.0 / a;
    row.constant *= factor;
    for (Cell& cell : row.cells) cell.coef *= factor;
}

// Replaces `sym` in one row with a times the expression `src` gives it. If the row's basic symbol
// is restricted and its constant is now negative, the sign is broken and the row is queued on
// infeasible_ for dualOptimize.
void Solver::substituteInto(uint32_t slot, uint32_t sym, const Row& src) {
    Row& row = rowAt(slot);
    double a = 0;
    bool found = false;
    if (slot == kObjective) {
        int32_t pos = objectivePos_[sym];
        if (pos >= 0) {
            a = row.cells[pos].coef;
            eraseCellAt(slot, static_cast<size_t>(pos), false);
            found = true;
        }
    } else {
        for (size_t i = 0; i < row.cells.size(); ++i)
            if (row.cells[i].sym == sym) {
                a = row.cells[i].coef;
                eraseCellAt(slot, i, false);
                found = true;
                break;
            }
    }
    if (!found) return;
    addRow(slot, src, a);
    if (slot != kObjective && slot != kArtificial) {
        uint32_t basic = slotBasic_[slot];
        if (basic != 0 && isRestricted(basic) && row.constant < 0) infeasible_.push_back(slot);
    }
}

void Solver::substitute(uint32_t sym, uint32_t srcSlot) {
    const Row& src = rows_[srcSlot];
    // The column is moved out before the loop, because addRow adds entries to other symbols'
    // columns while it runs. `sym` cannot come back into any row, since it is basic in src and so
    // absent from src's cells.
    std::vector<uint32_t> column = std::move(columns_[sym]);
    columns_[sym].clear();
    for (uint32_t slot : column) substituteInto(slot, sym, src);
    // Give the column's storage back so the next use does not allocate.
    column.clear();
    if (columns_[sym].empty()) columns_[sym].swap(column);
    // The objective, and the artificial row during phase one, are in no column, so they are
    // substituted here separately.
    substituteInto(kObjective, sym, src);
    if (artificialActive_) substituteInto(kArtificial, sym, src);
}

void Solver::setBasic(uint32_t slot, uint32_t sym) {
    slotBasic_[slot] = sym;
    basicSlot_[sym] = slot + 1;
}

// Swaps the leaving basic symbol for a non-basic one. The row becomes 0 = constant + cells -
// leaving and is solved for `entering`, and then every other row and objective is rewritten
// without `entering`. This keeps the rule that a basic symbol appears in no other row.
void Solver::pivot(uint32_t entering, uint32_t slot) {
    uint32_t leaving = slotBasic_[slot];
    basicSlot_[leaving] = 0;
    addTerm(slot, leaving, -1.0);
    solveFor(slot, entering);
    setBasic(slot, entering);
    substitute(entering, slot);
}

// Deletes every cell of `sym` outside the artificial row, as if the symbol were fixed at zero; a
// row in which it is basic is left to the caller.
void Solver::purgeSymbol(uint32_t sym) {
    if (sym == 0) return;
    std::vector<uint32_t> column = std::move(columns_[sym]);
    columns_[sym].clear();
    for (uint32_t slot : column) {
        Row& row = rows_[slot];
        for (size_t i = 0; i < row.cells.size(); ++i)
            if (row.cells[i].sym == sym) {
                eraseCellAt(slot, i, false);
                break;
            }
    }
    if (objectivePos_[sym] >= 0) eraseCellAt(kObjective, static_cast<size_t>(objectivePos_[sym]), false);
}

// ---------------------------------------------------------------------------
// Variables

VarSlot* Solver::slotFor(const Variable& v, bool create) const {
    // A variable's first solver keeps its slot inside the variable's own data, and any later
    // solver keeps one in foreignVars_, keyed by the data pointer. With `create` false this only
    // looks up.
    Variable::Data* data = v.data_.get();
    if (data->owner == this) return &data->slot;
    if (data->owner == nullptr && create) {
        data->owner = this;
        data->slot = VarSlot{};
        return &data->slot;
    }
    auto it = foreignVars_.find(data);
    if (it != foreignVars_.end()) return &it->second;
    if (!create) return nullptr;
    return &foreignVars_[data];
}

// Counts references across the constraints that name a variable. The first reference gives it an
// External symbol and a place in externals_, whose index externalIndex_ keeps so removal takes
// constant time.
uint32_t Solver::acquire(const Variable& v) {
    VarSlot* slot = slotFor(v, true);
    if (slot->refs == 0) {
        slot->sym = newSymbol(Kind::External);
        varOf_[slot->sym] = v;
        externalIndex_[slot->sym] = static_cast<uint32_t>(externals_.size());
        externals_.push_back(slot->sym);
    }
    ++slot->refs;
    return slot->sym;
}

void Solver::release(const Variable& v) {
    VarSlot* slot = slotFor(v, false);
    // Variables this solver does not hold, or holds no longer, are ignored.
    if (!slot || slot->refs == 0) return;
    if (--slot->refs > 0) return;
    uint32_t sym = slot->sym;
    // Write the last value back: a view keeps its frame after its last
    // constraint goes away.
    v.data_->value = basicSlot_[sym] ? rows_[basicSlot_[sym] - 1].constant : 0.0;
    // A basic external's row only defines that variable, because basic symbols appear in no other
    // row, so dropping the row loses nothing else.
    if (basicSlot_[sym]) freeSlot(basicSlot_[sym] - 1);
    purgeSymbol(sym);
    // Swap-remove: with externals_ = [a, b, c] and a leaving, c moves to index 0 and its
    // externalIndex_ becomes 0.
    uint32_t index = externalIndex_[sym];
    externals_[index] = externals_.back();
    externalIndex_[externals_[index]] = index;
    externals_.pop_back();
    Variable::Data* data = v.data_.get();
    if (data->owner == this) {
        data->owner = nullptr;
        data->slot = VarSlot{};
    } else {
        foreignVars_.erase(data);
    }
    freeSymbol(sym);
}

// Non-basic symbols sit at zero in a simplex solution, so a variable without a row reads 0.
void Solver::updateVariables() {
    for (uint32_t sym : externals_) {
        uint32_t slot = basicSlot_[sym];
        double value = slot ? rows_[slot - 1].constant : 0.0;
        if (value == 0) value = 0;  // no -0
        varOf_[sym].data_->value = value;
    }
}

double Solver::valueOf(const Variable& v) const {
    VarSlot* slot = slotFor(v, false);
    // A variable that no constraint names keeps the value stored in it.
    if (!slot || slot->refs == 0) return v.value();
    uint32_t basic = basicSlot_[slot->sym];
    return basic ? rows_[basic - 1].constant : 0.0;
}

bool Solver::isAmbiguous(const Variable& v) const {
    VarSlot* slot = slotFor(v, false);
    // A variable the solver does not hold, or one that is not basic, counts as free.
    if (!slot || slot->refs == 0) return true;
    uint32_t basic = basicSlot_[slot->sym];
    if (!basic) return true;
    // Free when a symbol of its row can move at no cost: an unrestricted one,
    // or a slack that no other row holds at zero.
    for (const Cell& cell : rows_[basic - 1].cells) {
        if (kinds_[cell.sym] == Kind::Dummy) continue;
        int32_t pos = objectivePos_[cell.sym];
        double weight = pos < 0 ? 0.0 : objective_.cells[pos].coef;
        if (!nearZero(weight)) continue;
        if (kinds_[cell.sym] == Kind::External) return true;
        // Measures how far the slack can rise before a restricted row that holds it with a
        // negative coefficient reaches zero. With no such row the step stays at the maximum, and
        // the slack is free.
        double step = std::numeric_limits<double>::max();
        for (uint32_t slot : columns_[cell.sym]) {
            if (!isRestricted(slotBasic_[slot])) continue;
            double a = 0;
            for (const Cell& c : rows_[slot].cells)
                if (c.sym == cell.sym) a = c.coef;
            if (a < 0) step = std::min(step, -rows_[slot].constant / a);
        }
        if (step > kEpsilon) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Adding and removing constraints

uint32_t Solver::chooseSubject(const Row& row, const Tag& tag) const {
    // External symbols are unrestricted and can take whatever value the row gives. Otherwise a
    // slack or error of this constraint with a negative coefficient is chosen, because buildRow
    // keeps the constant non-negative and the symbol then starts non-negative. 0 means no subject
    // was found, and enterRow falls back.
    for (const Cell& cell : row.cells)
        if (kinds_[cell.sym] == Kind::External) return cell.sym;
    for (uint32_t sym : {tag.marker, tag.other}) {
        if (sym == 0) continue;
        if (kinds_[sym] != Kind::Slack && kinds_[sym] != Kind::Error) continue;
        for (const Cell& cell : row.cells)
            if (cell.sym == sym && cell.coef < 0) return sym;
    }
    return 0;
}

// The objective is kept in non-basic symbols only, so a basic symbol enters it through its row.
void Solver::addToObjective(uint32_t sym, double weight) {
    if (basicSlot_[sym])
        addRow(kObjective, rows_[basicSlot_[sym] - 1], weight);
    else
        addTerm(kObjective, sym, weight);
}

Solver::Result Solver::addConstraint(const Constraint& c) { return add(c, true); }

Solver::Result Solver::add(const Constraint& c, bool report) {
    // Counts every call, failed ones too.
    ++changes_;
    Result result = check(c, report);
    if (result.status != Status::Ok) return result;

    Tag tag;
    tag.constraint = c;
    // Required constraints get weight 0, so their symbols never enter the objective.
    tag.weight = c.isRequired() ? 0.0 : weightFor(c.priority());
    // buildRow acquires the expression's variables, so any path that does not keep the constraint
    // has to release them again.
    uint32_t slot = buildRow(c, tag);
    std::vector<uint32_t> markers;
    if (!enterRow(slot, tag, markers)) {
        // The row is out of the tableau again: take back its markers and the
        // variables it acquired.
        purgeSymbol(tag.marker);
        purgeSymbol(tag.other);
        Result r = unsatisfiable(c, markers, report);
        freeSymbol(tag.marker);
        freeSymbol(tag.other);
        for (const Term& t : c.expression().terms)
            if (!nearZero(t.coefficient)) release(t.variable);
        return r;
    }

    // markerOwner_ points into the map's nodes, which stay put while other entries come and go;
    // unsatisfiable reads them to name conflicting constraints.
    auto [it, inserted] = constraints_.emplace(c.identity(), std::move(tag));
    (void)inserted;
    const Tag& stored = it->second;
    markerOwner_[stored.marker] = &stored;
    if (stored.other) markerOwner_[stored.other] = &stored;
    // An inequality's marker is a slack, so only its error `other` is weighted; a non-required
    // equality weights both of its error symbols, one for each direction.
    if (stored.weight > 0) {
        if (kinds_[stored.marker] == Kind::Error) addToObjective(stored.marker, stored.weight);
        if (stored.other) addToObjective(stored.other, stored.weight);
    }
    optimize(kObjective);
    return result;
}

// Duplicates are refused without a log, and non-finite numbers are logged when `report` is set. A
// constraint that passes gets the Result as first built.
Solver::Result Solver::check(const Constraint& c, bool report) const {
    Result result;
    if (!c) {
        result.status = Status::Invalid;
        result.message = "A null constraint cannot be added.";
        return result;
    }
    if (constraints_.count(c.identity())) {
        result.status = Status::Duplicate;
        result.message = "The constraint " + c.description() + " is already in the solver.";
        return result;
    }
    const Expression& expr = c.expression();
    bool finite = std::isfinite(expr.constant);
    for (const Term& t : expr.terms) finite = finite && std::isfinite(t.coefficient);
    if (!finite) {
        result.status = Status::Invalid;
        result.message = "The constraint " + c.description() + " has a coefficient or constant that is not a number.";
        if (report) ns::Log::warning("layout", result.message);
    }
    return result;
}

// Example for required x + 10 <= y: the expression x - y + 10 is negated to -x + y - 10, and the
// slack gives -x + y - 10 - s. The negative constant flips it to x - y + 10 + s, and chooseSubject
// picks x, which gives x = -10 + y - s with s ≥ 0.
uint32_t Solver::buildRow(const Constraint& c, Tag& tag) {
    // The expression with every basic variable replaced by its row.
    const Expression& expr = c.expression();
    const bool required = c.isRequired();
    uint32_t slot = allocSlot();
    rows_[slot].constant = expr.constant;
    for (const Term& t : expr.terms) {
        if (nearZero(t.coefficient)) continue;
        uint32_t sym = acquire(t.variable);
        if (basicSlot_[sym])
            addRow(slot, rows_[basicSlot_[sym] - 1], t.coefficient);
        else
            addTerm(slot, sym, t.coefficient);
    }
    auto scaleRow = [&](double factor) {
        rows_[slot].constant *= factor;
        for (Cell& cell : rows_[slot].cells) cell.coef *= factor;
    };
    if (c.relation() == Relation::LessThanOrEqual) {
        scaleRow(-1.0);
        tag.sign = -1.0;
    }
    if (c.relation() != Relation::Equal) {
        tag.marker = newSymbol(Kind::Slack);
        addTerm(slot, tag.marker, -1.0);
        if (!required) {
            tag.other = newSymbol(Kind::Error);
            addTerm(slot, tag.other, 1.0);
        }
    } else if (required) {
        tag.marker = newSymbol(Kind::Dummy);
        addTerm(slot, tag.marker, -1.0);
    } else {
        tag.marker = newSymbol(Kind::Error);
        tag.other = newSymbol(Kind::Error);
        addTerm(slot, tag.marker, -1.0);
        addTerm(slot, tag.other, 1.0);
    }
    // Keeps the constant non-negative, so a subject chosen with a negative coefficient starts
    // feasible.
    if (rows_[slot].constant < 0) scaleRow(-1.0);
    return slot;
}

// Fails when a row of dummies alone keeps a non-zero constant: the required equalities it combines
// cannot all hold. With a zero constant the constraint is implied, and its own dummy becomes basic
// so the row still has a symbol to define.
bool Solver::enterRow(uint32_t slot, const Tag& tag, std::vector<uint32_t>& markers) {
    uint32_t subject = chooseSubject(rows_[slot], tag);
    if (subject == 0) {
        bool allDummies = true;
        for (const Cell& cell : rows_[slot].cells) allDummies = allDummies && kinds_[cell.sym] == Kind::Dummy;
        if (allDummies) {
            if (!nearZero(rows_[slot].constant)) {
                for (const Cell& cell : rows_[slot].cells)
                    if (cell.sym != tag.marker) markers.push_back(cell.sym);
                freeSlot(slot);  // the row never entered the tableau
                return false;
            }
            subject = tag.marker;
        }
    }
    if (subject == 0) return enterWithArtificialVariable(slot, markers);
    solveFor(slot, subject);
    setBasic(slot, subject);
    substitute(subject, slot);
    return true;
}

// Phase one: a temporary slack `art` is made basic in the row and the row's value is minimised,
// and reaching zero means the constraint can hold. If `art` is still basic afterwards, its row is
// dropped when phase one failed or the row is empty; otherwise a slack or error of the row takes
// its place. Purging `art` then fixes it at zero everywhere.
bool Solver::enterWithArtificialVariable(uint32_t slot, std::vector<uint32_t>& markers) {
    uint32_t art = newSymbol(Kind::Slack);
    setBasic(slot, art);
    bool ok = addWithArtificialVariable(rows_[slot], markers);
    // Take the artificial variable out of the tableau again.
    if (basicSlot_[art]) {
        uint32_t artSlot = basicSlot_[art] - 1;
        if (!ok || rows_[artSlot].cells.empty()) {
            freeSlot(artSlot);
        } else {
            uint32_t entering = 0;
            for (const Cell& cell : rows_[artSlot].cells)
                if (kinds_[cell.sym] == Kind::Slack || kinds_[cell.sym] == Kind::Error) {
                    entering = cell.sym;
                    break;
                }
            if (entering == 0) {
                freeSlot(artSlot);
                ok = false;
            } else {
                pivot(entering, artSlot);
            }
        }
    }
    purgeSymbol(art);
    freeSymbol(art);
    return ok;
}

// The artificial objective starts as a copy of the row. If its minimum stays above zero, the
// symbols left in it are handed back as the markers in conflict.
bool Solver::addWithArtificialVariable(const Row& row, std::vector<uint32_t>& conflictMarkers) {
    artificial_ = row;
    artificialActive_ = true;
    optimize(kArtificial);
    bool ok = nearZero(artificial_.constant);
    if (!ok)
        for (const Cell& cell : artificial_.cells) conflictMarkers.push_back(cell.sym);
    artificialActive_ = false;
    artificial_ = Row{};
    return ok;
}

// Only required owners count as conflicts. A message reads like "Unable to satisfy the required
// constraint A; it contradicts B and C. It is left out."
Solver::Result Solver::unsatisfiable(const Constraint& c, const std::vector<uint32_t>& markers, bool report) {
    Result result;
    result.status = Status::Unsatisfiable;
    result.conflicts.push_back(c);
    for (uint32_t sym : markers) {
        const Tag* owner = sym < markerOwner_.size() ? markerOwner_[sym] : nullptr;
        if (!owner || !owner->constraint.isRequired()) continue;
        if (std::find(result.conflicts.begin(), result.conflicts.end(), owner->constraint) == result.conflicts.end())
            result.conflicts.push_back(owner->constraint);
    }
    result.message = "Unable to satisfy the required constraint " + c.description();
    if (result.conflicts.size() > 1) {
        result.message += "; it contradicts ";
        for (size_t i = 1; i < result.conflicts.size(); ++i) {
            if (i > 1) result.message += " and ";
            result.message += result.conflicts[i].description();
        }
    }
    result.message += ". It is left out.";
    if (report) {
        if (conflictHandler_)
            conflictHandler_(result);
        else
            ns::Log::warning("layout", result.message);
    }
    return result;
}

// A null or unknown constraint returns false but still counts as a change.
bool Solver::removeConstraint(const Constraint& c) {
    ++changes_;
    if (!c) return false;
    auto it = constraints_.find(c.identity());
    if (it == constraints_.end()) return false;
    remove(it);
    optimize(kObjective);
    return true;
}

void Solver::remove(std::unordered_map<const void*, Tag>::iterator it) {
    // The Tag is moved out before its entry is erased, because the steps below need it.
    Tag tag = std::move(it->second);
    constraints_.erase(it);
    if (tag.weight > 0) {
        if (kinds_[tag.marker] == Kind::Error) addToObjective(tag.marker, -tag.weight);
        if (tag.other) addToObjective(tag.other, -tag.weight);
    }
    uint32_t marker = tag.marker;
    // A basic marker's row only defines the marker, so dropping the row removes the constraint
    // from the tableau.
    if (basicSlot_[marker]) {
        freeSlot(basicSlot_[marker] - 1);
    } else {
        // The row to pivot the marker into: the tightest restricted row that
        // holds it with a negative coefficient, else with a positive one, else
        // any row of a variable.
        uint32_t first = UINT32_MAX, second = UINT32_MAX, third = UINT32_MAX;
        double firstRatio = std::numeric_limits<double>::max();
        double secondRatio = std::numeric_limits<double>::max();
        for (uint32_t slot : columns_[marker]) {
            uint32_t basic = slotBasic_[slot];
            if (kinds_[basic] == Kind::External) {
                third = slot;
                continue;
            }
            double a = coefIn(slot, marker);
            double constant = rows_[slot].constant;
            if (a < 0) {
                double ratio = -constant / a;
                if (ratio < firstRatio) {
                    firstRatio = ratio;
                    first = slot;
                }
            } else {
                double ratio = constant / a;
                if (ratio < secondRatio) {
                    secondRatio = ratio;
                    second = slot;
                }
            }
        }
        // Taking the smallest ratio among restricted rows where the coefficient is negative keeps
        // every restricted symbol non-negative after the pivot. A marker that no row holds leaves
        // nothing to drop.
        uint32_t slot = first != UINT32_MAX ? first : second != UINT32_MAX ? second : third;
        if (slot != UINT32_MAX) {
            pivot(marker, slot);
            freeSlot(basicSlot_[marker] - 1);
        }
    }
    // Freeing the markers also nulls their markerOwner_ entries, which pointed at the map node
    // just erased.
    purgeSymbol(tag.marker);
    purgeSymbol(tag.other);
    freeSymbol(tag.marker);
    freeSymbol(tag.other);
    const Expression& expr = tag.constraint.expression();
    for (const Term& t : expr.terms)
        if (!nearZero(t.coefficient)) release(t.variable);
}

bool Solver::hasConstraint(const Constraint& c) const { return c && constraints_.count(c.identity()) > 0; }

// ---------------------------------------------------------------------------
// Changing constants and priorities

void Solver::applyConstantDelta(const Tag& tag, double delta) {
    // Every row of the tableau is a combination of the constraints' rows; the
    // marker's coefficient in a row says how much of this constraint's row it
    // holds, and so how far its constant moves.
    uint32_t marker = tag.marker;
    // Queues for dualOptimize any row whose restricted basic symbol went negative.
    auto check = [&](uint32_t slot) {
        uint32_t basic = slotBasic_[slot];
        if (isRestricted(basic) && rows_[slot].constant < 0) infeasible_.push_back(slot);
    };
    if (basicSlot_[marker]) {
        uint32_t slot = basicSlot_[marker] - 1;
        rows_[slot].constant += delta;
        check(slot);
        return;
    }
    for (uint32_t slot : columns_[marker]) {
        rows_[slot].constant -= coefIn(slot, marker) * delta;
        check(slot);
    }
    objective_.constant -= coefIn(kObjective, marker) * delta;
}

// A constraint the solver does not hold only takes the new constant; success returns the default
// Result.
Solver::Result Solver::setConstant(const Constraint& c, double constant) {
    ++changes_;
    Result result;
    if (!c) return result;
    if (!std::isfinite(constant)) {
        result.status = Status::Invalid;
        result.message = "The constraint " + c.description() + " cannot take a constant that is not a number.";
        ns::Log::warning("layout", result.message);
        return result;
    }
    double old = c.data_->expression.constant;
    if (old == constant) return result;
    auto it = constraints_.find(c.identity());
    c.data_->expression.constant = constant;
    if (it == constraints_.end()) return result;
    const Tag& tag = it->second;
    uint32_t marker = tag.marker;
    bool anywhere = basicSlot_[marker] || !columns_[marker].empty() || objectivePos_[marker] >= 0;
    if (!anywhere) {
        // A required constraint that was implied by others has no row of its
        // own; with a new constant it may no longer be, so it goes in afresh.
        Constraint keep = tag.constraint;
        remove(it);
        Result added = add(keep, false);
        if (!added) {
            keep.data_->expression.constant = old;
            add(keep, false);
            if (conflictHandler_)
                conflictHandler_(added);
            else
                ns::Log::warning("layout", added.message);
            return added;
        }
        return result;
    }
    // tag.sign undoes the negation buildRow applied to a <= constraint, so the delta matches the
    // stored row.
    double delta = tag.sign * (constant - old);
    applyConstantDelta(tag, delta);
    uint32_t failedSlot = UINT32_MAX;
    // The dual simplex repairs the rows applyConstantDelta queued and keeps the objective optimal.
    if (dualOptimize(&failedSlot)) return result;

    // No solution keeps the required constraints with the new constant: go
    // back to the old one and say which constraints stand in the way.
    std::vector<uint32_t> markers;
    // The failed row's symbols name the constraints in the way. The row is queued again so the
    // dual pass after the rollback sees it.
    if (failedSlot != UINT32_MAX)
        for (const Cell& cell : rows_[failedSlot].cells) markers.push_back(cell.sym);
    if (failedSlot != UINT32_MAX) infeasible_.push_back(failedSlot);
    c.data_->expression.constant = old;
    applyConstantDelta(tag, -delta);
    dualOptimize(nullptr);
    return unsatisfiable(c, markers, true);
}

// NaN priorities are ignored. Crossing the Required boundary rebuilds the constraint, because
// required rows carry no error symbols; otherwise only the objective weights change. Example: 750
// to 600 moves the weight from 100000 to 10000, a delta of -90000.
Solver::Result Solver::setPriority(const Constraint& c, double priority) {
    ++changes_;
    Result result;
    if (!c || std::isnan(priority)) return result;
    priority = std::clamp(priority, 0.0, Priority::Required);
    auto it = constraints_.find(c.identity());
    if (it == constraints_.end()) {
        c.data_->priority = priority;
        return result;
    }
    bool wasRequired = c.isRequired();
    if (wasRequired != (priority >= Priority::Required)) {
        Constraint keep = it->second.constraint;
        remove(it);
        keep.data_->priority = priority;
        return add(keep, true);
    }
    Tag& tag = it->second;
    c.data_->priority = priority;
    if (wasRequired) return result;
    double weight = weightFor(priority);
    double delta = weight - tag.weight;
    tag.weight = weight;
    if (kinds_[tag.marker] == Kind::Error) addToObjective(tag.marker, delta);
    if (tag.other) addToObjective(tag.other, delta);
    optimize(kObjective);
    return result;
}

// ---------------------------------------------------------------------------
// Edit variables

bool Solver::addEditVariable(const Variable& v, double priority) {
    // Required edits are refused, since a suggestion must be able to give way. The edit starts at
    // the variable's current value, so adding it moves nothing.
    if (priority >= Priority::Required) return false;
    if (edits_.count(v.data_.get())) return false;
    double current = valueOf(v);
    Constraint c(v, Relation::Equal, current, priority);
    if (!add(c, false)) return false;
    edits_.emplace(v.data_.get(), Edit{c, current});
    return true;
}

bool Solver::removeEditVariable(const Variable& v) {
    auto it = edits_.find(v.data_.get());
    if (it == edits_.end()) return false;
    Constraint c = it->second.constraint;
    edits_.erase(it);
    removeConstraint(c);
    return true;
}

bool Solver::hasEditVariable(const Variable& v) const { return edits_.count(v.data_.get()) > 0; }

// The edit constraint holds v - value == 0, so the new constant is -value; suggesting 40 sets it
// to -40. Returns false when the value is not finite or the required constraints cannot reach it.
bool Solver::suggestValue(const Variable& v, double value) {
    auto it = edits_.find(v.data_.get());
    if (it == edits_.end() || !std::isfinite(value)) return false;
    it->second.value = value;
    return static_cast<bool>(setConstant(it->second.constraint, -value));
}

// ---------------------------------------------------------------------------
// Simplex

bool Solver::optimize(uint32_t objectiveSlot) {
    // For kArtificial this is artificial_, which pivot rewrites through substitute while
    // artificialActive_ is set.
    const Row& objective = rowAt(objectiveSlot);
    size_t guard = 0;
    // Example: 10 rows and 30 symbols allow 1000 + 50·40 = 3000 pivots.
    const size_t limit = 1000 + 50 * (rows_.size() + kinds_.size());
    while (true) {
        // Entering: the lowest-numbered symbol whose increase lowers the
        // objective (Bland's rule, so degenerate systems cannot cycle).
        uint32_t entering = 0;
        for (const Cell& cell : objective.cells) {
            if (cell.coef < -kEpsilon && kinds_[cell.sym] != Kind::Dummy && kinds_[cell.sym] != Kind::External &&
                (entering == 0 || cell.sym < entering))
                entering = cell.sym;
        }
        if (entering == 0) return true;
        // The ratio test runs over restricted rows where the entering symbol has a negative
        // coefficient, so no restricted basic symbol goes below zero. Ties go to the lowest basic
        // symbol, and rows of external variables never limit the step.
        uint32_t leaving = UINT32_MAX;
        uint32_t leavingBasic = UINT32_MAX;
        double best = std::numeric_limits<double>::max();
        for (uint32_t slot : columns_[entering]) {
            uint32_t basic = slotBasic_[slot];
            if (kinds_[basic] == Kind::External) continue;
            double a = coefIn(slot, entering);
            if (a >= 0) continue;
            double ratio = -rows_[slot].constant / a;
            if (ratio < best - kEpsilon || (std::fabs(ratio - best) <= kEpsilon && basic < leavingBasic)) {
                best = ratio;
                leaving = slot;
                leavingBasic = basic;
            }
        }
        if (leaving == UINT32_MAX) {
            ns::Log::error("layout", "The layout objective is unbounded; the solution is left as it is.");
            return false;
        }
        pivot(entering, leaving);
        if (++guard > limit) {
            ns::Log::error("layout",
                           "The layout solver stopped after too many steps; the solution may not be optimal.");
            return false;
        }
    }
}

// Pivots on each queued row whose restricted basic symbol is negative. The entering symbol has a
// positive coefficient in that row and the smallest ratio of objective coefficient to row
// coefficient, which keeps the objective optimal. Stale entries (no basic symbol left, or a
// constant no longer negative) are skipped.
bool Solver::dualOptimize(uint32_t* failedSlot) {
    size_t guard = 0;
    const size_t limit = 1000 + 50 * (rows_.size() + kinds_.size());
    while (!infeasible_.empty()) {
        uint32_t slot = infeasible_.back();
        infeasible_.pop_back();
        uint32_t basic = slotBasic_[slot];
        if (basic == 0 || !isRestricted(basic)) continue;
        const Row& row = rows_[slot];
        if (row.constant >= 0) continue;
        uint32_t entering = 0;
        double best = std::numeric_limits<double>::max();
        for (const Cell& cell : row.cells) {
            if (cell.coef <= 0 || kinds_[cell.sym] == Kind::Dummy || kinds_[cell.sym] == Kind::External) continue;
            int32_t pos = objectivePos_[cell.sym];
            double ratio = (pos < 0 ? 0.0 : objective_.cells[pos].coef) / cell.coef;
            if (ratio < best - kEpsilon || (std::fabs(ratio - best) <= kEpsilon && cell.sym < entering)) {
                best = ratio;
                entering = cell.sym;
            }
        }
        if (entering == 0) {
            if (row.constant > -kEpsilon) continue;  // rounding, not a conflict
            if (failedSlot) *failedSlot = slot;
            return false;
        }
        pivot(entering, slot);
        if (++guard > limit) {
            ns::Log::error("layout",
                           "The layout solver stopped after too many steps; the solution may not be optimal.");
            infeasible_.clear();
            return false;
        }
    }
    return true;
}

// Detaches the variables this solver owns inline and cuts every per-symbol array back to symbol 0,
// so numbering starts again from 1. Foreign variables lose their entries with foreignVars_.
void Solver::reset() {
    ++changes_;
    for (uint32_t sym : externals_) {
        Variable::Data* data = varOf_[sym].data_.get();
        if (data && data->owner == this) {
            data->owner = nullptr;
            data->slot = VarSlot{};
        }
    }
    kinds_.resize(1);
    freeSymbols_.clear();
    columns_.resize(1);
    columns_[0].clear();
    basicSlot_.resize(1);
    rows_.clear();
    slotBasic_.clear();
    freeSlots_.clear();
    objective_ = Row{};
    objectivePos_.resize(1);
    artificial_ = Row{};
    artificialActive_ = false;
    infeasible_.clear();
    varOf_.resize(1);
    markerOwner_.resize(1);
    externals_.clear();
    externalIndex_.resize(1);
    constraints_.clear();
    edits_.clear();
    foreignVars_.clear();
}

// Debug text with one line for the objective and one per occupied row, such as "x = -10 + 1*y -
// 1*s5". Slacks, errors and dummies print as s, e and d plus their number, and externals by name
// or as v plus their number.
std::string Solver::dump() const {
    auto name = [&](uint32_t sym) {
        switch (kinds_[sym]) {
            case Kind::External:
                return varOf_[sym].name().empty() ? "v" + std::to_string(sym) : varOf_[sym].name();
            case Kind::Slack:
                return "s" + std::to_string(sym);
            case Kind::Error:
                return "e" + std::to_string(sym);
            case Kind::Dummy:
                return "d" + std::to_string(sym);
            default:
                return "?" + std::to_string(sym);
        }
    };
    std::ostringstream out;
    auto row = [&](const std::string& head, const Row& r) {
        out << head << " = " << r.constant;
        for (const Cell& cell : r.cells)
            out << (cell.coef < 0 ? " - " : " + ") << std::fabs(cell.coef) << "*" << name(cell.sym);
        out << "\n";
    };
    row("objective", objective_);
    // Slots with no basic symbol are free and are skipped.
    for (size_t slot = 0; slot < rows_.size(); ++slot)
        if (slotBasic_[slot]) row(name(slotBasic_[slot]), rows_[slot]);
    return out.str();
}

}  // namespace ui::layout

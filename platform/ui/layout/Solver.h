#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// An incremental Cassowary solver: linear equalities and inequalities over
// real variables, each with a priority. Priority 1000 is required; lower
// priorities are wishes the solver breaks as little as it can, a higher one
// far more reluctantly than a lower one. Constraints are added and removed
// one at a time without rebuilding, edit variables take suggested values
// (re-solved by dual simplex), and a constraint's constant or priority may be
// changed in place.
namespace ui::layout {

namespace Priority {
inline constexpr double Required = 1000;
inline constexpr double High = 750;
inline constexpr double Medium = 500;
inline constexpr double Low = 250;
inline constexpr double FittingSize = 50;
}  // namespace Priority

class Solver;

struct VarSlot {
    uint32_t sym = 0;
    uint32_t refs = 0;
};

// A real unknown with a name (for descriptions) and the value the solver last
// wrote into it. Copies share one variable; equality is identity.
class Variable {
public:
    Variable();
    explicit Variable(std::string name);

    const std::string& name() const;
    void setName(std::string name);
    double value() const;
    void setValue(double value);

    bool operator==(const Variable& other) const { return data_ == other.data_; }
    bool operator!=(const Variable& other) const { return data_ != other.data_; }

    struct Data;

private:
    friend class Solver;
    std::shared_ptr<Data> data_;
};

struct Term {
    Variable variable;
    double coefficient = 1;
};

// constant + Σ coefficient · variable.
class Expression {
public:
    Expression() = default;
    Expression(double constant) : constant(constant) {}                         // NOLINT: implicit on purpose
    Expression(const Variable& v, double coefficient = 1, double constant = 0)  // NOLINT
        : terms{Term{v, coefficient}}, constant(constant) {}

    double value() const;  // from the variables' current values
    std::string description() const;

    std::vector<Term> terms;
    double constant = 0;
};

Expression operator*(const Variable& v, double c);
Expression operator*(double c, const Variable& v);
Expression operator*(Expression e, double c);
Expression operator+(Expression a, const Expression& b);
Expression operator-(Expression a, const Expression& b);
Expression operator-(Expression e);

enum class Relation { LessThanOrEqual, Equal, GreaterThanOrEqual };

// lhs relation rhs, kept as (lhs - rhs) relation 0. Copies share one
// constraint; a solver knows a constraint by that identity.
class Constraint {
public:
    Constraint() = default;
    Constraint(const Expression& lhs, Relation relation, const Expression& rhs, double priority = Priority::Required,
               std::string description = {});

    explicit operator bool() const { return data_ != nullptr; }
    bool operator==(const Constraint& other) const { return data_ == other.data_; }
    bool operator!=(const Constraint& other) const { return data_ != other.data_; }

    // (lhs - rhs); its constant is what Solver::setConstant changes.
    const Expression& expression() const;
    Relation relation() const;
    double priority() const;
    bool isRequired() const { return priority() >= Priority::Required; }
    // The caller's description (for example "label.width == 120") if one was
    // given, else the expression written out.
    std::string description() const;
    void setDescription(std::string description);

    struct Data;
    const Data* identity() const { return data_.get(); }

private:
    friend class Solver;
    std::shared_ptr<Data> data_;
};

struct ConstraintHash {
    size_t operator()(const Constraint& c) const { return std::hash<const void*>()(c.identity()); }
};

class Solver {
public:
    enum class Status { Ok, Unsatisfiable, Duplicate, Unknown, Invalid };
    struct Result {
        Status status = Status::Ok;
        // For Unsatisfiable: the constraint left out, then the required
        // constraints already in the solver that it contradicts.
        std::vector<Constraint> conflicts;
        std::string message;
        explicit operator bool() const { return status == Status::Ok; }
    };

    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // A required constraint that contradicts the required ones already added
    // is left out: the result says which ones, and the conflict handler gets it
    // (by default one warning in the log, category "layout").
    Result addConstraint(const Constraint& c);
    bool removeConstraint(const Constraint& c);
    bool hasConstraint(const Constraint& c) const;
    size_t constraintCount() const { return constraints_.size(); }

    // Changes the constant of (lhs - rhs) of a constraint in place: the
    // tableau's constants shift and a dual simplex pass restores the optimum.
    // A required constraint that no longer fits keeps its old constant and the
    // conflict is reported. Works on constraints not in the solver too.
    Result setConstant(const Constraint& c, double constant);
    // Changes a constraint's priority. Between two non-required priorities
    // only the objective changes; to or from required, the constraint is
    // removed and added again.
    Result setPriority(const Constraint& c, double priority);

    // Edit variables: addEditVariable holds the variable at its current value
    // with the given (non-required) priority; suggestValue moves that wish.
    bool addEditVariable(const Variable& v, double priority = Priority::High);
    bool removeEditVariable(const Variable& v);
    bool hasEditVariable(const Variable& v) const;
    bool suggestValue(const Variable& v, double value);

    // A stay keeps a variable where it is now unless stronger wishes move it.
    bool addStay(const Variable& v, double priority = Priority::Low) { return addEditVariable(v, priority); }
    bool removeStay(const Variable& v) { return removeEditVariable(v); }

    // Counts the calls that may have moved the solution (constraints added
    // or removed, constants, priorities, edits, resets): a caller that saw
    // the same count before has nothing new to read.
    uint64_t changes() const { return changes_; }

    // Writes the current solution into the variables.
    void updateVariables();
    // The current solution for one variable without touching the others.
    double valueOf(const Variable& v) const;
    // True when the variable can take other values at the same cost: nothing
    // pins it, or only constraints that leave it free to slide.
    bool isAmbiguous(const Variable& v) const;

    void reset();

    using ConflictHandler = std::function<void(const Result&)>;
    void setConflictHandler(ConflictHandler handler) { conflictHandler_ = std::move(handler); }

    // Weight in the objective of an error of one point at a priority.
    static double weightFor(double priority);

    std::string dump() const;

private:
    struct Cell {
        uint32_t sym;
        double coef;
    };
    struct Row {
        std::vector<Cell> cells;
        double constant = 0;
    };
    enum class Kind : uint8_t { Invalid, External, Slack, Error, Dummy };
    struct Tag {
        Constraint constraint;
        uint32_t marker = 0;
        uint32_t other = 0;
        double weight = 0;  // 0 for required
        double sign = 1;    // row constant = sign · constraint constant
    };
    struct Edit {
        Constraint constraint;
        double value = 0;
    };

    static constexpr uint32_t kObjective = 0xffffffffu;
    static constexpr uint32_t kArtificial = 0xfffffffeu;

    // Symbols and rows.
    uint32_t newSymbol(Kind kind);
    uint32_t appendSymbol(Kind kind);
    void freeSymbol(uint32_t sym);
    bool isRestricted(uint32_t sym) const { return kinds_[sym] != Kind::External; }
    Row& rowAt(uint32_t slot);
    uint32_t allocSlot();
    void freeSlot(uint32_t slot);
    void leaveColumn(uint32_t sym, uint32_t slot);
    double coefIn(uint32_t slot, uint32_t sym);
    void addTerm(uint32_t slot, uint32_t sym, double coef);
    void addRow(uint32_t slot, const Row& src, double factor);
    void eraseCellAt(uint32_t slot, size_t index, bool touchColumn);
    void solveFor(uint32_t slot, uint32_t sym);
    void substituteInto(uint32_t slot, uint32_t sym, const Row& src);
    void substitute(uint32_t sym, uint32_t srcSlot);
    void pivot(uint32_t entering, uint32_t slot);
    void setBasic(uint32_t slot, uint32_t sym);
    void purgeSymbol(uint32_t sym);

    // Variables.
    uint32_t acquire(const Variable& v);
    void release(const Variable& v);
    VarSlot* slotFor(const Variable& v, bool create) const;

    // The algorithm.
    Result add(const Constraint& c, bool report);
    // Why a constraint can not be added (Ok when it can).
    Result check(const Constraint& c, bool report) const;
    // A new row for the constraint, its markers recorded in the tag.
    uint32_t buildRow(const Constraint& c, Tag& tag);
    // Makes the row basic; false, with the conflicting markers, when the
    // constraint can not be satisfied.
    bool enterRow(uint32_t slot, const Tag& tag, std::vector<uint32_t>& markers);
    bool enterWithArtificialVariable(uint32_t slot, std::vector<uint32_t>& markers);
    void remove(std::unordered_map<const void*, Tag>::iterator it);
    uint32_t chooseSubject(const Row& row, const Tag& tag) const;
    bool addWithArtificialVariable(const Row& row, std::vector<uint32_t>& conflictMarkers);
    bool optimize(uint32_t objective);
    bool dualOptimize(uint32_t* failedSlot);
    void applyConstantDelta(const Tag& tag, double delta);
    void addToObjective(uint32_t sym, double weight);
    Result unsatisfiable(const Constraint& c, const std::vector<uint32_t>& markers, bool report);

    std::vector<Kind> kinds_;
    std::vector<uint32_t> freeSymbols_;
    std::vector<std::vector<uint32_t>> columns_;  // symbol → slots of rows holding it
    std::vector<uint32_t> basicSlot_;             // symbol → slot + 1 of its row, or 0
    std::vector<Row> rows_;
    std::vector<uint32_t> slotBasic_;  // slot → basic symbol (0 when free)
    std::vector<uint32_t> freeSlots_;
    Row objective_;
    std::vector<int32_t> objectivePos_;  // symbol → index in objective_.cells, or -1
    Row artificial_;
    bool artificialActive_ = false;
    std::vector<uint32_t> infeasible_;
    std::vector<int32_t> scratchPos_;      // symbol → cell index while adding long rows
    std::vector<Variable> varOf_;          // symbol → its variable (external symbols)
    std::vector<const Tag*> markerOwner_;  // marker symbol → tag
    std::vector<uint32_t> externals_;
    std::vector<uint32_t> externalIndex_;  // symbol → index in externals_
    std::unordered_map<const void*, Tag> constraints_;
    std::unordered_map<const void*, Edit> edits_;
    mutable std::unordered_map<const void*, VarSlot> foreignVars_;
    ConflictHandler conflictHandler_;
    uint64_t changes_ = 0;
};

}  // namespace ui::layout

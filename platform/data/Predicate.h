#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace cd {

class ManagedObject;

// A fetch condition, built with the typed builder below and never parsed
// from text:
//
//   using cd::key;
//   auto p = key("station.id") == 5 && key("original") == false;
//   auto q = key("subdomain").beginsWith("Bundesliga_") || key("lastPlayed").isNil();
//
// A key is an attribute name or a path through to-one relationships
// ("station.id"); the last step may also be a to-one relationship compared
// with an object (a ManagedObject or an ObjectID value) or with nil.
// Constants always travel as bound parameters, so a "%" or "_" in a value is
// just a character. Comparisons follow SQLite's rules, in memory as in SQL:
// nil equals only nil; nil is below every number, numbers below texts;
// texts compare byte by byte; a constant the attribute cannot hold (a text
// for an integer attribute) equals nothing. "x != c" is true for a nil x.
// IN never matches nil.
class Predicate {
public:
    enum class Op {
        True, False,
        Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
        In, BeginsWith,
        And, Or, Not,
    };
    struct Node {
        Op op = Op::True;
        std::string keyPath;
        ns::Value constant;            // comparisons; In: an array
        std::vector<Predicate> children;  // And, Or, Not
    };

    Predicate();  // TRUEPREDICATE
    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate compare(std::string keyPath, Op op, ns::Value constant);
    static Predicate andPredicate(std::vector<Predicate> children);
    static Predicate orPredicate(std::vector<Predicate> children);
    static Predicate notPredicate(Predicate child);

    const Node& node() const { return *node_; }

    // Evaluates against an object as its context sees it (unsaved changes
    // included). A key path that names nothing evaluates as nil.
    bool evaluate(const ManagedObject& object) const;

    // Readable form for logs ("station.id == 5 AND original == NO").
    std::string description() const;

    friend Predicate operator&&(const Predicate& a, const Predicate& b);
    friend Predicate operator||(const Predicate& a, const Predicate& b);
    friend Predicate operator!(const Predicate& a);

private:
    explicit Predicate(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
    std::shared_ptr<const Node> node_;
};

class Key {
public:
    explicit Key(std::string path) : path_(std::move(path)) {}
    Predicate operator==(ns::Value v) const { return Predicate::compare(path_, Predicate::Op::Equal, std::move(v)); }
    Predicate operator!=(ns::Value v) const { return Predicate::compare(path_, Predicate::Op::NotEqual, std::move(v)); }
    Predicate operator<(ns::Value v) const { return Predicate::compare(path_, Predicate::Op::Less, std::move(v)); }
    Predicate operator<=(ns::Value v) const { return Predicate::compare(path_, Predicate::Op::LessEqual, std::move(v)); }
    Predicate operator>(ns::Value v) const { return Predicate::compare(path_, Predicate::Op::Greater, std::move(v)); }
    Predicate operator>=(ns::Value v) const { return Predicate::compare(path_, Predicate::Op::GreaterEqual, std::move(v)); }
    Predicate in(ns::Array values) const { return Predicate::compare(path_, Predicate::Op::In, ns::Value(std::move(values))); }
    Predicate notIn(ns::Array values) const { return !in(std::move(values)); }
    Predicate beginsWith(std::string prefix) const {
        return Predicate::compare(path_, Predicate::Op::BeginsWith, ns::Value(std::move(prefix)));
    }
    Predicate isNil() const { return *this == ns::Value(); }
    Predicate isNotNil() const { return *this != ns::Value(); }

private:
    std::string path_;
};

inline Key key(std::string path) { return Key(std::move(path)); }

}  // namespace cd

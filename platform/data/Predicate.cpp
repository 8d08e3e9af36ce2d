/*
 * Builds predicate trees out of shared, immutable nodes and renders them as text for logs. Every
 * factory makes a fresh Node and wraps it, so copying a Predicate shares its node rather than
 * copying the tree. The && and || operators flatten one level of like operators into a single
 * node. Evaluation is handed on to detail::evaluatePredicate.
 */
#include "data/Predicate.h"

#include "data/ManagedObject.h"
#include "data/Query.h"

namespace cd {

namespace {

std::shared_ptr<const Predicate::Node> makeNode(Predicate::Op op) {
    auto n = std::make_shared<Predicate::Node>();
    n->op = op;
    return n;
}

std::string constantText(const ns::Value& v) {
    if (v.isNull()) return "nil";
    if (v.isBool()) return v.asBool() ? "YES" : "NO";
    if (const auto* s = v.getString()) {
        std::string out = "\"";
        for (char c : *s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    if (const auto* a = v.getArray()) {
        std::string out = "{";
        for (std::size_t i = 0; i < a->size(); ++i) {
            if (i) out += ", ";
            out += constantText((*a)[i]);
        }
        return out + "}";
    }
    // An object id and a managed object both print as the id's URI, since fromValue accepts
    // either.
    if (auto id = ObjectID::fromValue(v)) return id->uriRepresentation();
    return v.description();
}

}  // namespace

// The default predicate is true, so an unset condition matches every object.
Predicate::Predicate() : node_(makeNode(Op::True)) {}

Predicate Predicate::truePredicate() { return Predicate(); }
Predicate Predicate::falsePredicate() { return Predicate(makeNode(Op::False)); }

Predicate Predicate::compare(std::string keyPath, Op op, ns::Value constant) {
    auto n = std::make_shared<Node>();
    n->op = op;
    n->keyPath = std::move(keyPath);
    n->constant = std::move(constant);
    return Predicate(std::move(n));
}

Predicate Predicate::andPredicate(std::vector<Predicate> children) {
    auto n = std::make_shared<Node>();
    n->op = Op::And;
    n->children = std::move(children);
    return Predicate(std::move(n));
}

Predicate Predicate::orPredicate(std::vector<Predicate> children) {
    auto n = std::make_shared<Node>();
    n->op = Op::Or;
    n->children = std::move(children);
    return Predicate(std::move(n));
}

Predicate Predicate::notPredicate(Predicate child) {
    auto n = std::make_shared<Node>();
    n->op = Op::Not;
    n->children.push_back(std::move(child));
    return Predicate(std::move(n));
}

Predicate operator&&(const Predicate& a, const Predicate& b) {
    std::vector<Predicate> children;
    // Only an operand that is itself an And is spliced in. So (a && b) && c gives one And with
    // three children, while a && (b || c) keeps the Or as a single child.
    for (const auto* p : {&a, &b}) {
        if (p->node().op == Predicate::Op::And)
            children.insert(children.end(), p->node().children.begin(), p->node().children.end());
        else
            children.push_back(*p);
    }
    return Predicate::andPredicate(std::move(children));
}

Predicate operator||(const Predicate& a, const Predicate& b) {
    std::vector<Predicate> children;
    // Same one-level flattening as &&, applied to Or operands.
    for (const auto* p : {&a, &b}) {
        if (p->node().op == Predicate::Op::Or)
            children.insert(children.end(), p->node().children.begin(), p->node().children.end());
        else
            children.push_back(*p);
    }
    return Predicate::orPredicate(std::move(children));
}

Predicate operator!(const Predicate& a) { return Predicate::notPredicate(a); }

bool Predicate::evaluate(const ManagedObject& object) const { return detail::evaluatePredicate(*this, object); }

std::string Predicate::description() const {
    const auto& n = *node_;
    switch (n.op) {
        case Op::True: return "TRUEPREDICATE";
        case Op::False: return "FALSEPREDICATE";
        case Op::And:
        case Op::Or: {
            std::string out;
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                if (i) out += n.op == Op::And ? " AND " : " OR ";
                auto child = n.children[i].description();
                auto op = n.children[i].node().op;
                // A child that is itself an And or Or gets parentheses, as in a == 1 AND (b == 2
                // OR c == 3). Other children print bare; a Not already brings its own parentheses.
                out += (op == Op::And || op == Op::Or) ? "(" + child + ")" : child;
            }
            return out;
        }
        case Op::Not: return "NOT (" + (n.children.empty() ? std::string() : n.children[0].description()) + ")";
        case Op::Equal: return n.keyPath + " == " + constantText(n.constant);
        case Op::NotEqual: return n.keyPath + " != " + constantText(n.constant);
        case Op::Less: return n.keyPath + " < " + constantText(n.constant);
        case Op::LessEqual: return n.keyPath + " <= " + constantText(n.constant);
        case Op::Greater: return n.keyPath + " > " + constantText(n.constant);
        case Op::GreaterEqual: return n.keyPath + " >= " + constantText(n.constant);
        case Op::In: return n.keyPath + " IN " + constantText(n.constant);
        case Op::BeginsWith: return n.keyPath + " BEGINSWITH " + constantText(n.constant);
    }
    return "?";
}

}  // namespace cd

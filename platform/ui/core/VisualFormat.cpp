/*
 * Turns a visual format string such as "H:|-[a(>=50)]-10-[b]|" into layout constraints. Parser
 * walks the string once with a cursor, producing the elements (views and '|' edges) and the
 * connections between neighbours, and keeps only the first error with its position.
 * parseVisualFormat then emits size constraints for each view, spacing constraints for each
 * connection and alignment constraints for the options; on any failure it returns no constraints
 * and a message with a caret under the failing position. constraintsWithVisualFormat logs that
 * message and returns what was built.
 */
#include "ui/core/VisualFormat.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "foundation/Log.h"
#include "ui/core/NSLayoutAnchor.h"
#include "ui/core/UIView.h"

namespace ui {

namespace {

// One relation such as ">=50@750": no relation written means ==, and the default priority 1000 is
// required.
struct Predicate {
    NSLayoutRelation relation = NSLayoutRelation::Equal;
    double constant = 0;
    NSLayoutItem view;  // set: relate to this view's size
    float priority = 1000;
};

// Flush means the neighbours touch (no '-'), Standard is a lone '-', Explicit is '-' spacing '-'.
struct Connection {
    enum Kind { Flush, Standard, Explicit } kind = Flush;
    std::vector<Predicate> predicates;
};

// edge is true for a '|' and then item is empty; size holds the predicates inside the view's
// parentheses.
struct Element {
    bool edge = false;
    NSLayoutItem item;
    std::vector<Predicate> size;
};

class Parser {
public:
    Parser(const std::string& format, const std::map<std::string, double>& metrics,
           const std::map<std::string, NSLayoutItem>& views)
        : s_(format), metrics_(metrics), views_(views) {}

    // A format with no prefix counts as horizontal. connections[i] always lies between elements[i]
    // and elements[i+1]; a spacing before the first element is rejected, so "-[a]" fails while
    // "|-[a]" does not.
    bool parse(bool& vertical, std::vector<Element>& elements, std::vector<Connection>& connections) {
        if (s_.rfind("H:", 0) == 0) {
            pos_ = 2;
        } else if (s_.rfind("V:", 0) == 0) {
            vertical = true;
            pos_ = 2;
        }
        if (peek() == '|') {
            ++pos_;
            elements.push_back(Element{true, {}, {}});
        }
        while (true) {
            const size_t connectionAt = pos_;
            Connection c;
            if (!parseConnection(c)) return false;
            if (peek() == '[') {
                Element e;
                if (!parseView(e)) return false;
                if (!elements.empty()) connections.push_back(c);
                else if (c.kind != Connection::Flush) return fail("a connection needs something before it", connectionAt);
                elements.push_back(e);
                continue;
            }
            if (peek() == '|') {
                // A closing bar needs a view just before it, so "||" fails.
                if (elements.empty() || elements.back().edge) return fail("expected a view before '|'", pos_);
                ++pos_;
                connections.push_back(c);
                elements.push_back(Element{true, {}, {}});
                if (pos_ != s_.size()) return fail("nothing may follow the closing '|'", pos_);
                break;
            }
            // The string may end after a view with no closing bar; "[a]-10-" fails here since its
            // spacing leads nowhere.
            if (pos_ == s_.size()) {
                if (c.kind != Connection::Flush) return fail("expected a view or '|' after the connection", pos_);
                break;
            }
            return fail(std::string("unexpected '") + s_[pos_] + "'", pos_);
        }
        // A format holding only edges, such as "H:|", names no view and fails.
        bool anyView = false;
        for (const Element& e : elements) anyView = anyView || !e.edge;
        if (!anyView) return fail("the format names no view", pos_);
        return true;
    }

    std::string error;
    size_t errorPosition = 0;

private:
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

    // Only the first failure is kept, so the innermost, most specific message and position survive
    // as false returns travel outward.
    bool fail(const std::string& what, size_t at) {
        if (error.empty()) {
            error = what;
            errorPosition = at;
        }
        return false;
    }

    // A name starts with a letter or underscore and goes on with letters, digits and underscores;
    // on no match the cursor stays put.
    bool parseName(std::string& name) {
        const size_t start = pos_;
        if (!(std::isalpha(static_cast<unsigned char>(peek())) || peek() == '_')) return false;
        while (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_') ++pos_;
        name = s_.substr(start, pos_ - start);
        return true;
    }

    // A sign with no digits after it rewinds the cursor, so a lone '-' is left for the caller to
    // read.
    std::optional<double> parseNumber() {
        const size_t start = pos_;
        if (peek() == '-' || peek() == '+') ++pos_;
        bool digits = false;
        while (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '.') {
            digits = true;
            ++pos_;
        }
        if (!digits) {
            pos_ = start;
            return std::nullopt;
        }
        return std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
    }

    // A number or a metric's name.
    bool parseValue(double& value, bool allowView, NSLayoutItem* view) {
        // A number wins over a name, and a metric over a view of the same name; views are allowed
        // only in a view's size parentheses, where `view` is set and `value` is left as it was.
        const size_t at = pos_;
        if (auto n = parseNumber()) {
            value = *n;
            return true;
        }
        std::string name;
        if (!parseName(name)) return fail("expected a number or a name", at);
        if (auto m = metrics_.find(name); m != metrics_.end()) {
            value = m->second;
            return true;
        }
        if (allowView) {
            if (auto v = views_.find(name); v != views_.end()) {
                *view = v->second;
                return true;
            }
            return fail("unknown metric or view name '" + name + "'", at);
        }
        return fail("unknown metric '" + name + "'", at);
    }

    bool parsePredicate(Predicate& p, bool allowView) {
        if (s_.compare(pos_, 2, "==") == 0) {
            pos_ += 2;
        } else if (s_.compare(pos_, 2, "<=") == 0) {
            p.relation = NSLayoutRelation::LessThanOrEqual;
            pos_ += 2;
        } else if (s_.compare(pos_, 2, ">=") == 0) {
            p.relation = NSLayoutRelation::GreaterThanOrEqual;
            pos_ += 2;
        }
        if (!parseValue(p.constant, allowView, &p.view)) return false;
        // The priority after '@' is a number or a metric; "@0" or "@1001" fails at the value's
        // position.
        if (peek() == '@') {
            ++pos_;
            const size_t at = pos_;
            double priority = 0;
            if (!parseValue(priority, false, nullptr)) return false;
            if (priority < 1 || priority > 1000) return fail("a priority lies between 1 and 1000", at);
            p.priority = static_cast<float>(priority);
        }
        return true;
    }

    // Either one bare predicate or a comma list in parentheses, e.g. "(>=50,<=100)".
    bool parsePredicateList(std::vector<Predicate>& out, bool allowView) {
        if (peek() != '(') {
            Predicate p;
            if (!parsePredicate(p, allowView)) return false;
            out.push_back(p);
            return true;
        }
        ++pos_;
        while (true) {
            Predicate p;
            if (!parsePredicate(p, allowView)) return false;
            out.push_back(p);
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ')') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ')'", pos_);
        }
    }

    bool parseConnection(Connection& c) {
        // The '-' is consumed first; if a view or bar follows it is the standard spacing,
        // otherwise explicit spacing that must close with another '-'. Spacing predicates can
        // never name views.
        if (peek() != '-') return true;  // flush
        ++pos_;
        if (peek() == '[' || peek() == '|') {
            c.kind = Connection::Standard;
            return true;
        }
        c.kind = Connection::Explicit;
        if (!parsePredicateList(c.predicates, false)) return false;
        if (peek() != '-') return fail("expected '-' after the spacing", pos_);
        ++pos_;
        return true;
    }

    bool parseView(Element& e) {
        ++pos_;  // '['
        const size_t at = pos_;
        std::string name;
        if (!parseName(name)) return fail("expected a view name", at);
        auto v = views_.find(name);
        // The name must be in `views` and its item must test true.
        if (v == views_.end() || !v->second) return fail("unknown view name '" + name + "'", at);
        e.item = v->second;
        if (peek() == '(' && !parsePredicateList(e.size, true)) return false;
        if (peek() != ']') return fail("expected ']'", pos_);
        ++pos_;
        return true;
    }

    const std::string& s_;
    const std::map<std::string, double>& metrics_;
    const std::map<std::string, NSLayoutItem>& views_;
    size_t pos_ = 0;
};

NSLayoutConstraintPtr make(NSLayoutItem a, NSLayoutAttribute aa, NSLayoutRelation rel, NSLayoutItem b,
                           NSLayoutAttribute ba, double constant, float priority) {
    // The multiplier is always 1; only the constant and priority vary.
    auto c = NSLayoutConstraint::constraintWithItem(a, aa, rel, b, ba, 1, constant);
    c->setPriority(priority);
    return c;
}

}  // namespace

VisualFormatResult parseVisualFormat(const std::string& format, NSLayoutFormatOptions options,
                                     const std::map<std::string, double>& metrics,
                                     const std::map<std::string, NSLayoutItem>& views) {
    VisualFormatResult result;
    Parser parser(format, metrics, views);
    bool vertical = false;
    std::vector<Element> elements;
    std::vector<Connection> connections;
    // Clears any constraints built so far so a failure returns none; the caret line has `at`
    // spaces, so it sits under the failing character of the echoed format.
    auto failed = [&](const std::string& what, size_t at) {
        result.constraints.clear();
        result.errorPosition = at;
        result.error = "Unable to parse the constraint format: " + what + " at position " + std::to_string(at) +
                       "\n" + format + "\n" + std::string(at, ' ') + "^";
        return result;
    };
    if (!parser.parse(vertical, elements, connections)) return failed(parser.error, parser.errorPosition);

    // Horizontal formats use leading and trailing, not left and right.
    const auto start = vertical ? NSLayoutAttribute::Top : NSLayoutAttribute::Leading;
    const auto end = vertical ? NSLayoutAttribute::Bottom : NSLayoutAttribute::Trailing;
    const auto size = vertical ? NSLayoutAttribute::Height : NSLayoutAttribute::Width;

    // The superview the edges stand for: the neighbouring view's.
    auto superviewNextTo = [&](size_t index) -> UIView* {
        // A leading edge (index 0) looks at element 1, any other edge at the element before it; a
        // layout guide's owning view itself stands for the edge, a view's superview otherwise.
        const Element& neighbour = elements[index == 0 ? 1 : index - 1];
        UIView* owner = neighbour.item.owningView();
        if (neighbour.item.guide) return owner;
        return owner ? owner->superview() : nullptr;
    };

    for (const Element& e : elements) {
        if (e.edge) continue;
        for (const Predicate& p : e.size) {
            // "[a(>=50)]" gives a.width >= 50; "[a(==b)]" gives a.width == b.width with constant
            // 0.
            if (p.view)
                result.constraints.push_back(make(e.item, size, p.relation, p.view, size, 0, p.priority));
            else
                result.constraints.push_back(
                    make(e.item, size, p.relation, nullptr, NSLayoutAttribute::NotAnAttribute, p.constant, p.priority));
        }
    }
    for (size_t i = 0; i < connections.size(); ++i) {
        const Element& a = elements[i];
        const Element& b = elements[i + 1];
        const Connection& c = connections[i];
        std::vector<Predicate> predicates = c.predicates;
        if (c.kind != Connection::Explicit) {
            Predicate p;
            // Flush gives 0; a lone '-' gives the superview spacing next to an edge and the system
            // spacing between two views. Explicit spacing keeps its own predicates.
            p.constant = c.kind == Connection::Flush ? 0 : (a.edge || b.edge) ? kLayoutSuperviewSpacing : kLayoutSystemSpacing;
            predicates.push_back(p);
        }
        for (const Predicate& p : predicates) {
            // "|-20-[a]" gives a.leading == super.leading + 20; "[a]-20-|" gives super.trailing ==
            // a.trailing + 20, so >= still means "a gap of at least"; "[a]-(>=8)-[b]" gives
            // b.leading >= a.trailing + 8.
            if (a.edge) {
                UIView* super = superviewNextTo(i);
                if (!super) return failed("the view next to '|' has no superview", 0);
                result.constraints.push_back(make(b.item, start, p.relation, super, start, p.constant, p.priority));
            } else if (b.edge) {
                UIView* super = superviewNextTo(i + 1);
                // Positions 0 and format.size() - 1 put the caret at the leading and the trailing
                // bar.
                if (!super) return failed("the view next to '|' has no superview", format.size() - 1);
                result.constraints.push_back(make(super, end, p.relation, a.item, end, p.constant, p.priority));
            } else {
                result.constraints.push_back(make(b.item, start, p.relation, a.item, end, p.constant, p.priority));
            }
        }
    }

    // Alignment of neighbours across the format's direction.
    struct Option {
        NSLayoutFormatOptions bit;
        NSLayoutAttribute attribute;
        bool forVertical;  // an alignment for a vertical format
    };
    // Alignments across the format's direction only: horizontal attributes for a vertical format
    // and vertical ones for a horizontal format; any other bit set fails.
    const Option all[] = {
        {NSLayoutFormatAlignAllLeft, NSLayoutAttribute::Left, true},
        {NSLayoutFormatAlignAllRight, NSLayoutAttribute::Right, true},
        {NSLayoutFormatAlignAllLeading, NSLayoutAttribute::Leading, true},
        {NSLayoutFormatAlignAllTrailing, NSLayoutAttribute::Trailing, true},
        {NSLayoutFormatAlignAllCenterX, NSLayoutAttribute::CenterX, true},
        {NSLayoutFormatAlignAllTop, NSLayoutAttribute::Top, false},
        {NSLayoutFormatAlignAllBottom, NSLayoutAttribute::Bottom, false},
        {NSLayoutFormatAlignAllCenterY, NSLayoutAttribute::CenterY, false},
        {NSLayoutFormatAlignAllFirstBaseline, NSLayoutAttribute::FirstBaseline, false},
        {NSLayoutFormatAlignAllLastBaseline, NSLayoutAttribute::LastBaseline, false},
    };
    for (const Option& o : all) {
        if (!(options & o.bit)) continue;
        if (o.forVertical != vertical)
            return failed(std::string("the alignment option ") + toString(o.attribute) +
                              " runs along the format's own direction",
                          0);
        // Chains each view to the previous one, skipping edges, at required priority: a, b and c
        // with AlignAllTop give a.top == b.top and b.top == c.top.
        const Element* previous = nullptr;
        for (const Element& e : elements) {
            if (e.edge) continue;
            if (previous)
                result.constraints.push_back(
                    make(previous->item, o.attribute, NSLayoutRelation::Equal, e.item, o.attribute, 0, 1000));
            previous = &e;
        }
    }
    return result;
}

std::vector<NSLayoutConstraintPtr> NSLayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, NSLayoutFormatOptions options, const std::map<std::string, double>& metrics,
    const std::map<std::string, NSLayoutItem>& views) {
    // On failure the constraints are empty, so the caller gets nothing to activate and only the
    // log carries the message.
    VisualFormatResult r = parseVisualFormat(format, options, metrics, views);
    if (!r.ok()) ns::Log::error("layout", r.error);
    return r.constraints;
}

}  // namespace ui

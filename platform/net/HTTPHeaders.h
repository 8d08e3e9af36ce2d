#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// Orders header names ignoring ASCII case, so "content-type", "Content-Type"
// and "CONTENT-TYPE" name one field.
struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// HTTP header fields: names compare ignoring case and keep the spelling they
// were first set with. Values never hold CR, LF or NUL and names are HTTP
// tokens, so nothing set here can split a request into extra header lines.
class HTTPHeaders {
public:
    using Map = std::map<std::string, std::string, CaseInsensitiveLess>;

    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields);

    // Replaces the field. Returns false, and changes nothing, for a name that
    // is not a token or a value with CR, LF or NUL.
    bool set(std::string_view name, std::string_view value);
    // Appends to an existing field with ", " (as repeated fields combine).
    bool add(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return fields_.find(name) != fields_.end(); }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }

    Map::const_iterator begin() const { return fields_.begin(); }
    Map::const_iterator end() const { return fields_.end(); }
    const Map& fields() const { return fields_; }

    bool operator==(const HTTPHeaders& o) const;

    static bool isValidName(std::string_view name);
    static bool isValidValue(std::string_view value);

private:
    Map fields_;
};

}  // namespace net

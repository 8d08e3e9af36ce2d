/*
 * Test model classes for the mapper, plus a helper that turns JSON text into a value. Each class
 * pairs a static JSON key-path table with a static property table. The property table is built
 * once through a Builder from member pointers, and the virtual overrides hand that table, a class
 * name and a copy to the mapper. Artist is flat. Track mixes plain, optional, nested-path,
 * transformed, array and model-array properties. OtherArtist differs from Artist only in class
 * name. Broken's key-path table names a property its empty property table lacks.
 */
#pragma once

// Small model classes that exercise every kind of property the mapper knows.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"

namespace testmodels {

// The numbers match what the "kind" transformer yields: "single" becomes 0 and "album" becomes 1.
enum Kind : unsigned { KindSingle = 0, KindAlbum = 1 };

class Artist : public mapping::ModelObject {
public:
    // A function-local static is built on the first call and returned by reference on every later
    // call.
    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey() {
        static const mapping::KeyPathTable t{{"name", "name"}, {"rank", "rank"}};
        return t;
    }
    static const mapping::PropertyTable& properties() {
        // These two names are exactly the keys of Artist's key-path table.
        static const auto t =
            mapping::PropertyTable::Builder<Artist>().add("name", &Artist::name).add("rank", &Artist::rank).build();
        return t;
    }
    std::string className() const override { return "TestArtist"; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    // Each subclass overrides this so that a copy keeps its dynamic type.
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<Artist>(*this); }

    std::optional<std::string> name;
    unsigned rank = 0;
};

class Track : public mapping::ModelObject {
public:
    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey() {
        // Property names are on the left and JSON key paths on the right. "seconds" is read from
        // "duration", and dotted paths such as "stats.plays" reach into nested objects.
        static const mapping::KeyPathTable t{
            {"title", "title"},         {"kind", "kind"},          {"link", "link"},
            {"explicitLyrics", "flags.explicit"},                  {"plays", "stats.plays"},
            {"rating", "stats.rating"}, {"tags", "tags"},          {"artists", "artists"},
            {"seconds", "duration"},    {"raw", "raw"},            {"live", "live"},
            {"offset", "offset"},
        };
        return t;
    }
    // Keys without a case, such as title, plays, rating, tags, raw, live and offset, get nullptr,
    // so their values are taken as they are.
    static mapping::ValueTransformerPtr JSONTransformerForKey(std::string_view key) {
        if (key == "kind")
            return mapping::valueMappingTransformerWithDictionary(
                {{ns::Value("single"), ns::Value(0)}, {ns::Value("album"), ns::Value(1)}});
        if (key == "link") return mapping::URLValueTransformer();
        if (key == "explicitLyrics") return mapping::booleanValueTransformer();
        // Each element of the JSON array becomes an Artist through Artist's own tables.
        if (key == "artists") return mapping::JSONArrayTransformerWithModelClass<Artist>();
        if (key == "seconds")
            // "m:ss" to seconds; anything else is no value.
            return mapping::ValueTransformer::withForward([](const ns::Value& v) -> ns::Value {
                const std::string* s = v.getString();
                if (!s) return {};
                auto colon = s->find(':');
                if (colon == std::string::npos) return {};
                // For example, "3:05" has its colon at index 1, so the result is 3 * 60 + 5 = 185.
                return ns::Value(std::stoi(s->substr(0, colon)) * 60 + std::stoi(s->substr(colon + 1)));
            });
        return nullptr;
    }
    static const mapping::PropertyTable& properties() {
        // Fourteen properties: the twelve from the key-path table plus released and cover.
        static const auto t = mapping::PropertyTable::Builder<Track>()
                                  .add("title", &Track::title)
                                  .add("kind", &Track::kind)
                                  .add("link", &Track::link)
                                  .add("explicitLyrics", &Track::explicitLyrics)
                                  .add("plays", &Track::plays)
                                  .add("rating", &Track::rating)
                                  .add("tags", &Track::tags)
                                  .add("artists", &Track::artists)
                                  .add("seconds", &Track::seconds)
                                  .add("raw", &Track::raw)
                                  .add("live", &Track::live)
                                  .add("offset", &Track::offset)
                                  .add("released", &Track::released)
                                  .add("cover", &Track::cover)
                                  .build();
        return t;
    }
    std::string className() const override { return "TestTrack"; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<Track>(*this); }

    std::optional<std::string> title;
    Kind kind = KindSingle;
    std::optional<ns::URL> link;
    bool explicitLyrics = false;
    unsigned long plays = 7;  // a non-zero start value shows "absent keeps the initial value"
    double rating = 0;
    std::vector<std::string> tags;
    std::vector<Artist> artists;
    int seconds = 0;
    ns::Value raw;
    bool live = false;
    long offset = 0;
    std::optional<ns::Date> released;  // not in the JSON table
    std::shared_ptr<const Artist> cover;  // not in the JSON table
};

// Same properties as Artist under another class: never equal to an Artist.
class OtherArtist : public Artist {
public:
    // propertyTable is inherited, so the properties are identical and only the class name tells
    // the two apart.
    std::string className() const override { return "TestOtherArtist"; }
    // Without this override, Artist::copy would slice the object into a plain Artist.
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<OtherArtist>(*this); }
};

// A key-path table that names a property the class does not have.
class Broken : public mapping::ModelObject {
public:
    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey() {
        // "missing" has no entry in the property table below.
        static const mapping::KeyPathTable t{{"missing", "x"}};
        return t;
    }
    static const mapping::PropertyTable& properties() {
        // The builder gets no add calls, so the table is empty.
        static const auto t = mapping::PropertyTable::Builder<Broken>().build();
        return t;
    }
    std::string className() const override { return "TestBroken"; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<Broken>(*this); }
};

// Parses test JSON and returns the value, or throws std::runtime_error carrying the parser's
// message, so a typo in a fixture fails loudly.
inline ns::Value json(std::string_view text) {
    std::string error;
    auto v = ns::Value::fromJSON(text, &error);
    if (!v) throw std::runtime_error("bad test JSON: " + error);
    return *v;
}

}  // namespace testmodels

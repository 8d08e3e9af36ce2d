/*
 * Turns an account reply into a VTOUser: the key-path table names the JSON key behind each
 * property, the property table binds those names to fields, and three per-key transformers convert
 * the type, picture and newsletter values. The picture transformer either keeps a web address or
 * builds an image address from a language-keyed base address. That base address comes from a
 * process-wide lookup, installed through setBaseAddressLookup and guarded by one mutex. fullName
 * and valueForKey add derived values on top of the stored fields.
 */
#include "model/VTOUser.h"

#include <cctype>
#include <mutex>

#include "foundation/Bundle.h"
#include "foundation/Format.h"

namespace vantuo {

namespace {

// Runs the registration during static initialization; the bool exists only so the call has
// somewhere to run.
[[maybe_unused]] const bool userRegistered = (mapping::registerArchivable<VTOUser>(), true);

std::mutex lookupMutex;
VTOUser::BaseAddressLookup& baseAddressLookup() {
    static VTOUser::BaseAddressLookup lookup;
    return lookup;
}

// The key is the first two characters of the first preferred localization, so "de-DE" gives "de".
// It is empty when the list is empty.
std::optional<std::string> baseAddressForInterfaceLanguage() {
    auto languages = ns::Bundle::main().preferredLocalizations();
    std::string key = languages.empty() ? std::string() : languages.front().substr(0, 2);
    // The lookup is copied under the mutex and then called outside it, so a slow lookup never
    // holds up setBaseAddressLookup.
    VTOUser::BaseAddressLookup lookup;
    {
        std::lock_guard lock(lookupMutex);
        lookup = baseAddressLookup();
    }
    if (!lookup) return std::nullopt;
    return lookup(key);
}

// Moving pos past the inserted text keeps replacements from being scanned again. For example,
// "api.a.api.b" with "api." and "static." gives "static.a.static.b".
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

bool hasWebScheme(std::string_view text) {
    // Prefixes are given in lower case and each text character is lowered before comparing, so
    // "HTTPS:" matches. "ftp:" and "myhttp.png" do not.
    auto startsWithNoCase = [&](std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        return true;
    };
    return startsWithNoCase("http:") || startsWithNoCase("https:");
}

}  // namespace

void VTOUser::setBaseAddressLookup(BaseAddressLookup lookup) {
    std::lock_guard lock(lookupMutex);
    baseAddressLookup() = std::move(lookup);
}

// Three properties read differently named JSON keys: type from "userType", pictureUrl from
// "picture" and newsletter from "newsletterAccept".
const mapping::KeyPathTable& VTOUser::JSONKeyPathsByPropertyKey() {
    static const mapping::KeyPathTable table{
        {"userName", "userName"}, {"email", "email"},     {"type", "userType"},
        {"pictureUrl", "picture"}, {"rta", "rta"},         {"rtaDelay", "rtaDelay"},
        {"rtaText", "rtaText"},   {"newsletter", "newsletterAccept"},
    };
    return table;
}

mapping::ValueTransformerPtr VTOUser::JSONTransformerForKey(std::string_view key) {
    if (key == "type") return typeJSONTransformer();
    if (key == "pictureUrl") return pictureUrlJSONTransformer();
    if (key == "newsletter") return newsletterJSONTransformer();
    // A null transformer leaves the key's JSON value unconverted.
    return nullptr;
}

const mapping::PropertyTable& VTOUser::properties() {
    // The names added here must match the keys of JSONKeyPathsByPropertyKey for the mapping to
    // reach these fields.
    static const mapping::PropertyTable table = mapping::PropertyTable::Builder<VTOUser>()
                                                    .add("userName", &VTOUser::userName_)
                                                    .add("email", &VTOUser::email_)
                                                    .add("type", &VTOUser::type_)
                                                    .add("pictureUrl", &VTOUser::pictureUrl_)
                                                    .add("rta", &VTOUser::rta_)
                                                    .add("rtaDelay", &VTOUser::rtaDelay_)
                                                    .add("rtaText", &VTOUser::rtaText_)
                                                    .add("newsletter", &VTOUser::newsletter_)
                                                    .build();
    return table;
}

mapping::ValueTransformerPtr VTOUser::typeJSONTransformer() {
    static const auto transformer = mapping::valueMappingTransformerWithDictionary({
        {ns::Value("ANONYMOUS_FTU"), ns::Value(static_cast<long long>(VTOUserTypeAnonymousFTU))},
        {ns::Value("ANONYMOUS_RU"), ns::Value(static_cast<long long>(VTOUserTypeAnonymousRU))},
        {ns::Value("REGULAR"), ns::Value(static_cast<long long>(VTOUserTypeRegular))},
        {ns::Value("FACEBOOK"), ns::Value(static_cast<long long>(VTOUserTypeFacebook))},
        {ns::Value("GOOGLEPLUS"), ns::Value(static_cast<long long>(VTOUserTypeGooglePlus))},
    });
    return transformer;
}

mapping::ValueTransformerPtr VTOUser::pictureUrlJSONTransformer() {
    static const auto transformer = mapping::ValueTransformer::withForward([](const ns::Value& v) -> ns::Value {
        std::string picture;
        if (const std::string* s = v.getString()) {
            picture = *s;
        } else if (auto number = mapping::detail::numberText(v)) {
            picture = *number;
        } else {
            return {};  // null or no text: no picture
        }
        // Only a real web address is taken as it is; anything else, even a
        // name that merely contains "http", stays a file name on our host.
        if (hasWebScheme(picture)) {
            auto url = ns::URL::parse(picture);
            // A web address that parses without a host gives no picture rather than a broken one.
            if (!url || url->host().empty()) return {};
            return ns::Value(url->absoluteString());
        }
        auto base = baseAddressForInterfaceLanguage();
        if (!base) return {};
        auto url = ns::URL::parse(replaceAll(*base, "api.", "static."));
        if (!url) return {};
        return ns::Value(url->appendingPathComponent(ns::format("images/userimages/%@", {picture})).absoluteString());
    });
    return transformer;
}

mapping::ValueTransformerPtr VTOUser::newsletterJSONTransformer() { return mapping::booleanValueTransformer(); }

std::string VTOUser::fullName() const {
    // An anonymous user gets the localized welcome text even when a user name is stored.
    if (isAnonymous()) return ns::Bundle::main().localizedString("vto_msg_welcome_noAccountOngoingUse_s", "");
    return ns::format("%@", {userName_.value_or("")});
}

// Answers "isAnonymous" and "fullName" from computed values; every other key goes to the stored
// properties.
std::optional<ns::Value> VTOUser::valueForKey(std::string_view key) const {
    if (key == "isAnonymous") return ns::Value(isAnonymous());
    if (key == "fullName") return ns::Value(fullName());
    return ModelObject::valueForKey(key);
}

}  // namespace vantuo

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/URL.h"
#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"

namespace vantuo {

// Types 0 and 1 are anonymous (no login); 2 is an own e-mail account, 3 a
// Facebook login, 4 a Google sign-in.
enum VTOUserType : unsigned long {
    VTOUserTypeAnonymousFTU = 0,
    VTOUserTypeAnonymousRU = 1,
    VTOUserTypeRegular = 2,
    VTOUserTypeFacebook = 3,
    VTOUserTypeGooglePlus = 4,
};

// The listener's account as every account reply of the web service reports it.
class VTOUser : public mapping::ModelObject {
public:
    static constexpr const char* kClassName = "VTOUser";

    VTOUser() = default;

    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey();
    static mapping::ValueTransformerPtr JSONTransformerForKey(std::string_view key);
    static const mapping::PropertyTable& properties();

    // "ANONYMOUS_FTU" 0, "ANONYMOUS_RU" 1, "REGULAR" 2, "FACEBOOK" 3,
    // "GOOGLEPLUS" 4; any other value fails the record.
    static mapping::ValueTransformerPtr typeJSONTransformer();
    // A full http or https address is taken as it is; any other value is a
    // file name on the service's static image host:
    // <base address with "api." turned into "static.">images/userimages/<value>.
    static mapping::ValueTransformerPtr pictureUrlJSONTransformer();
    static mapping::ValueTransformerPtr newsletterJSONTransformer();

    // The web-service base address for a two-letter language key
    // (VTOAPI::apiUrlForKey). The service layer installs it; tests may
    // replace it. Without one, file-name pictures get no address.
    using BaseAddressLookup = std::function<std::optional<std::string>(const std::string& languageKey)>;
    static void setBaseAddressLookup(BaseAddressLookup lookup);

    const std::optional<std::string>& userName() const { return userName_; }
    const std::optional<std::string>& email() const { return email_; }
    VTOUserType type() const { return type_; }
    const std::optional<ns::URL>& pictureUrl() const { return pictureUrl_; }
    // Show the rate-this-app prompt.
    bool rta() const { return rta_; }
    // Milliseconds to wait before the prompt.
    long rtaDelay() const { return rtaDelay_; }
    const std::optional<std::string>& rtaText() const { return rtaText_; }
    bool newsletter() const { return newsletter_; }

    bool isAnonymous() const { return type_ == VTOUserTypeAnonymousFTU || type_ == VTOUserTypeAnonymousRU; }
    // The welcome text for an anonymous user, else the user name.
    std::string fullName() const;

    std::string className() const override { return kClassName; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<VTOUser>(*this); }
    std::optional<ns::Value> valueForKey(std::string_view key) const override;

private:
    std::optional<std::string> userName_;
    std::optional<std::string> email_;
    VTOUserType type_ = VTOUserTypeAnonymousFTU;
    std::optional<ns::URL> pictureUrl_;
    bool rta_ = false;
    long rtaDelay_ = 0;
    std::optional<std::string> rtaText_;
    bool newsletter_ = false;
};

}  // namespace vantuo

/*
 * Helpers for the edition's web pages. A localization's first two letters pick both the web host,
 * derived from the API address, and the page locale, and these build addresses of the form
 * "<base><page>_iphone_<locale>". It also gives the preferred localization, with "en" as fallback,
 * and the hidden message label shown when a page fails.
 */
#include "ui/settings/VTOLegalPages.h"

#include <map>

#include "foundation/Bundle.h"
#include "service/VTOAPI.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

// Only the first two letters count: "pt-BR" gives "pt_PT", "zh-Hant" gives "zh_CN", and "en-GB" or
// any unlisted language gives "en_US".
std::string vto_legalPageLocale(const std::string& localization) {
    static const std::map<std::string, std::string> locales = {
        {"de", "de_DE"}, {"da", "da_DK"}, {"es", "es_ES"}, {"fr", "fr_FR"}, {"it", "it_IT"},
        {"pl", "pl_PL"}, {"pt", "pt_PT"}, {"sv", "sv_SE"}, {"ja", "ja_JP"}, {"ko", "ko_KR"},
        {"nl", "nl_NL"}, {"zh", "zh_CN"}, {"ru", "ru_RU"},
    };
    const auto it = locales.find(localization.substr(0, 2));
    return it != locales.end() ? it->second : "en_US";
}

std::optional<std::string> vto_webHostBaseForKey(const std::string& languageKey) {
    auto base = VTOAPI::apiUrlForKey(languageKey);
    if (!base) return std::nullopt;
    std::string out = *base;
    for (std::size_t pos = 0; (pos = out.find("api.", pos)) != std::string::npos; pos += 4) out.replace(pos, 4, "www.");
    return out;
}

std::optional<std::string> vto_legalPageAddress(const std::string& page, const std::string& localization) {
    // The host is chosen by the two-letter key, while the locale is resolved separately from the
    // full localization.
    auto base = vto_webHostBaseForKey(localization.substr(0, 2));
    if (!base) return std::nullopt;
    return *base + page + "_iphone_" + vto_legalPageLocale(localization);
}

std::string vto_preferredLocalization() {
    const auto languages = ns::Bundle::main().preferredLocalizations();
    // An empty list of preferred localizations yields "en".
    return languages.empty() ? std::string("en") : languages.front();
}

std::shared_ptr<ui::UILabel> vto_makePageFailureLabel() {
    auto label = ui::UIView::make<ui::UILabel>();
    label->setText(ns::localized("vto_msg_error_pageNotLoaded"));
    label->setFont(vto_bodyTextFont());
    label->setTextColor(vto_bodyTextColor());
    label->setTextAlignment(ui::NSTextAlignment::Center);
    // Zero lines lets the message wrap over as many lines as it needs; the label starts hidden.
    label->setNumberOfLines(0);
    label->setHidden(true);
    return label;
}

}  // namespace vantuo

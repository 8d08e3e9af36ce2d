#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/core/UILabel.h"

namespace vantuo {

// The web pages of an edition's web host: the legal pages and the about
// page's legal notice are named by page and locale
// ("<base><page>_iphone_<locale>").

// The page locale of a localization ("de", "pt-BR", "zh-Hant"), by its
// first two letters: "de_DE", "pt_PT", "zh_CN" ...; "en_US" for every
// language without pages of its own.
std::string vto_legalPageLocale(const std::string& localization);

// The web host of the edition of the two-letter language key: the
// web-service address of that edition with its "api." label replaced by
// "www." ("https://www.vantuo.de/"). Absent when the environment has no
// address for it.
std::optional<std::string> vto_webHostBaseForKey(const std::string& languageKey);

// The address of a page ("privacy", "tc", "legal") for the localization:
// the edition's web host by the first two letters, the page's locale.
std::optional<std::string> vto_legalPageAddress(const std::string& page, const std::string& localization);

// The application's first preferred localization ("en" when it names none).
std::string vto_preferredLocalization();

// What a page that could not be loaded shows in place of the empty page:
// a centred, wrapping message, hidden until needed.
std::shared_ptr<ui::UILabel> vto_makePageFailureLabel();

}  // namespace vantuo

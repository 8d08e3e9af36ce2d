/*
 * Builds Error values and derives their message: the string constructor stores the text under
 * kLocalizedDescriptionKey, and localizedDescription returns that entry only when it holds a
 * string, else a generic sentence naming domain and code.
 */
#include "foundation/Error.h"

namespace ns {

Error::Error(std::string domain, long code, Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

Error::Error(std::string domain, long code, std::string localizedDescription)
    : domain_(std::move(domain)), code_(code) {
    userInfo_.emplace(kLocalizedDescriptionKey, Value(std::move(localizedDescription)));
}

std::string Error::localizedDescription() const {
    auto it = userInfo_.find(std::string_view(kLocalizedDescriptionKey));
    if (it != userInfo_.end()) {
        if (auto* s = it->second.getString()) return *s;
    }
    return "The operation couldn\xE2\x80\x99t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

}  // namespace ns

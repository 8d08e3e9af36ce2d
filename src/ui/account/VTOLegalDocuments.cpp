/*
 * Keeps one installed legal-document factory. setLegalDocumentFactory replaces it, and
 * makeLegalDocument calls it, or returns null while none is installed.
 */
#include "ui/account/VTOLegalDocuments.h"

namespace vantuo {

namespace {

// A function-local static, built on first use and shared by both functions.
VTOLegalDocumentFactory& installed() {
    static VTOLegalDocumentFactory factory;
    return factory;
}

}  // namespace

void setLegalDocumentFactory(VTOLegalDocumentFactory factory) { installed() = std::move(factory); }

ui::UIViewControllerPtr makeLegalDocument(int documentType, int presentationStyle, std::function<void()> dismissed) {
    const auto& factory = installed();
    return factory ? factory(documentType, presentationStyle, std::move(dismissed)) : nullptr;
}

}  // namespace vantuo

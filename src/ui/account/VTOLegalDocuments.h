#pragma once

#include <functional>
#include <memory>

#include "ui/controllers/UIViewController.h"

namespace vantuo {

// The legal pages (privacy policy, terms of use) live with the settings
// screens; the application installs how to make one, so the account
// screens and the landing screen open them without knowing that folder.
enum VTOLegalPage : int { VTOLegalPagePrivacy = 0, VTOLegalPageTerms = 1 };
// 0: presented with a close button (its dismiss action set by the
// presenter); 1: pushed.
enum VTOLegalPagePresentation : int {
    VTOLegalPagePresentationModal = 0,
    VTOLegalPagePresentationPushed = 1,
};

// Makes the page; `dismissed` runs when a modal page's close button is
// tapped (the presenter dismisses it there).
using VTOLegalDocumentFactory = std::function<ui::UIViewControllerPtr(int documentType, int presentationStyle,
                                                                      std::function<void()> dismissed)>;
void setLegalDocumentFactory(VTOLegalDocumentFactory factory);
// Null while none is installed.
ui::UIViewControllerPtr makeLegalDocument(int documentType, int presentationStyle,
                                          std::function<void()> dismissed = {});

}  // namespace vantuo

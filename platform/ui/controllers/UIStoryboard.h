#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/controllers/UIViewController.h"

namespace ui {

// Screens made by name: each storyboard name holds controller factories and
// cell prototype factories by identifier, registered by the application at
// launch, and one identifier may be the storyboard's initial controller.
// Asking for a name or identifier nobody registered is an error: it is
// logged and gives an empty pointer.
class UIStoryboard {
public:
    using ControllerFactory = std::function<UIViewControllerPtr()>;
    using CellFactory = std::function<UIViewPtr()>;

    // Registering an identifier again replaces its factory.
    static void registerViewController(std::string_view storyboard, std::string_view identifier,
                                       ControllerFactory factory, bool initial = false);
    static void registerCellPrototype(std::string_view storyboard, std::string_view identifier, CellFactory factory);

    // The storyboard, or null (logged) when nothing was registered under it.
    static std::shared_ptr<UIStoryboard> storyboardWithName(std::string_view name);

    const std::string& name() const { return name_; }
    // A new controller, or null (logged) for an unknown identifier or a
    // factory that made nothing.
    UIViewControllerPtr instantiateViewControllerWithIdentifier(std::string_view identifier) const;
    // The initial controller, or null (logged) when none is marked.
    UIViewControllerPtr instantiateInitialViewController() const;
    // A new cell from its prototype, or null (logged).
    UIViewPtr instantiateCellWithIdentifier(std::string_view identifier) const;
    bool hasCellPrototype(std::string_view identifier) const;
    // Whether a controller factory is registered under the identifier (asks
    // without logging).
    bool hasViewController(std::string_view identifier) const;

    // Forgets every registration (tests).
    static void resetForTesting();

    explicit UIStoryboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

}  // namespace ui

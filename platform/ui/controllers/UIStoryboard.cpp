/*
 * Keeps one process-wide registry, guarded by a single mutex, that maps storyboard names to boards
 * of controller and cell factories. The static register calls fill the registry.
 * storyboardWithName hands out a handle that holds only the name, and every instantiate or has
 * call looks that name up again under the lock. Factories are copied out while locked and run
 * after the lock is released. A failed lookup is logged through fail and gives null, and a reset
 * hook lets tests empty the registry.
 */
#include "ui/controllers/UIStoryboard.h"

#include <map>
#include <mutex>

#include "foundation/Log.h"
#include "foundation/SingletonResets.h"

namespace ui {

namespace {

// One storyboard's contents. The std::less<> comparator lets find and count take a string_view
// without building a temporary string; initial is the identifier of the initial controller, and
// empty means none is marked.
struct Board {
    std::map<std::string, UIStoryboard::ControllerFactory, std::less<>> controllers;
    std::map<std::string, UIStoryboard::CellFactory, std::less<>> cells;
    std::string initial;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Board, std::less<>> boards;
};

Registry& registry() {
    // Function-local static: it is built on first use, and C++ makes that first initialisation
    // thread-safe.
    static Registry r;
    return r;
}

// Runs during static initialisation so the test reset hook is in place before any test runs; the
// bool itself is never read.
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("ui::UIStoryboard", [] { UIStoryboard::resetForTesting(); });

void fail(const std::string& message) { ns::Log::error("ui", message); }

}  // namespace

void UIStoryboard::registerViewController(std::string_view storyboard, std::string_view identifier,
                                          ControllerFactory factory, bool initial) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // operator[] creates the board on its first registration, so any registration makes the
    // storyboard name valid for storyboardWithName.
    Board& board = r.boards[std::string(storyboard)];
    board.controllers[std::string(identifier)] = std::move(factory);
    // A later registration with initial set replaces the earlier initial identifier; registering
    // with initial false leaves it as it was.
    if (initial) board.initial = identifier;
}

void UIStoryboard::registerCellPrototype(std::string_view storyboard, std::string_view identifier,
                                         CellFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.boards[std::string(storyboard)].cells[std::string(identifier)] = std::move(factory);
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Only checks that the name exists; each call returns a new handle, so two calls give distinct
    // objects with the same name.
    if (r.boards.find(name) == r.boards.end()) {
        fail("storyboard: no storyboard named \"" + std::string(name) + "\"");
        return nullptr;
    }
    return std::make_shared<UIStoryboard>(std::string(name));
}

UIViewControllerPtr UIStoryboard::instantiateViewControllerWithIdentifier(std::string_view identifier) const {
    ControllerFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // The board can be gone after resetForTesting even though the handle still exists, so a
        // missing board counts as an unknown identifier.
        if (auto b = r.boards.find(name_); b != r.boards.end())
            if (auto f = b->second.controllers.find(identifier); f != b->second.controllers.end()) factory = f->second;
    }
    // The factory runs unlocked: a screen may make its own children by name.
    UIViewControllerPtr controller = factory ? factory() : nullptr;
    // Covers both an unknown identifier and a factory that returned null, with the same message.
    if (!controller)
        fail("storyboard \"" + name_ + "\": no controller with identifier \"" + std::string(identifier) + "\"");
    return controller;
}

UIViewControllerPtr UIStoryboard::instantiateInitialViewController() const {
    std::string initial;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto b = r.boards.find(name_); b != r.boards.end()) initial = b->second.initial;
    }
    // The identifier is copied out first; the instantiation below takes the lock again on its own,
    // so it logs again if the factory has vanished in between.
    if (initial.empty()) {
        fail("storyboard \"" + name_ + "\": no initial controller");
        return nullptr;
    }
    return instantiateViewControllerWithIdentifier(initial);
}

UIViewPtr UIStoryboard::instantiateCellWithIdentifier(std::string_view identifier) const {
    CellFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto b = r.boards.find(name_); b != r.boards.end())
            if (auto f = b->second.cells.find(identifier); f != b->second.cells.end()) factory = f->second;
    }
    UIViewPtr cell = factory ? factory() : nullptr;
    if (!cell)
        fail("storyboard \"" + name_ + "\": no cell prototype with identifier \"" + std::string(identifier) + "\"");
    return cell;
}

bool UIStoryboard::hasCellPrototype(std::string_view identifier) const {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto b = r.boards.find(name_);
    // Pure query: unlike the instantiate calls it logs nothing on a miss.
    return b != r.boards.end() && b->second.cells.count(identifier) > 0;
}

bool UIStoryboard::hasViewController(std::string_view identifier) const {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto b = r.boards.find(name_);
    return b != r.boards.end() && b->second.controllers.count(identifier) > 0;
}

void UIStoryboard::resetForTesting() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Handles already given out keep their names, but every lookup through them fails from now on.
    r.boards.clear();
}

}  // namespace ui

#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/controls/UITextField.h"

namespace ui {

// The order in which return walks through a form's fields: return in one
// makes the next the first responder (which brings it into view); return
// in the last runs the form's own action, by default putting the keyboard
// away. The fields are held weakly (their cells own them); a copy of the
// chain is the same chain.
class UITextFieldChain {
public:
    using LastAction = std::function<void(UITextField& last)>;

    UITextFieldChain() : UITextFieldChain(std::vector<std::shared_ptr<UITextField>>{}) {}
    explicit UITextFieldChain(const std::vector<std::shared_ptr<UITextField>>& fields, LastAction last = {});

    // The field after `field`, or null for the last field and for fields
    // outside the chain.
    std::shared_ptr<UITextField> fieldAfter(const UITextField& field) const;
    // What return in `field` does. False when the field is not in the chain.
    bool advanceFrom(UITextField& field) const;
    // Makes return (editingDidEndOnExit) of every field advance. A form
    // whose delegate answers textFieldShouldReturn itself calls advanceFrom
    // from there instead.
    void attachToReturnKeys() const;

private:
    struct State {
        std::vector<std::weak_ptr<UITextField>> fields;
        LastAction last;
    };
    std::shared_ptr<State> state_;
};

}  // namespace ui

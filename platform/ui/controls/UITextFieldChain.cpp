/*
 * Walks return-key presses through an ordered list of fields, kept as weak pointers in a shared
 * State. Every copy of the chain, and every callback that attachToReturnKeys installs, therefore
 * acts on the same list and last action.
 */
#include "ui/controls/UITextFieldChain.h"

namespace ui {

UITextFieldChain::UITextFieldChain(const std::vector<std::shared_ptr<UITextField>>& fields, LastAction last)
    : state_(std::make_shared<State>()) {
    for (const auto& f : fields) state_->fields.push_back(f);
    state_->last = std::move(last);
}

std::shared_ptr<UITextField> UITextFieldChain::fieldAfter(const UITextField& field) const {
    const auto& fields = state_->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Fields are matched by address; an expired entry locks to null and never matches.
        if (fields[i].lock().get() != &field) continue;
        return i + 1 < fields.size() ? fields[i + 1].lock() : nullptr;
    }
    return nullptr;
}

bool UITextFieldChain::advanceFrom(UITextField& field) const {
    const auto& fields = state_->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].lock().get() != &field) continue;
        if (i + 1 < fields.size()) {
            // If the next field is gone, nothing happens, yet the call still reports true.
            if (auto next = fields[i + 1].lock()) next->becomeFirstResponder();
        } else if (state_->last) {
            // The last field runs the custom action when one is set; otherwise return just resigns
            // it.
            state_->last(field);
        } else {
            field.resignFirstResponder();
        }
        return true;
    }
    return false;
}

void UITextFieldChain::attachToReturnKeys() const {
    std::weak_ptr<State> weak = state_;
    for (const auto& f : state_->fields) {
        auto field = f.lock();
        if (!field) continue;
        // The State's address serves as the target identity. The callback holds State weakly, so
        // it does not keep the chain alive and does nothing once the chain is gone.
        field->addTarget(
            state_.get(),
            [weak](UIControl& sender, UIEvent*) {
                auto state = weak.lock();
                auto* field = dynamic_cast<UITextField*>(&sender);
                if (!state || !field) return;
                // A temporary chain sharing the locked State is enough to call advanceFrom.
                UITextFieldChain chain;
                chain.state_ = state;
                chain.advanceFrom(*field);
            },
            UIControlEventEditingDidEndOnExit);
    }
}

}  // namespace ui

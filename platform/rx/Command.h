#pragma once

// Commands: an action (a button's) that runs a signal when executed.

#include <functional>
#include <memory>
#include <mutex>

#include "rx/Signal.h"

namespace rx {

inline constexpr const char* kCommandErrorDomain = "rx.Command";
enum CommandErrorCode : long {
    kCommandErrorNotEnabled = 1,
};

// Runs the signal that its block returns for each execution and reports
// whether it is executing, whether it may be executed, the values and the
// errors of its executions. One execution at a time: execute() while an
// execution runs (or while the enabled signal says NO) is refused with
// kCommandErrorNotEnabled, and the block is not called.
//
// A command belongs to the main thread: execute it there, and let the
// execution signals deliver there (deliverOnMain), as the executing,
// enabled, errors and values signals send on the thread where the change
// happens. Copies share one command.
template <class Output, class Input = Unit>
class Command {
public:
    using SignalBlock = std::function<Signal<Output>(const Input&)>;

    Command() : Command(SignalBlock()) {}
    explicit Command(SignalBlock block) : Command(Signal<bool>(), std::move(block)) {}
    // `enabled`: whether the command may run (YES until it sends a value);
    // the command is enabled while that is YES and it is not executing.
    Command(Signal<bool> enabled, SignalBlock block) : state_(std::make_shared<State>()) {
        state_->block = std::move(block);
        state_->publish();
        if (enabled) {
            std::weak_ptr<State> weak = state_;
            state_->enabledSubscription = enabled.subscribe([weak](const bool& on) {
                if (auto st = weak.lock()) st->setEnabledInput(on);
            });
        }
    }

    // Starts an execution and returns its signal, which replays the
    // execution's events to every subscriber. The execution runs to its
    // end whether or not anyone subscribes.
    Signal<Output> execute(const Input& input = Input()) const {
        auto st = state_;
        {
            std::lock_guard lock(st->mutex);
            if (st->executing || !st->enabledInput) {
                return Signal<Output>::error(
                    Error(kCommandErrorDomain, kCommandErrorNotEnabled,
                          std::string("The command is disabled and cannot be executed.")));
            }
            st->executing = true;
        }
        st->publish();
        Signal<Output> signal = st->block ? st->block(input) : Signal<Output>();
        if (!signal) signal = Signal<Output>::empty();
        ReplaySubject<Output> results(ReplaySubject<Output>::kUnlimited);
        st->executionSubject.sendNext(results.catchTo(Signal<Output>::empty()));
        signal.subscribe([results](const Output& v) { results.sendNext(v); },
                         [st, results](const Error& e) {
                             st->finish();
                             results.sendError(e);
                             st->errorsSubject.sendNext(e);
                         },
                         [st, results] {
                             st->finish();
                             results.sendCompleted();
                         });
        return results;
    }

    bool isExecuting() const {
        std::lock_guard lock(state_->mutex);
        return state_->executing;
    }
    bool isEnabled() const {
        std::lock_guard lock(state_->mutex);
        return state_->enabledInput && !state_->executing;
    }

    // The current state at once, then each change.
    Signal<bool> executing() const { return state_->executingSubject.distinctUntilChanged(); }
    Signal<bool> enabled() const { return state_->enabledSubject.distinctUntilChanged(); }
    // The error of each failed execution (never fails itself).
    Signal<Error> errors() const { return state_->errorsSubject; }
    // Each execution's signal as it starts, without its error.
    Signal<Signal<Output>> executionSignals() const { return state_->executionSubject; }
    // The values of all executions.
    Signal<Output> values() const {
        return executionSignals().flattenMap([](const Signal<Output>& s) { return s; });
    }

private:
    struct State {
        std::mutex mutex;
        bool enabledInput = true;
        bool executing = false;
        SignalBlock block;
        ReplaySubject<bool> executingSubject{1};
        ReplaySubject<bool> enabledSubject{1};
        Subject<Error> errorsSubject;
        Subject<Signal<Output>> executionSubject;
        ScopedDisposable enabledSubscription;

        ~State() {
            executingSubject.sendCompleted();
            enabledSubject.sendCompleted();
            errorsSubject.sendCompleted();
            executionSubject.sendCompleted();
        }

        void publish() {
            bool isExecuting, isEnabled;
            {
                std::lock_guard lock(mutex);
                isExecuting = executing;
                isEnabled = enabledInput && !executing;
            }
            executingSubject.sendNext(isExecuting);
            enabledSubject.sendNext(isEnabled);
        }
        void setEnabledInput(bool on) {
            {
                std::lock_guard lock(mutex);
                enabledInput = on;
            }
            publish();
        }
        void finish() {
            {
                std::lock_guard lock(mutex);
                executing = false;
            }
            publish();
        }
    };

    std::shared_ptr<State> state_;
};

}  // namespace rx

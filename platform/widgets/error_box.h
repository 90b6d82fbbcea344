#pragma once

#include <QFont>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace lumetra::platform {

// The text that the error box shows for a message: a full stop is added when the last
// character sorts after "." in byte order.
QString errorBoxText(const QString& message);

// The narrowest the error box may be so that its caption fits the title bar that the window
// manager draws for it (a box's own text and buttons may need more).
int errorBoxMinimumWidth(const QString& caption, const QFont& font);

// Shows the modal error box (caption: the application's display name, error icon, OK), its
// text plain, never markup.
// A sink installed with setErrorSink receives the final text instead, so tests never block.
void showError(const QString& message);

using ErrorSink = std::function<void(const QString& text)>;
// Returns the previous sink; an empty sink restores the real box.
ErrorSink setErrorSink(ErrorSink sink);

// Reports an exception caught at the edge of an event handler.
void reportException(const std::exception_ptr& error);

// Wraps an event handler: runs it, and when it throws, the handler has ended at the failing
// step and the message goes to the error box. The program then carries on.
template <class F> auto guarded(F handler) {
    return [handler = std::move(handler)](auto&&... args) {
        try {
            // Signals may carry arguments that a handler does not take (clicked's "checked").
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else if constexpr (std::is_invocable_v<const F&>)
                handler();
        } catch (...) {
            reportException(std::current_exception());
        }
    };
}

} // namespace lumetra::platform

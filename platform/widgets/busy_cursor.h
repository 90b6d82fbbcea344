#pragma once

#include <functional>

namespace lumetra::platform {

// While it lives, the pointer shows the busy cursor over the program's windows, when the job it
// guards is a long one; a short job's guard does nothing, so that no cursor flickers. The event
// loop does not run during such a job, so no timer could show the cursor later: the job's size
// decides at its start, and the toolkit sends the cursor to the display at once. The cursor
// goes back when the guard ends, however the job ends. Guards may nest.
class BusyCursor {
public:
    explicit BusyCursor(bool longJob);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // Hears the cursor shown (true) and taken back (false), besides the cursor itself: for
    // tests, whose windows may have no pointer over them. Returns the previous observer.
    using Observer = std::function<void(bool shown)>;
    static Observer setObserver(Observer observer);

private:
    bool shown_;
};

} // namespace lumetra::platform

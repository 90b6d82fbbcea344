// The table's operations by name, over the entries of this system's implementation.
#include "platform/sys/system_calls.h"

namespace lumetra::platform::sys::calls {

namespace {

// Compares the text exactly, case included; the pointer returned is into the table itself, not a
// copy.
const Entry* entryOf(std::string_view name) {
    for (const Entry& entry : entries())
        if (name == entry.name)
            return &entry;
    return nullptr;
}

} // namespace

std::vector<std::string> names() {
    std::vector<std::string> all;
    for (const Entry& entry : entries())
        all.emplace_back(entry.name);
    return all;
}

Function real(std::string_view name) {
    const Entry* const entry = entryOf(name);
    // Reads the fixed field, so a replacement can still reach the system's function through here
    // without calling itself.
    return entry == nullptr ? nullptr : entry->real;
}

bool replace(std::string_view name, Function function) {
    const Entry* const entry = entryOf(name);
    if (entry == nullptr)
        return false;
    // put stores what it is given unchecked, so nullptr must become the real function first.
    entry->put(function == nullptr ? entry->real : function);
    return true;
}

void restoreAll() {
    // Entries are restored one by one, not in a single step.
    for (const Entry& entry : entries())
        entry.put(entry.real);
}

} // namespace lumetra::platform::sys::calls

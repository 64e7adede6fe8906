#pragma once

#include <string>
#include <vector>

// One entry of a dialog's filter: what the user reads and the file-name patterns it selects.
struct FilterEntry {
    std::string description;
    std::vector<std::string> patterns;
    friend bool operator==(const FilterEntry&, const FilterEntry&) = default;
};

// Splits "description|patterns|description|patterns…" into entries; patterns are separated by
// ';'. A description without a pattern list gets no patterns; empty patterns are dropped.
std::vector<FilterEntry> parseFilter(const std::string& filter);

// The entry as a Qt name filter, "description (p1 p2 …)"; the dialog hides the pattern part,
// so the user sees the description alone.
std::string qtNameFilter(const FilterEntry& entry);

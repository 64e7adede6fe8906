/*
 * Turns a '|'-separated filter string into description and pattern entries and formats an entry as
 * a Qt name filter.
 */
#include "platform/dialogs/DialogFilter.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        // Empty parts are kept, so "a||b" gives three parts and a trailing separator adds an empty
        // last one.
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string trim(const std::string& text)
{
    // Only spaces are trimmed; a string of spaces becomes empty.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<FilterEntry> parseFilter(const std::string& filter)
{
    std::vector<FilterEntry> entries;
    if (filter.empty())
        return entries;
    const auto parts = split(filter, '|');
    // Parts pair up as description then patterns: "Text|*.txt; *.log|All" gives Text with *.txt
    // and *.log, and All with none.
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        FilterEntry entry;
        entry.description = parts[i];
        if (i + 1 < parts.size())
            for (const auto& pattern : split(parts[i + 1], ';'))
                if (auto p = trim(pattern); !p.empty())
                    entry.patterns.push_back(p);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string qtNameFilter(const FilterEntry& entry)
{
    std::string patterns;
    for (const auto& p : entry.patterns) {
        if (!patterns.empty())
            patterns += ' ';
        patterns += p;
    }
    // An entry with no patterns matches everything, shown as "All (*)".
    if (patterns.empty())
        patterns = "*";
    return entry.description + " (" + patterns + ")";
}

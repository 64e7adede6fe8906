/*
 * Finds the test data folder and the optional picture corpus, reads files whole, and parses the
 * corpus's MANIFEST.tsv into entries. corpusEntries goes through corpusDir, so without a manifest
 * it returns an empty list rather than failing.
 */
#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_paths {

std::filesystem::path dataDir()
{
    return PALLORIN_TEST_DATA;
}

std::filesystem::path corpusDir()
{
    std::filesystem::path dir = PALLORIN_CORPUS;
    // A non-empty PALLORIN_CORPUS environment variable replaces the built-in path.
    if (const char* env = std::getenv("PALLORIN_CORPUS"); env && *env)
        dir = env;
    std::error_code error;
    // The error_code overload turns an unreadable location into an empty path instead of an
    // exception.
    if (!std::filesystem::exists(dir / "MANIFEST.tsv", error))
        return {};
    return dir;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<CorpusEntry> corpusEntries(const std::string& folder)
{
    std::vector<CorpusEntry> entries;
    const auto dir = corpusDir();
    if (dir.empty())
        return entries;
    std::ifstream in(dir / "MANIFEST.tsv");
    std::string line;
    // The first row holds the column names and is skipped.
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            columns.push_back(field);
        // Rows with fewer than five tab-separated fields are skipped; rfind at position 0 tests
        // whether the path starts with the folder prefix.
        if (columns.size() < 5 || columns[0].rfind(folder + "/", 0) != 0)
            continue;
        // Column 0 is the file, column 4 the expectation, and column 5, when present, the note.
        entries.push_back({columns[0], columns[4], columns.size() > 5 ? columns[5] : ""});
    }
    return entries;
}

} // namespace testing_paths

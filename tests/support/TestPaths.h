#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_paths {

// tests/data of the source tree.
std::filesystem::path dataDir();
// The shared corpus of real-world pictures, or an empty path when it is not there.
std::filesystem::path corpusDir();

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

struct CorpusEntry {
    std::string file;        // "bmp/bmpsuite-g-pal1.bmp"
    std::string expectation; // "loads", "rejects" or "either"
    std::string note;
};
// The rows of MANIFEST.tsv whose file starts with folder + "/"; empty when there is no corpus.
std::vector<CorpusEntry> corpusEntries(const std::string& folder);

} // namespace testing_paths

// Skips the current test when the corpus is absent.
#define PALLORIN_REQUIRE_CORPUS()                                                        \
    do {                                                                                 \
        if (testing_paths::corpusDir().empty())                                          \
            GTEST_SKIP() << "the shared picture corpus is not present";                   \
    } while (0)

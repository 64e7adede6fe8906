#pragma once

#include <string>

// The files this process is writing under temporary names before it renames them over their
// targets. A program that ends on a signal removes them first, so an interrupted save leaves
// nothing behind. Creating, forgetting and removing hold one lock, so no temporary file can
// appear after removeAllAndHold has run.
namespace temporary_files {

// mkostemp with O_CLOEXEC on pathTemplate (ending in XXXXXX), the name kept until forget.
// Returns the descriptor, or -1 with errno set.
int create(std::string& pathTemplate);

// The file was renamed or removed by its writer.
void forget(const std::string& path);

// Removes every temporary file still listed and keeps the lock for good: for the last moments
// of a process that is about to end.
void removeAllAndHold();

} // namespace temporary_files

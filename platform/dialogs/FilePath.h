#pragma once

#include <string>

// The folder part of a path: everything up to and including the last '/'; empty without one.
std::string ExtractFilePath(const std::string& fileName);
// The part after the last '/'.
std::string ExtractFileName(const std::string& fileName);
// A folder as a dialog's starting folder keeps it: without one trailing '/', except the root.
std::string ExcludeTrailingSlash(const std::string& folder);

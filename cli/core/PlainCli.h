#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// What pallorin-cli does without drawing, so that it needs none of Qt's libraries: --help,
// --version, wrong usage, and gray, copy or mask of one Windows bitmap (by its .bmp name) into a
// bitmap file or standard output. Returns the exit status, as runCli would give it with the same
// output, or nothing when the arguments ask for more (an icon, a metafile, PNG, a size, several
// inputs, standard input): the drawing program then runs them from the start. beforeWriting is
// called once a conversion is about to start.
std::optional<int> runWithoutDrawing(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                                     const std::function<void()>& beforeWriting = {});

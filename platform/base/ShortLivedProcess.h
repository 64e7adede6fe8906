#pragma once

// For a process that draws a picture, or a few, and ends: pallorin-cli once it draws, and the
// image viewers' helper. Each is started for every thumbnail, so the costs of starting and
// ending count as much as drawing. Call these only from such a program's main, never from a
// library that other programs load: they change the allocator and the end of the whole process.
namespace short_lived_process {

// The memory the process allocates comes in whole 2 MB pages where the system gives such pages
// on request. Each page a process first touches costs a fault, and on a virtual machine a fault
// can cost tens of microseconds, more than a small picture's drawing takes; one fault then
// brings in 2 MB instead of 4 KB. The price is memory, a few megabytes more for the short life
// of the process. Call it before any other thread starts, and before Qt's libraries are loaded,
// since they allocate as they start.
void preferLargePages();

// Ends the process once it has written all it had to, without running the destructors of the
// libraries' global objects: Qt's take a millisecond and touch pages for nothing. Standard
// output is flushed first. Sanitizer builds end as usual, so that their leak checks still run.
[[noreturn]] void end(int status);

} // namespace short_lived_process

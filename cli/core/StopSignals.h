#pragma once

// Ends the program as an interrupting signal (SIGINT, SIGTERM, SIGHUP) would, once the temporary
// files being written are removed. Call it before any thread starts and before anything is
// written.
void removeTemporaryFilesOnSignals();

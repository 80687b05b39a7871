#pragma once

// Writes to a pipe or socket whose reader has gone end the process with SIGPIPE by
// default. The program was written for a system where such a write only fails, and it
// treats the failure as such; this makes it so here for the whole process.
void ignoreBrokenPipe();

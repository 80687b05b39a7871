#pragma once

// The process starts with the soft limit of open descriptors (1,024 by default) far
// below the hard one. Raising it to the hard limit keeps the capture path (the X
// connection, the image files, the threads' eventfds) supplied however many descriptors
// the hub link or a library takes. Nothing of the program uses select(), whose sets
// end at 1,024. False when the limit could not be read or raised (it stays as it was).
bool raiseDescriptorLimit();

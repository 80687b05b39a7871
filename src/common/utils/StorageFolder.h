#pragma once

#include <string>

// The storage folder ("storage_hidden_location") and the capture folder inside it,
// made or tightened to their owner alone (PrivateFolder) by whichever part of the
// program needs them first: the crash reporter, the ring dump, the capture or the
// install id.
namespace StorageFolder {

// Makes the folder private; an existing folder that let others in is tightened, with a
// log line. Returns 0, or the errno of the failure to make it.
int prepare(const std::string& folder);

}  // namespace StorageFolder

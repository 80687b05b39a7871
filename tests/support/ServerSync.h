#pragma once

namespace tqtest {

// For tests with a Qt application on the xcb platform: returns once the X server has
// carried out every request the application made so far (what it drew, where it moved its
// windows) and the application has handled every event the server sent it before (the
// input that xdotool made, for one). A marker event of the application's own connection
// comes back after all of them. False when it did not come back in time.
bool syncWithServer();

}  // namespace tqtest

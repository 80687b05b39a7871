#pragma once

// Sets the encryption mode of the logging library's ring side (0 encrypt unless the console
// log is enabled, 1 encrypt all, 2 none). Another value throws std::logic_error
// "unhandled mode: <value>" and changes nothing.
void setLogEncryptMode(int mode);

#pragma once

#include <QDebug>

// The debug lines the handles and frames write on their events. Their "line: N" is a
// fixed part of each message, kept as the log's readers know it: N is not a line of this
// program's sources. More items may be streamed after the returned stream.
QDebug fixedLineDebug(int fixedNumber, const char* className, const char* function);

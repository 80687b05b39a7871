#include "screenshot/widgets/annotations/AnnotationTrace.h"

QDebug fixedLineDebug(int fixedNumber, const char* className, const char* function)
{
    QDebug stream = qDebug();
    stream << "line: " << fixedNumber << className << function;
    return stream;
}

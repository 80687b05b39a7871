#include "screenshot/widgets/toolbars/FileNameRules.h"

namespace FileNameRules {

namespace {

// What no file name of the synchronised folder may hold on any of its systems.
const QString kUnsyncableCharacters = QStringLiteral("\\/:*?\"<>|");

}  // namespace

const QRegularExpression& refusedCharacters()
{
    static const QRegularExpression refused(QStringLiteral("[?<>\"/:*|]+"));
    return refused;
}

bool hasRefusedCharacters(const QString& text)
{
    return refusedCharacters().match(text).hasMatch();
}

QString withoutRefusedCharacters(const QString& text)
{
    QString kept = text;
    kept.remove(refusedCharacters());
    return kept;
}

QString withoutLeadingDots(const QString& text)
{
    qsizetype dots = 0;
    while (dots < text.size() && text[dots] == QLatin1Char('.'))
        ++dots;
    return text.mid(dots);
}

QString cleaned(const QString& text)
{
    QString kept = withoutRefusedCharacters(text);
    kept.remove(QLatin1Char(' '));
    return withoutLeadingDots(kept);
}

bool isSyncable(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('.')) ||
        name.endsWith(QLatin1Char(' ')))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || kUnsyncableCharacters.contains(c))
            return false;
    }
    return true;
}

}  // namespace FileNameRules

#pragma once

#include <QRegularExpression>
#include <QString>

// The rules for the name of an upload. The file-name box refuses the characters of its
// pattern (? < > " / : * |), blanks and leading dots wherever they come from, typed or
// pasted; the upload itself takes only a name that the synchronised folder can carry on
// every system it is synchronised to.
namespace FileNameRules {

// Matches a run of the characters the box refuses; a backslash is not among them.
const QRegularExpression& refusedCharacters();
bool hasRefusedCharacters(const QString& text);
QString withoutRefusedCharacters(const QString& text);
QString withoutLeadingDots(const QString& text);
// text under all of the box's rules at once: without the refused characters and the
// blanks, then without leading dots.
QString cleaned(const QString& text);

// True when `name` is not empty, holds none of \ / : * ? " < > | and no control
// character, does not start with a dot (a hidden file is not synchronised) and does not
// end in a dot or a blank.
bool isSyncable(const QString& name);

}  // namespace FileNameRules

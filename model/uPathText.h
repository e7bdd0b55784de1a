#pragma once
// Path helpers on the text the user sees in the window's fields (native separators).

#include <QString>

namespace vellumo {

// Whether c separates path components here ('/' everywhere, also '\' on Windows).
bool IsPathDelimiter(QChar c);

// AText with a trailing native path delimiter (a lone delimiter for an empty text).
QString IncludeTrailingPathDelimiter(const QString& AText);

// The directory part of AText: everything up to and including its last path delimiter (or, on
// Windows, drive colon); empty when there is none.
QString ExtractFilePath(const QString& AText);

}  // namespace vellumo

#pragma once

#include <QList>
#include <QString>

class ReportDocument;

// Makes the text of `pages` (1-based) that lies beyond the basic plane searchable in `pdf`,
// which those pages were just printed to (see PdfToUnicode). Pages without such text leave
// the file untouched. False, with `error` set, when the file could not be read or written.
bool completePdfText(const QString &pdf, const ReportDocument &doc, const QList<int> &pages, QString *error);

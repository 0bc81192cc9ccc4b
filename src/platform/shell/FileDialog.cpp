#include "platform/shell/FileDialog.h"

#include "platform/shell/Shell.h"

#include <QFileInfo>

bool FileDialog::Execute(QWidget *parent)
{
    return Shell::instance().runFileDialog(parent, *this);
}

QStringList FileDialog::qtNameFilters() const
{
    QStringList out;
    const QStringList parts = m_filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // "*.*" is every file to a user; to Qt it would skip names without a dot.
        for (QString &p : patterns) {
            if (p.trimmed() == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        // Qt reads the patterns from the last parentheses of the text it is given.
        out.append(parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return out;
}

QString FileDialog::withDefaultExt(const QString &path) const
{
    if (path.isEmpty() || m_defaultExt.isEmpty())
        return path;
    const QFileInfo fi(path);
    // A file picked in the open dialog is the file meant, extension or not.
    if (m_mode == Mode::Open && fi.isFile())
        return path;
    if (!fi.fileName().contains(QLatin1Char('.')))
        return path + QLatin1Char('.') + m_defaultExt;
    return path;
}

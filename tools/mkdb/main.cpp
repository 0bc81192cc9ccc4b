// orvane-mkdb [--if-missing] PATH: writes an empty customer database to PATH.
#include "data/Schema.h"
#include "platform/db/DataError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

// Exits 0 once a file stands at PATH, 1 when creation is refused or fails, and 2 on bad usage.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Strips every copy of the flag, wherever it stands, so the size check below counts only what
    // remains.
    const bool ifMissing = args.removeAll(QStringLiteral("--if-missing")) > 0;
    QTextStream err(stderr);
    if (args.size() != 1) {
        err << "usage: orvane-mkdb [--if-missing] PATH\n";
        return 2;
    }
    const QString path = args.constFirst();
    if (QFileInfo::exists(path)) {
        // Existence alone decides this; the file is not opened or checked.
        if (ifMissing)
            return 0;
        err << "orvane-mkdb: " << path << " exists; not overwritten\n";
        return 1;
    }
    try {
        Schema::createEmptyDatabase(path);
    } catch (const DataError &e) {
        err << "orvane-mkdb: " << e.text() << '\n';
        return 1;
    }
    return 0;
}

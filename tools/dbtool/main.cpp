// orvane-db: a team's database on a PostgreSQL server.
//   orvane-db init CONNINFO         creates the tables (refuses when they are there)
//   orvane-db upgrade CONNINFO      adds what a newer program needs to tables made before
//   orvane-db load CONNINFO FILE    copies a database file into the new, empty tables
//   orvane-db dump CONNINFO FILE    writes one consistent snapshot as a database file
//   orvane-db --version             the program's version, as the package and the About box say
#include "files/ServerDatabase.h"
#include "platform/db/DataError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    const QString verb = args.value(0);
    if (verb == QLatin1String("--version") && args.size() == 1) {
        QTextStream(stdout) << "orvane-db " << ORVANE_VERSION << '\n';
        return 0;
    }
    const bool withFile = verb == QLatin1String("load") || verb == QLatin1String("dump");
    const bool alone = verb == QLatin1String("init") || verb == QLatin1String("upgrade");
    if (!(alone && args.size() == 2) && !(withFile && args.size() == 3)) {
        err << "用法：orvane-db init 连接字符串\n"
               "      orvane-db upgrade 连接字符串\n"
               "      orvane-db load 连接字符串 数据库文件\n"
               "      orvane-db dump 连接字符串 数据库文件\n"
               "      orvane-db --version\n";
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    // Work that takes over a second says how far it is.
    const auto progress = [&](const QString &table, qint64 done, qint64 total) {
        if (clock.elapsed() > 1000)
            err << table << "：" << done << " / " << total << " 行\n" << Qt::flush;
    };
    try {
        if (verb == QLatin1String("init"))
            ServerDatabase::init(args.at(1));
        else if (verb == QLatin1String("upgrade"))
            ServerDatabase::upgrade(args.at(1));
        else if (verb == QLatin1String("load"))
            ServerDatabase::load(args.at(1), args.at(2), progress);
        else
            ServerDatabase::dump(args.at(1), args.at(2), progress);
    } catch (const DataError &e) {
        err << "orvane-db：" << e.text() << '\n';
        return 1;
    }
    return 0;
}

/*
 * Reads a whole JSON file, checks that it declares the compact encoding, and turns its features
 * into provinces of decoded rings. loadOutlines walks the features and hands the rings of each
 * part to readPart, which pairs every ring string with its own offset for decodeRing. An error
 * travels back up through the error strings and gains the province's name on the way. The first
 * bad ring ends the load, so a caller gets every feature or an empty list.
 */
#include "Outlines.h"

#include "GeoDecode.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mapgen {

namespace {

// Rings are appended in file order, which matters later: the area sums take the first ring of a
// part as its outline and the rest as holes. After a failure *part may hold the rings decoded so
// far.
bool readPart(const QJsonArray &rings, const QJsonArray &offsets, Part *part, QString *error)
{
    if (rings.size() != offsets.size()) {
        *error = QStringLiteral("rings and offsets differ in number");
        return false;
    }
    for (qsizetype i = 0; i < rings.size(); ++i) {
        const QJsonArray offset = offsets.at(i).toArray();
        // toArray() gives an empty array for anything that is not one, so the size test also
        // catches a missing offset.
        if (!rings.at(i).isString() || offset.size() != 2) {
            *error = QStringLiteral("ring %1 is not an encoded string with an offset").arg(i);
            return false;
        }
        QList<QPointF> points;
        if (!decodeRing(rings.at(i).toString(), offset.at(0).toInt(), offset.at(1).toInt(),
                        &points)) {
            *error = QStringLiteral("ring %1 is malformed").arg(i);
            return false;
        }
        part->append(QPolygonF(points));
    }
    return true;
}

} // namespace

QList<Province> loadOutlines(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (doc.isNull()) {
        *error = parseError.errorString();
        return {};
    }
    const QJsonObject root = doc.object();
    // toBool() is false for a missing key and for a value that is not a boolean, such as the
    // string "true".
    if (!root.value(QStringLiteral("UTF8Encoding")).toBool()) {
        *error = QStringLiteral("not in the compact encoding (UTF8Encoding is not true)");
        return {};
    }

    QList<Province> provinces;
    // Without a "features" array the loop does not run: the result is empty and *error stays
    // untouched, so callers have to allow for an empty message.
    for (const QJsonValue &value : root.value(QStringLiteral("features")).toArray()) {
        const QJsonObject feature = value.toObject();
        const QJsonObject geometry = feature.value(QStringLiteral("geometry")).toObject();
        const QString type = geometry.value(QStringLiteral("type")).toString();
        const QJsonArray coordinates = geometry.value(QStringLiteral("coordinates")).toArray();
        const QJsonArray offsets = geometry.value(QStringLiteral("encodeOffsets")).toArray();

        Province province;
        province.name = feature.value(QStringLiteral("properties")).toObject()
                            .value(QStringLiteral("name")).toString();
        QString partError;
        bool ok = true;
        if (type == QLatin1String("Polygon")) {
            Part part;
            ok = readPart(coordinates, offsets, &part, &partError);
            province.parts.append(part);
        } else if (type == QLatin1String("MultiPolygon") && coordinates.size() == offsets.size()) {
            // Testing ok here stops at the first bad part, so a later part cannot overwrite
            // partError.
            for (qsizetype i = 0; ok && i < coordinates.size(); ++i) {
                Part part;
                ok = readPart(coordinates.at(i).toArray(), offsets.at(i).toArray(), &part,
                              &partError);
                province.parts.append(part);
            }
        } else {
            ok = false;
            partError = QStringLiteral("unexpected geometry ") + type;
        }
        if (!ok) {
            *error = province.name + QStringLiteral(": ") + partError;
            return {};
        }
        provinces.append(province);
    }
    return provinces;
}

} // namespace mapgen

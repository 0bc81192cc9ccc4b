#pragma once

#include <QByteArray>
#include <QString>

// How the program compares a text a user gives with a stored one: the dataset filter's like
// and =, the statements' filter_like and filter_equal, the unit an import's name finds, and
// the server's forms of all three. Defined here once; the server's SQL function
// (server_schema.sql) is checked against it case by case.
//
// Latin letters A-Z match without regard to case; every other character, full-width,
// accented, Greek and Cyrillic letters among them, matches only itself. In a like pattern
// '%' stands for any run of characters (none included), anywhere in the pattern; it is the
// only wildcard: '_', '*' and '\' stand for themselves. Texts are compared as UTF-8 bytes:
// a fold that touches only bytes below 0x80 never reaches inside a longer character.
namespace MatchRule {

constexpr char wildcard = '%';

// The one case fold.
constexpr char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// `text` with every byte folded: two texts are equal under the rule when these are.
QByteArray folded(QByteArray text);

bool equal(const QByteArray &a, const QByteArray &b);
bool like(const QByteArray &pattern, const QByteArray &value);

// The server's fold of an SQL text expression, written out character by character from
// fold() above so that no locale or collation of the server enters.
QString sqlFold(const QString &expr);

} // namespace MatchRule

#pragma once

#include <QObject>
#include <QString>

// Makes a child object that carries the name the program knows it by, as its objectName.
template<typename T, typename Parent>
T *named(Parent *parent, const char *name)
{
    auto *o = new T(parent);
    o->setObjectName(QString::fromLatin1(name));
    return o;
}

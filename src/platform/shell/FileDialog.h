#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The open and save dialogs as the commands set them up: a title, a filter of pipe-separated
// pairs ("description|pattern|description|pattern"), a default extension added to a name
// typed without one, and the file name (the chosen full path after Execute).
class FileDialog : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Open, Save };
    explicit FileDialog(Mode mode, QObject *parent = nullptr) : QObject(parent), m_mode(mode) {}

    Mode mode() const { return m_mode; }
    void SetTitle(const QString &t) { m_title = t; }
    QString Title() const { return m_title; }
    void SetFilter(const QString &f) { m_filter = f; }
    QString Filter() const { return m_filter; }
    void SetDefaultExt(const QString &e) { m_defaultExt = e; }
    QString DefaultExt() const { return m_defaultExt; }
    void SetFileName(const QString &n) { m_fileName = n; }
    QString FileName() const { return m_fileName; }
    // Which pair of the filter is chosen, from 1; the dialog opens on it and leaves the
    // user's choice here.
    void SetFilterIndex(int i) { m_filterIndex = i; }
    int FilterIndex() const { return m_filterIndex; }

    // Shows the dialog through the shell; true when the user chose a file.
    bool Execute(QWidget *parent = nullptr);

    // The filter as Qt's name filters: "描述 (*.kdx)" pairs.
    QStringList qtNameFilters() const;
    // Adds the default extension to a name that has none.
    QString withDefaultExt(const QString &path) const;

private:
    Mode m_mode;
    QString m_title;
    QString m_filter;
    QString m_defaultExt;
    QString m_fileName;
    int m_filterIndex = 1;
};

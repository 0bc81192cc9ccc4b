#pragma once

#include "platform/report/Report.h"

class Dataset;
class TDataMod;

// The per-unit sheet that the information sheet and the visit sheet share: Tab2, one
// portrait page per unit with its details, then one row per record of a detail dataset.
class UnitSheet : public Report
{
    Q_OBJECT
public:
    struct Heading
    {
        QString text;
        qreal left, top, width;
    };
    // What differs between the two sheets.
    struct Layout
    {
        QString name;          // objectName
        QString documentTitle; // a printed document's name
        QString title;         // in the page header
        qreal headerHeight;
        Dataset *TDataMod::*records; // the sub-detail's dataset
        QStringList recordFields; // three columns of `records`
        QString sectionTitle;
        QList<Heading> headings;  // three column headings
    };

    UnitSheet(const Layout &layout, QObject *parent);

    ReportBand *QRSubDetail1;

public slots:
    void QuickRepPreview();

protected:
    void bindDataSets() override;

private:
    Dataset *TDataMod::*m_records;
};

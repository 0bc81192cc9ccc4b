#pragma once

#include "platform/report/ReportDocument.h"

#include <QPrinter>
#include <QScrollArea>
#include <QSharedPointer>

// Shows one page of laid-out report pages at a zoom, scrolling live, and prints them.
// It never runs a report: what it shows and prints is the pages it was given.
class ReportPreview : public QScrollArea
{
    Q_OBJECT
public:
    explicit ReportPreview(QWidget *parent = nullptr);
    ~ReportPreview() override;

    // Replaces the pages shown and resets the printer to the report's own settings
    // (paper, orientation, one copy, all pages, no duplex); shows page 1.
    void setDocument(const QSharedPointer<const ReportDocument> &doc);
    QSharedPointer<const ReportDocument> document() const { return m_doc; }

    int pageCount() const { return m_doc ? m_doc->pageCount() : 0; }
    int pageNumber() const { return m_page; } // 1-based
    // Kept within 1 and the page count.
    void setPageNumber(int page);

    qreal zoom() const { return m_zoom; } // percent; 100 = the paper's own size on screen
    void setZoom(qreal percent);
    void zoomToWidth(); // the page's width fills the preview area
    void zoomToFit();   // the whole page fits into the preview area

    QPrinter *printer() { return &m_printer; }
    // The printer dialog (through the shell), told the page count; its choices stay for the
    // following prints. Without a printer it proposes the file print() would write.
    bool printerSetup();
    // Sends the pages to the printer as it is set up: its page range, copies, collation and
    // page order. Without a printer, and no file chosen, they go to a new PDF file in the
    // documents folder, never over an earlier one. False when the printer would not start.
    // A call while printing does nothing and returns false. 取消 in its progress dialog stops
    // after the page going out: a printer's job is aborted; a PDF file, written under a name of
    // its own beside the chosen one and renamed only when complete, is not made (an earlier
    // file of that name stays as it was).
    bool print();
    // Whether the last print() was stopped by 取消.
    bool lastPrintCancelled() const { return m_lastCancelled; }
    // What went wrong with the file of the last print(), naming it; empty when nothing did.
    QString lastFileError() const { return m_lastFileError; }
    bool isPrinting() const { return m_printing; }
    // The file the last print() went to (empty when it went to a printer), and whether that
    // file was chosen by the program rather than in the printer dialog.
    QString lastOutputFile() const { return m_lastOutputFile; }
    bool lastOutputFileAutomatic() const { return m_lastOutputAutomatic; }

    // Pixels of the preview between the page and the edge of the area.
    static constexpr int kPadding = 8;

private:
    class PageView;
    qreal pixelsPerMm() const;
    void relayout();
    bool usesProgramFile() const;
    QString freshProgramFile() const;

    PageView *m_view;
    QSharedPointer<const ReportDocument> m_doc;
    int m_page = 1;
    qreal m_zoom = 100;
    QPrinter m_printer{QPrinter::HighResolution};
    QString m_programFile; // the file proposed or written without a printer
    QString m_lastOutputFile;
    bool m_lastOutputAutomatic = false;
    bool m_lastCancelled = false;
    QString m_lastFileError;
    bool m_printing = false;
};


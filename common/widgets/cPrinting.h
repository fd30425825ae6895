#pragma once
#include <QFont>
#include <QObject>
#include <QString>
#include <memory>

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QTreeWidget;
class QWidget;

// The printer as a drawing surface in twips (1/1440 inch), the origin at the top left of the
// printable area. Every drawing call answers false when the printer refused it.
class cPrinterSurface {
public:
    virtual ~cPrinterSurface() = default;
    // Opens the document; false with `error` set when there is no printer to print on.
    virtual bool Begin(QString& error) = 0;
    virtual bool IsActive() const = 0;
    virtual double TwipsPerPixelX() const = 0;
    virtual double TwipsPerPixelY() const = 0;
    virtual double PrintableWidth() const = 0;
    virtual double PrintableHeight() const = 0;
    // The printer keeps its own font name; only these three reach it.
    virtual void SetFont(bool bold, double pointSize, bool underline) = 0;
    virtual double TextWidth(const QString& text) const = 0;
    virtual double LineHeight() const = 0;
    // The text with its top at `y`.
    virtual bool DrawText(double x, double y, const QString& text) = 0;
    // Lines and frames in black, `penTwips` wide.
    virtual bool DrawLine(double x1, double y1, double x2, double y2, double penTwips) = 0;
    virtual bool DrawBox(double x1, double y1, double x2, double y2, double penTwips) = 0;
    virtual bool NewPage() = 0;
    virtual bool EndDoc() = 0;
    // Drops a document that failed half way, so that nothing half built reaches the printer.
    virtual void Abort() = 0;
};

// A surface on a Qt paged device: a QPrinter (a CUPS printer or a PDF file) or a QPdfWriter.
// The device is not owned.
class cQtPrinterSurface : public cPrinterSurface {
public:
    explicit cQtPrinterSurface(QPagedPaintDevice* device);
    ~cQtPrinterSurface() override;
    bool Begin(QString& error) override;
    bool IsActive() const override;
    double TwipsPerPixelX() const override;
    double TwipsPerPixelY() const override;
    double PrintableWidth() const override;
    double PrintableHeight() const override;
    void SetFont(bool bold, double pointSize, bool underline) override;
    double TextWidth(const QString& text) const override;
    double LineHeight() const override;
    bool DrawText(double x, double y, const QString& text) override;
    bool DrawLine(double x1, double y1, double x2, double y2, double penTwips) override;
    bool DrawBox(double x1, double y1, double x2, double y2, double penTwips) override;
    bool NewPage() override;
    bool EndDoc() override;
    void Abort() override;

private:
    double PxX(double twips) const;
    double PxY(double twips) const;
    QPagedPaintDevice* device_;
    std::unique_ptr<QPainter> painter_;
    QFont font_;
};

// Prints a list view (a QTreeWidget in report form) as a table: a caption line, a bold header
// row, one line per item, optional grid lines, and the header row again at the top of every
// further page. The columns' widths in the list are scaled so that the table fills the
// printable width exactly.
//
// The printer is the one set by SetPrinter or SetSurface, else the system's default printer.
// A failed job is dropped from the printer (never left half open) and its reason kept for
// GetLastError. Items are counted in 32 bits, so a list of any length prints whole.
class cPrinting : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxColumns = 100;

    explicit cPrinting(QObject* parent = nullptr);
    ~cPrinting() override;

    // Only the bold flag, size and underline of the fonts reach the printer.
    QFont HeaderFont;  // 14 pt, bold, underlined
    QFont MainFont;    // 12 pt; its size and underline are used for the header row and lines
    qint32 ColumnSpacing = 60;
    bool DrawVerticalLines = false;
    bool DrawHorizontalLines = false;

    // Neither is owned; the latest call wins.
    void SetPrinter(QPagedPaintDevice* device);
    void SetSurface(cPrinterSurface* surface);

    // True when the document was completed; false when no list is given (LastError kept) or
    // the job failed (LastError says why).
    bool PrintListView(QTreeWidget* list, const QString& caption, bool selectedOnly);
    // Ends the page; inside a job the header row starts the next one.
    void NewPage();
    // The print dialog, modal on `owner`: the operator chooses the printer, or a PDF file,
    // which every machine has. False when cancelled, or unattended, where nobody could answer.
    // With `selection` the dialog offers the selection, and says whether it was chosen.
    static bool ChoosePrinter(QWidget* owner, QPrinter& printer, const QString& title,
                              bool* selection = nullptr);
    QString GetLastError() const { return lastError_; }

signals:
    // Connect these directly: the values passed by reference are read back on return.
    void CheckColWidth(QTreeWidget* list, int column, qint32& width);
    void PrintProgress(QTreeWidget* list, int percent, qint32 linesPrinted);
    void CheckPrintRow(QTreeWidget* list, qint32 itemIndex, bool& print, qint32 linesPrinted);
    void CheckPrintCell(QTreeWidget* list, qint32 itemIndex, int column, QString& text,
                        qint32 linesPrinted);

private:
    struct Failure {
        QString description;
    };
    void Print(const QString& text, bool lineEnd);
    void StartNewPage();
    void PrintHeaderRow();
    void DrawColumnLines();
    void Rule(double x1, double y1, double x2, double y2);
    void Check(bool done, const char* what);
    cPrinterSurface& Surface();

    cPrinterSurface* surface_ = nullptr;
    std::unique_ptr<cPrinterSurface> ownSurface_;
    std::unique_ptr<QPagedPaintDevice> defaultPrinter_;

    double scaleFactor_ = 1;
    qint32 columnLeft_[kMaxColumns + 1] = {};
    qint32 columnWidth_[kMaxColumns + 1] = {};
    int lastColumn_ = 0;
    qint64 totalWidth_ = 0;
    qint32 linesBottom_ = 0;
    qint32 headerTop_ = 0;
    qint32 leftMargin_ = 0;
    qint32 rightEdge_ = 0;
    qint32 textLeft_ = 0;
    QTreeWidget* currentList_ = nullptr;
    QString lastError_;
    double x_ = 0;
    double y_ = 0;
};

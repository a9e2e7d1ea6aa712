#pragma once
// The template editor: the template's XML on the left, a live preview of the prepared report
// on the right (redrawn shortly after each change, with the reason when the text does not
// read or run), and a list of the datasets' fields and the variables whose double-click puts
// the bracketed name at the cursor. "Diagramm einfügen ..." puts a chart over a dataset's
// fields at the cursor (TReportChartDialog). "Speichern" writes the file only when its text
// reads as a template; closing with unsaved changes asks whether to save them, and cancelling
// that question keeps the editor open.
#include "platform/report/ReportEngine.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

#include <memory>
#include <string>

namespace Ui {
class TReportDesigner;
class TReportChartDialog;
}
class QTreeWidgetItem;

namespace platform {

// Makes a window no larger than the screen's free area (and no smaller than its layout needs).
void FitScreen(QWidget& window);

// The choice of a chart's dataset, fields, kind, title and place; Xml() is the <Chart> element.
class TReportChartDialog : public QDialog {
    Q_OBJECT
public:
    explicit TReportChartDialog(const TReportData& data, QWidget* parent = nullptr);
    ~TReportChartDialog() override;
    // Chooses by the names as shown (dataset, kind as the file spells it, fields); false when
    // one is not offered.
    bool Choose(const std::string& dataSet, const std::string& kind, const std::string& y, const std::string& x = {},
        const std::string& label = {});
    std::string Xml() const;

private:
    void FillFields();

    std::unique_ptr<Ui::TReportChartDialog> FUi;
    const TReportData& FData;
};

class TReportDesigner : public QDialog {
    Q_OBJECT
public:
    // `data` (datasets, variables, pictures) must outlive the dialog. `text` is the template's
    // text; with `fileName` empty nothing can be saved.
    TReportDesigner(std::string fileName, const std::string& text, const TReportData& data, QWidget* parent = nullptr);
    ~TReportDesigner() override;

    std::string Text() const;
    void SetText(const std::string& text);
    bool IsModified() const;
    // Writes the file; false after showing why not.
    bool Save();
    // Prepares the report from the current text now.
    void RefreshPreview();
    // The sheet the preview shows; null when the text does not run.
    const QImage& PreviewPicture() const { return FPicture; }
    // Why the preview is empty; empty when it is not.
    std::string ErrorText() const;
    int PageCount() const { return static_cast<int>(FPrepared.Pages.size()); }
    // Puts the text at the cursor, on lines of its own.
    void InsertAtCursor(const std::string& text);
    void ChartBtnClick();

public slots:
    void reject() override;

private:
    void FillFieldTree();
    void ShowPage();
    void InsertName(QTreeWidgetItem* item);

    std::unique_ptr<Ui::TReportDesigner> FUi;
    std::string FFileName;
    const TReportData& FData;
    TPreparedReport FPrepared;
    QImage FPicture;
    QTimer FPreviewTimer;
};

} // namespace platform

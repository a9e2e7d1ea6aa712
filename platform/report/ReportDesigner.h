#pragma once
// The template editor: the template's XML on the left, a live preview of the prepared report
// on the right (redrawn shortly after each change, with the reason when the text does not
// read or run), and a list of the datasets' fields and the variables whose double-click puts
// the bracketed name at the cursor. "Speichern" writes the file only when its text reads as a
// template; closing with unsaved changes asks first.
#include "platform/report/ReportEngine.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

#include <memory>
#include <string>

namespace Ui {
class TReportDesigner;
}
class QTreeWidgetItem;

namespace platform {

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

#include "platform/report/ReportDesigner.h"

#include "platform/report/ReportOutput.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Streams.h"

#include "ui_ReportDesigner.h"

#include <QFontDatabase>
#include <QPixmap>

#include <cctype>
#include <map>

namespace platform {

namespace {

// Resolution of the preview picture.
constexpr double PreviewDpi = 96;

QString Quoted(const std::string& name)
{
    std::string result = "\"";
    for (char c : name) {
        result += c;
        if (c == '"')
            result += '"';
    }
    return QString::fromStdString(result + "\"");
}

} // namespace

TReportDesigner::TReportDesigner(
    std::string fileName, const std::string& text, const TReportData& data, QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TReportDesigner>())
    , FFileName(std::move(fileName))
    , FData(data)
{
    FUi->setupUi(this);
    if (!FFileName.empty())
        setWindowTitle(windowTitle() + QStringLiteral(" - ") + QString::fromStdString(FFileName));
    FUi->TemplateText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FUi->TemplateText->setPlainText(QString::fromStdString(text));
    FUi->TemplateText->document()->setModified(false);
    FUi->SaveBtn->setEnabled(!FFileName.empty());
    FUi->Splitter->setStretchFactor(0, 1);
    FUi->Splitter->setStretchFactor(1, 1);
    FillFieldTree();

    FPreviewTimer.setSingleShot(true);
    FPreviewTimer.setInterval(400);
    connect(&FPreviewTimer, &QTimer::timeout, this, &TReportDesigner::RefreshPreview);
    connect(FUi->TemplateText, &QPlainTextEdit::textChanged, this, [this] { FPreviewTimer.start(); });
    connect(FUi->PageSpin, &QSpinBox::valueChanged, this, [this] { ShowPage(); });
    connect(FUi->FieldTree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* item) { InsertName(item); });
    connect(FUi->SaveBtn, &QPushButton::clicked, this, [this] { Save(); });
    connect(FUi->CloseBtn, &QPushButton::clicked, this, &TReportDesigner::reject);
    RefreshPreview();
}

TReportDesigner::~TReportDesigner() = default;

std::string TReportDesigner::Text() const
{
    return FUi->TemplateText->toPlainText().toStdString();
}

void TReportDesigner::SetText(const std::string& text)
{
    FUi->TemplateText->setPlainText(QString::fromStdString(text));
    FUi->TemplateText->document()->setModified(true);
}

bool TReportDesigner::IsModified() const
{
    return FUi->TemplateText->document()->isModified();
}

std::string TReportDesigner::ErrorText() const
{
    return FPicture.isNull() ? FUi->ErrorLabel->text().toStdString() : std::string();
}

void TReportDesigner::RefreshPreview()
{
    FPreviewTimer.stop();
    FPrepared = {};
    try {
        FPrepared = PrepareReport(ReadReportTemplate(Text()), FData);
        FUi->ErrorLabel->clear();
    } catch (const Exception& e) {
        FUi->ErrorLabel->setText(QString::fromStdString(e.Message()));
    }
    const QSignalBlocker block(FUi->PageSpin);
    FUi->PageSpin->setMaximum(qMax(1, PageCount()));
    FUi->PageCountLabel->setText(QStringLiteral("von %1").arg(PageCount()));
    ShowPage();
}

void TReportDesigner::ShowPage()
{
    const int index = FUi->PageSpin->value() - 1;
    if (index < 0 || index >= PageCount()) {
        FPicture = QImage();
        FUi->PreviewImage->clear();
        FUi->PreviewImage->resize(0, 0);
        return;
    }
    FPicture = RenderReportPage(FPrepared.Pages[static_cast<std::size_t>(index)], PreviewDpi);
    FUi->PreviewImage->setPixmap(QPixmap::fromImage(FPicture));
    FUi->PreviewImage->resize(FPicture.size());
}

void TReportDesigner::FillFieldTree()
{
    QTreeWidget* tree = FUi->FieldTree;
    tree->clear();
    for (const TReportDataSetRef& ref : FData.DataSets) {
        if (!ref.DataSet)
            continue;
        auto* dataSetItem = new QTreeWidgetItem(tree, { QString::fromStdString(ref.Name) });
        const TFields& fields = ref.DataSet->Fields();
        std::vector<std::string> names;
        if (fields.Count() > 0) {
            for (int i = 0; i < fields.Count(); ++i)
                names.push_back(fields[i].FieldName());
        } else {
            for (int i = 0; i < ref.DataSet->FieldDefs().Count(); ++i)
                names.push_back(ref.DataSet->FieldDefs()[i].Name());
        }
        for (const std::string& name : names) {
            auto* item = new QTreeWidgetItem(dataSetItem, { QString::fromStdString(name) });
            item->setData(0, Qt::UserRole, QString::fromStdString(ref.Name) + "." + Quoted(name));
        }
    }
    std::map<std::string, QTreeWidgetItem*> categories;
    for (const auto& [name, value] : FData.Variables.Items()) {
        const std::string category = TReportVariables::Category(name);
        QTreeWidgetItem*& categoryItem = categories[category];
        if (!categoryItem)
            categoryItem = new QTreeWidgetItem(tree, { QString::fromStdString(category) });
        const std::string rest = name.size() > category.size() ? name.substr(category.size() + 1) : std::string();
        auto* item = new QTreeWidgetItem(categoryItem, { QString::fromStdString(rest) });
        bool plain = !rest.empty();
        for (unsigned char c : rest)
            plain = plain && (std::isalnum(c) || c == '_' || c >= 0x80);
        item->setData(0, Qt::UserRole,
            QString::fromStdString(category) + "." + (plain ? QString::fromStdString(rest) : Quoted(rest)));
    }
}

void TReportDesigner::InsertName(QTreeWidgetItem* item)
{
    const QString name = item ? item->data(0, Qt::UserRole).toString() : QString();
    if (name.isEmpty())
        return;
    FUi->TemplateText->insertPlainText("[" + name + "]");
    FUi->TemplateText->setFocus();
}

bool TReportDesigner::Save()
{
    if (FFileName.empty())
        return false;
    const std::string text = Text();
    try {
        ReadReportTemplate(text);
    } catch (const Exception& e) {
        MessageDlg("Die Vorlage wird nicht gespeichert:<BR>" + e.Message(), mtError, mbOK);
        return false;
    }
    try {
        SaveFileBytes(FFileName, text);
    } catch (const Exception& e) {
        MessageDlg("Die Vorlage lässt sich nicht speichern:<BR>" + e.Message(), mtError, mbOK);
        return false;
    }
    FUi->TemplateText->document()->setModified(false);
    return true;
}

void TReportDesigner::reject()
{
    if (IsModified() && !FFileName.empty()) {
        if (AskQuestion("Die Vorlage wurde geändert.<BR>Änderungen speichern?") && !Save())
            return;
    }
    QDialog::reject();
}

} // namespace platform

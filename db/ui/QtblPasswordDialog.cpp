/*
 * Runs the modal password question. OK stores the field's text, cut to 255 characters, and
 * accepts; Cancel rejects. AskTablePassword copies the stored password out only on acceptance.
 */
#include "db/ui/QtblPasswordDialog.h"

#include "ui_QtblPasswordDialog.h"

namespace quill {

TPassDialog::TPassDialog(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TPassDialog>())
{
    FUi->setupUi(this);
    setFixedSize(216, 118);
    connect(FUi->cbOk, &QPushButton::clicked, this, &TPassDialog::cbOkClick);
    connect(FUi->cbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TPassDialog::~TPassDialog()
{
    // The typed password does not outlive the dialog in its field.
    FUi->Pass->clear();
}

void TPassDialog::cbOkClick()
{
    // The cut counts UTF-16 units before conversion to UTF-8, so the stored string can hold more
    // than 255 bytes.
    FPassword = FUi->Pass->text().left(255).toStdString();
    accept();
}

bool AskTablePassword(const std::string& name, std::string& password)
{
    TPassDialog dialog;
    dialog.Form().Pass->clear();
    dialog.Form().lbName->setText(QString::fromStdString(name));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.Password();
    return true;
}

} // namespace quill

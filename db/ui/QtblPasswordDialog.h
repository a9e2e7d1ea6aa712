#pragma once
// The modal "Table authentication" dialog that asks for the password of an encrypted table.
#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TPassDialog;
}

namespace quill {

class TPassDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPassDialog(QWidget* parent = nullptr);
    ~TPassDialog() override;

    Ui::TPassDialog& Form() const { return *FUi; }
    // What OK took from the password field (cut to 255 characters).
    const std::string& Password() const { return FPassword; }

private:
    void cbOkClick();

    std::unique_ptr<Ui::TPassDialog> FUi;
    std::string FPassword;
};

// Shows the dialog for the table `name`; true with the password entered when closed with OK,
// false with `password` unchanged when cancelled.
bool AskTablePassword(const std::string& name, std::string& password);

} // namespace quill

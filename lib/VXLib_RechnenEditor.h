#pragma once
// The formula editor: the small modal window in which a characteristic formula is written or
// corrected. Palettes of operators and functions insert their item at the caret of the formula
// ("sin(r)" goes in as "sin( )" with the caret after the parenthesis), a menu offers the
// operands the application registered (their descriptions as hints), and "Formel testen"
// evaluates the formula and shows the result, or the error with a "^" under the failing
// character. One window per process, created on first use.
#include <QDialog>
#include <QMenu>
#include <memory>
#include <string>
#include <string_view>

class QListWidgetItem;

namespace Ui {
class TFoFormeleditor;
}

namespace vxlib {

class TFoFormeleditor : public QDialog {
    Q_OBJECT
public:
    explicit TFoFormeleditor(QWidget* parent = nullptr);
    ~TFoFormeleditor() override;

    Ui::TFoFormeleditor& Form() const { return *FUi; }
    QMenu& LokalFormeln() { return FOperands; }

    // Inserts a palette or menu text at the caret of Original.
    void InsertAtCaret(const std::string& item);
    // "Formel testen".
    void TestFormula();
    // Fills the operand menu from the registered operands.
    void FillOperandMenu();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void PaletteClicked(QListWidgetItem* item);

    std::unique_ptr<Ui::TFoFormeleditor> FUi;
    QMenu FOperands;
};

// The line under a formula that marks its error: "^" in column errorPos (the first column for
// 0), a blank, and the text.
std::string FormulaMarkerLine(int errorPos, std::string_view errorText);

// The modal editor on `formula`; true with the trimmed text when confirmed, false (the formula
// unchanged) when cancelled.
bool EditFormula(std::string& formula);
// The error editor: shows the user's text and the evaluated text with the marker line; on OK
// both take the trimmed texts of the editor, on cancel both stay.
void ShowFormulaError(std::string& original, std::string& formula, const std::string& title, int errorPos,
    const std::string& errorText);
// Makes ShowFormulaError the error editor of the formula language.
void InstallFormulaEditor();
// The editor window, nullptr before its first use.
TFoFormeleditor* FormulaEditor();

} // namespace vxlib

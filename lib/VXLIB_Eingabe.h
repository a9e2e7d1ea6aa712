#pragma once
// Modal input and question dialogs: Eingabe (enter a text), Frage (yes/no), Achtung (yes/no
// with the warning sign, "no" preselected) and Hinweis (a note that is only acknowledged).
//
// The four operations ask through the prompt service (platform/rtl/Prompt.h), so tests answer
// them from a script; the window program answers with the dialog TFoEingabe, which the Qt
// prompts of vxlib_QtPrompts install. Prompts are HTML: "<BR>" breaks lines, and so does CR LF.
//
// Each dialog is created for its question and freed afterwards. It writes one line to the
// debug log (category "DLG": caption, a blank and the prompt), stays on top, and can fill its
// text field from a barcode reader on a serial port: every scan up to its CR LF becomes the
// entry and confirms the dialog half a second later; what follows the CR LF is kept for the
// next scan.
#include "platform/rtl/Prompt.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class TFoEingabe;
}

namespace vxlib {

class TComPort;

// Text entry; true when confirmed, `text` then holding the entry (unchanged otherwise). Left
// and Top place the dialog (0 and 0: centred); a barcode port name connects the reader.
bool Eingabe(std::string_view prompt, std::string& text, int left = 0, int top = 0, std::string_view barcodePort = {});
// Yes/no question; true for "&Ja". Enter answers yes, Escape and the close box no.
bool Frage(std::string_view text);
// Yes/no question with the warning sign; Enter and Escape both answer no.
bool Achtung(std::string_view text);
// A note acknowledged with "&Weiter".
void Hinweis(std::string_view text);
// Says in a note that waits that the settings file could not be written, followed by what
// therefore holds only until the program ends or is not stored ("Die Einstellungen gelten nur
// bis zum Programmende."): the values are in use, the file keeps what it held.
void EinstellungsdateiNichtGeschrieben(std::string_view bisProgrammende);

class TFoEingabe : public QDialog {
    Q_OBJECT
public:
    explicit TFoEingabe(QWidget* parent = nullptr);
    ~TFoEingabe() override;

    Ui::TFoEingabe& Form() const { return *FUi; }

    bool FirstActivation = true;
    bool UseAlternateKeyboard = false;
    double MinValue = 0;
    double MaxValue = 0;
    int Decimals = 3; // of the numeric field, 0 to 6
    int RequestedLeft = 0;
    int RequestedTop = 0;
    std::string UnitText = "mm";
    std::string BarcodePort;
    std::string BarcodeBuffer;

    // The numeric field's format from Decimals, UnitText, MinValue and MaxValue.
    void ApplyNumericFormat();
    // Characters received from the barcode reader.
    void BarcodeReceived(const std::string& characters);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void LayOut();
    void ConnectReader();

    std::unique_ptr<Ui::TFoEingabe> FUi;
    std::unique_ptr<TComPort> FReader;
    bool FScanPending = false;
};

// The dialog that is open at the moment (nullptr when none). A message shown while it is open
// stands in front of it, beside it (vxlib_msg).
extern QPointer<TFoEingabe> ActiveInputDialog;

// The dialogs behind the prompt kinds Input, Question, Warning and Note.
platform::TPromptAnswer ShowInputDialog(const platform::TPromptRequest& request);

} // namespace vxlib

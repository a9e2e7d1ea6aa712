#pragma once
// The device master-data screens: named set-ups of the charge amplifiers (Setup_LV), the
// transient recorder (Setup_TR), the ignition devices (Setup_KLD) and the external sources
// (Setup_Ext), chosen by title when a test plan is made. Each screen is a navigator bar over
// a grid of its table; a changed row is posted or cancelled by the data module's question
// before the cursor leaves it (navigator moves, Page Up/Down and the arrow keys in the grid)
// and before the main window leaves the screen (a row that cannot be posted keeps the screen),
// and the navigator's export button keeps the current row as the defaults of new rows.
//
// Code columns show their texts (TC 0 "DC(long)" ...). What the operator types into a cell is
// checked against the column's limits (a number outside them or no number, an empty value where
// the column needs one, a value that is not in the column's list, a text longer than its field,
// a full range that does not read as one, a title another row has) and refused with a message
// at the cell; the program's own writes (defaults of new rows, the data module's corrections)
// are not limited. A row is posted only with a title of its own: an empty or taken title (a new
// row left untitled, a copied row) stops the post with the message at its title cell
// (TTitelPruefung).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/uPRVMainForm.h"
#include "lib/KNGDBControls.h"
#include "platform/db/DataSource.h"

namespace platform {
class TDataSet;
class TDataSource;
class TDBGrid;
class TField;
class TCurveChart;
} // namespace platform

class QSplitter;

namespace prv {

// The title of a master-data row (a device set-up, a characteristic map): plans choose the row
// by it, so it is required, fits its field, and is a name no other row of the table has
// (TitelGleich: trimmed, without regard to case). A title typed into its cell is taken trimmed
// or refused there; every post of a row (the navigator, the row question, a click on another
// row) is checked again and stopped (EAbort) with the reason at the title cell, the row kept
// for mending. A row being edited whose title is the stored one passes.
class TTitelPruefung : public platform::TDataLink {
public:
    // How many stored rows of the table carry a title TitelGleich finds equal (the row being
    // edited counted as stored).
    using TAnzahl = std::function<int(const std::string& titel)>;
    // `offen`: whether the screen is open; posts are checked only then.
    TTitelPruefung(platform::TDBGrid& grid, std::function<bool()> offen);
    ~TTitelPruefung() override;

    // The title column: its field, its caption (the messages name it), and the count; without
    // a count, titles are not compared with the other rows'.
    void Einrichten(std::string feld, std::string spaltenName, TAnzahl anzahl);
    // Gives the title field of the open table its text input (after each opening).
    void FeldEinrichten();
    // Why `titel` cannot stand as the title of the current row (empty, too long for the field,
    // another row's), or empty.
    std::string Fehler(const platform::TField& feld, const std::string& titel) const;

protected:
    void EditingChanged() override;
    // Runs at the start of every post (and of every move that posts).
    void UpdateData() override;

private:
    platform::TDBGrid& FGrid;
    std::function<bool()> FOffen;
    std::string FFeld;
    std::string FSpaltenName;
    TAnzahl FAnzahl;
    // The title of the row as stored when its edit began; none while a new row is inserted.
    std::optional<std::string> FGespeicherterTitel;
};

// What a master-data screen takes from the data module.
struct TStammdatenDaten {
    platform::TDataSet* Tabelle = nullptr;
    platform::TDataSource* Quelle = nullptr;
    // Posts or cancels a pending change of the row, as the operator answers.
    std::function<void(platform::TDataSet&)> ConfirmPostOrCancel;
    // How many stored rows of the table carry the title (TTitelPruefung::TAnzahl).
    TTitelPruefung::TAnzahl TitelAnzahl;
};

// The limits and texts of one column.
struct TStammdatenSpalte {
    std::string Feld;
    std::string Titel;
    std::string Format; // display format of a number column
    double Minimum = -1e300;
    double Maximum = 1e300;
    bool Pflicht = false; // no empty value
    std::vector<std::string> Texte; // texts of the codes 0, 1, ... (a code column)
    int ErsterCode = 0; // code of the first text
    std::vector<std::string> Auswahl; // values offered by the cell's pick list
    bool Drehfeld = false; // a whole number edited with a spin box
    bool Eindeutig = false; // the title (TTitelPruefung)
    bool Messbereich = false; // a full range such as "250,00 bar"
};

class TFrStammdaten : public TPRVFrame {
    Q_OBJECT
public:
    TFrStammdaten(const char* name, std::string captionPath, std::string layoutSection, vxlib::TKNGNavBtnSet buttons,
        std::string defaultsSection, QWidget* parent = nullptr);
    ~TFrStammdaten() override;

    void SetDaten(const TStammdatenDaten& daten);
    const TStammdatenDaten& Daten() const { return FDaten; }

    virtual void Anzeigen();
    void Verlassen() override;
    void Wiederanzeigen() override { Anzeigen(); }
    bool VerlassenVorbereiten() override { return ZeileVerlassen(); }

    bool Offen() const { return FOffen; }
    platform::TDBGrid& Grid() const { return *FGrid; }
    vxlib::TKNGDBNavigator& Navigator() const { return *FNavigator; }
    // The columns as prepared for the last opening.
    const std::vector<TStammdatenSpalte>& Spalten() const { return FSpalten; }
    const std::string& DefaultsSection() const { return FDefaultsSection; }

protected:
    // The columns of the screen; called on every opening (limits may follow settings).
    virtual std::vector<TStammdatenSpalte> SpaltenVorbereiten() = 0;
    QWidget* Arbeitsflaeche() const { return FArbeitsflaeche; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FelderEinrichten();
    void EingabeEinrichten(platform::TField& f, const TStammdatenSpalte& s);
    bool ZeileVerlassen();
    // The current row becomes the defaults of new rows (SaveRecordToIni); a value the settings
    // file cannot hold, or a file that could not be written, is said in a note that waits.
    void VorgabenSpeichern();

    std::string FCaptionPath;
    std::string FLayoutSection;
    std::string FDefaultsSection;
    TStammdatenDaten FDaten;
    std::vector<TStammdatenSpalte> FSpalten;
    bool FOffen = false;
    vxlib::TKNGDBNavigator* FNavigator = nullptr;
    platform::TDBGrid* FGrid = nullptr;
    std::unique_ptr<TTitelPruefung> FTitel;
    QWidget* FArbeitsflaeche = nullptr;
};

class TFrLadungsverstaerker : public TFrStammdaten {
    Q_OBJECT
public:
    explicit TFrLadungsverstaerker(QWidget* parent = nullptr);

protected:
    std::vector<TStammdatenSpalte> SpaltenVorbereiten() override;
};

class TFrTransientenrecorder : public TFrStammdaten {
    Q_OBJECT
public:
    explicit TFrTransientenrecorder(QWidget* parent = nullptr);
    platform::TCurveChart& Chart() const { return *FChart; }
    QSplitter& Splitter() const { return *FSplitter; }

    void Anzeigen() override;
    void Verlassen() override;

protected:
    std::vector<TStammdatenSpalte> SpaltenVorbereiten() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSplitter* FSplitter = nullptr;
    QWidget* FChartPanel = nullptr;
    platform::TCurveChart* FChart = nullptr;
};

class TFrZuendgeraete : public TFrStammdaten {
    Q_OBJECT
public:
    explicit TFrZuendgeraete(QWidget* parent = nullptr);

protected:
    std::vector<TStammdatenSpalte> SpaltenVorbereiten() override;
};

class TFrExternDevice : public TFrStammdaten {
    Q_OBJECT
public:
    explicit TFrExternDevice(QWidget* parent = nullptr);

protected:
    std::vector<TStammdatenSpalte> SpaltenVorbereiten() override;
};

// The recorder's sample intervals as the pick lists offer them: µs with three decimals.
std::vector<std::string> SampleIntervallTexte();

} // namespace prv

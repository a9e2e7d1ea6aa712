#pragma once
// "Datenarchivierung": the administrator's form for archiving test orders. Orders are chosen in
// the grid (by hand or by their test dates), the archive folder in the folder tree; the form
// archives the chosen orders there, re-archives one archive folder, registers every order of
// an archive folder, and deletes the orders whose data is gone. The work itself is
// TArchivierung's.
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFileSystemModel;

namespace Ui {
class TFoArchivierung;
}

namespace prv {

class TDMPRV;

// The status texts of the archive's order grid (0 "vorhanden", 1 "archiviert", 2 "gelöscht").
std::string ArchivStatusText(int status);

class TFoArchivierung : public QDialog {
    Q_OBJECT
public:
    // Works on the data module DMPRV: shows every order, whatever its status.
    explicit TFoArchivierung(QWidget* parent = nullptr);
    ~TFoArchivierung() override;

    Ui::TFoArchivierung& Form() const { return *FUi; }

    // The folder in the edit "Archivordner": updates the free-space line and whether it can be
    // re-archived.
    void SetArchivordner(const std::string& ordner);
    std::string Archivordner() const;

    // The keys of the selected orders, from the grid's first row on.
    std::vector<std::int32_t> SelektierteAuftraege() const;
    // Selects the orders tested within "von" to "bis" (whole days).
    void SelektierenClick();
    void AufhebenClick();
    void archivbtnClick();
    void rearchivbtnClick();
    void RegisterAllClick();
    void AuftraegeVerifizierenClick();
    // "neu": creates the folder of the edit and takes it as the archive path.
    void NeuClick();

protected:
    void done(int result) override;

private:
    class TLauf;
    // The buttons that start an operation or end the form.
    std::vector<QWidget*> Knoepfe() const;
    void SelektionAnzeigen();
    // The status column with the archive's texts, or (closing) as the order list shows it.
    void StatusTexteSetzen(bool eigene);
    void GridAuffrischen();
    // The archive folder of the edit is fit for archiving into; otherwise says why and puts the
    // operator back into the edit.
    bool ArchivordnerPruefen();
    // Shows the archive folder in the tree (opened up to it and scrolled to it).
    void OrdnerImBaumZeigen();

    std::unique_ptr<Ui::TFoArchivierung> FUi;
    TDMPRV& FDM;
    QFileSystemModel* FOrdnerModell = nullptr;
    bool FGeschlossen = false;
    bool FBaumFolgt = true; // the tree follows the folder until the operator clicks in it
    bool FLaeuft = false; // an operation of the form runs
};

// Shows the archive form modally.
void ArchivierungZeigen();

} // namespace prv

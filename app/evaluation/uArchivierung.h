#pragma once
// Archiving of test orders: an order folder (curve files and the snapshot files of the order's
// rows) is copied into an archive folder and the order is marked archived, optionally with its
// local data deleted. Because the snapshots hold every row of the order, an archive copy is
// self-contained: re-archiving copies it back into the data folder and rebuilds the order, its
// shots, values and characteristics as new rows under a new key.
//
// Nothing is marked or deleted before every file of an order has been copied and checked
// (count and sizes), and a failed copy leaves the target as it was. Snapshot files are checked
// whole before the first row is inserted; an import that still fails is taken back, so an
// order is either complete or not there.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace platform {
class TDataSet;
}

namespace prv {

class TDMPRV;

inline constexpr std::string_view MeldungArchivUnvollstaendig = "Archivdaten sind unvollständig";
inline constexpr std::string_view FrageUeberschreiben = "Auftrag existiert bereits<BR>Überschreiben?";
inline constexpr std::string_view MeldungExistiertBereits = "Auftrag existiert bereits";

// The snapshot files of an order folder, in the order they are imported.
inline constexpr const char* SnapshotAuftrag = "Auftrag.ini";
inline constexpr const char* SnapshotZuendungen = "Zuendungen.ini";
inline constexpr const char* SnapshotMesswerte = "Messwerte.ini";
inline constexpr const char* SnapshotMerkmale = "Merkmale.ini";

// Checks a snapshot text against the table it is to be imported into, without changing
// anything: the text ends with a line break, holds only section lines and key=value lines, its
// sections are RECORD_0000, RECORD_0001 ... in order, every key names a field of the table,
// every record has keys, those of the first, and every value that the import would take is
// accepted by its field (tried on an inserted row that is cancelled, without the table's insert
// events). `ohne` names a field the import forces (its values are not tried). False with the
// reason in `fehler`; `datensaetze` is the number of records.
bool PruefeSnapshotText(platform::TDataSet& table, std::string_view text, const std::string& ohne, std::string& fehler,
    int& datensaetze);
// The same for a file found without regard to case; a missing file is fine (nothing to import).
bool PruefeSnapshotDatei(platform::TDataSet& table, const std::string& datei, const std::string& ohne,
    std::string& fehler);

// Why the entries of an archive folder may not be read or copied: an entry that is not a
// regular file (a FIFO, a device ...), a link that leads out of the folder or to anything but a
// regular file, or two names that differ only in case (the station finds names without regard
// to case, so which is the order's cannot be told); empty when all are fine. Sub-folders are not
// looked at.
std::string ArchivEintragFehler(const std::string& ordner);
// "<a> und <b> unterscheiden sich nur in der Schreibweise" for the first two names that differ
// only in case; empty when there are none.
std::string SchreibweisenFehler(const std::vector<std::string>& namen);

// The files of `ordner` that a copy of the folder takes: regular files and links to regular
// files, without leftovers of a store or copy that a crash broke off (IstSpeicherRest,
// "~*.kopie", "~*.vorher") and without the marker of a store. Sub-folders are not taken. False with `fehler`
// naming the first entry that keeps the folder from being copied whole: a FIFO, device or
// socket, a link to anything but a regular file, a folder in a curve file's place, a curve
// file larger than its reader takes (MaxKurvendateiBytes), or two names that differ only in
// case.
bool KopierbareDateien(const std::string& ordner, std::vector<std::string>& namen, std::string& fehler);

// Copies the files of `quelle` (KopierbareDateien; a link as the file it leads to) into `ziel`
// (created with its parents) with the progress window titled `titel`. The files are copied
// under short temporary names and checked by size; only when all are there are they renamed
// into place. A file of `ziel` spelled in another case is replaced by the copy, as the station
// would read it in the copy's place. The files the copy replaces or removes keep a second name
// ("~*.vorher") until every file is in place and checked. On failure or cancel, also while the
// files are renamed into place, `ziel` is put back as it was (the replaced and removed files
// back, no file of the copy, a folder created here removed), and `fehler` says why.
bool KopiereOrdnerDateien(const std::string& quelle, const std::string& ziel, const std::string& titel,
    std::string& fehler);

// "<free KiB> Kbytes frei" for the file system holding the folder; empty when it cannot be read.
std::string FreierPlatzText(const std::string& ordner);

// Whether an order tested from `erste` to `letzte` lies within "von" to "bis", by whole days.
bool ImZeitraum(platform::TDateTime erste, platform::TDateTime letzte, platform::TDateTime von, platform::TDateTime bis);

// Why `ordner` cannot take the archive (a folder it may not be, or the data folder); empty
// when it can.
std::string ArchivordnerFehler(const std::string& ordner);

// The operations of the archive form on the data module DMPRV; messages go through the prompt
// service. One order's failure is reported and the next order follows: an operation over many
// orders or folders names what it could not do in one note that waits for the operator, once it
// is through (each message would have replaced the one before it, and the summary that follows
// the last).
class TArchivierung {
public:
    explicit TArchivierung(TDMPRV& dm);

    // Archives the orders (keys in selection order) into `archivPfad`; returns how many were
    // archived. An archive folder that is the data folder is refused. Why an order was not
    // archived is kept in Gruende() and said in the note "Nicht archiviert:".
    int Archivieren(const std::vector<std::int32_t>& keys, const std::string& archivPfad, bool lokalLoeschen,
        bool ausListeLoeschen);
    // Re-archives one archive folder as a new order with status 1 whose shot count is the
    // number of shot rows imported; true when it was made. What stops it is shown at once; an
    // order it replaced that could not be deleted is said in a note.
    bool Rearchivieren(const std::string& ordner);
    // Registers the order of every sub-folder of `archivOrdner` (the shot count as stored);
    // returns how many were made. The folders left out: the note "Nicht registriert:".
    int AlleRegistrieren(const std::string& archivOrdner);
    // Deletes every order without data (no folder, or no Auftrag.ini or Zuendungen.ini in it,
    // old ".csv" snapshots renamed ".ini" first) unless it still has shot rows; returns how
    // many were deleted. The orders that could not be: the note "Nicht gelöscht:".
    int OhneDatenLoeschen();

    // The reasons of the last operation for what it did not do, one per order or folder.
    const std::vector<std::string>& Gruende() const { return FGruende; }

private:
    // Keeps why the order was not archived for Gruende(); false.
    bool NichtArchiviert(const std::string& grund);
    // A reason: kept for the note of an operation over many folders, shown at once otherwise.
    void Melden(std::string_view grund);
    // The note of the reasons kept, under `titel` (none when empty); nothing when none was.
    void GruendeZeigen(const std::string& titel) const;
    // The order's status, posted; raises when it cannot be (the row then stays as it was).
    void StatusSetzen(std::int32_t pakey, int status);
    bool ArchiviereAuftrag(std::int32_t pakey, const std::string& archivPfad, bool lokalLoeschen, bool ausListeLoeschen);
    // Checks the folder's snapshots, copies it into the data folder and imports it; `fragen`:
    // an existing ID is asked about (re-archiving) instead of reported (registering).
    bool Einlesen(const std::string& ordner, bool fragen, bool zaehlen);
    // Why re-archiving would refuse the archive folder whatever the database holds (its
    // entries, the order ID, the snapshots); empty when it would take it.
    std::string RearchivFehler(const std::string& ordner);

    TDMPRV& FDM;
    std::vector<std::string> FGruende;
    bool FSammeln = false; // Melden keeps the reasons for the note
};

} // namespace prv

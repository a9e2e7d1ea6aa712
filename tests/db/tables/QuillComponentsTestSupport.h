#pragma once
// Helpers for the tests of the engine's components: a database in a fresh folder (a database
// file or the folder itself), orders and shots tables shaped like the station's, and short
// ways to fill and read them.
#include "db/storage/QSFSEngine.h"
#include "db/tables/QuillDatabase.h"
#include "db/tables/QuillTable.h"
#include "db/ui/QTblUICallbacks.h"
#include "support/TempDir.h"
#include "tests/db/tables/TablesTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace comptest {

enum class TDatabaseKind { File, Folder, Memory };

// A connected database component with a name of its own in the default session. While it
// exists, flushes hand data to the operating system only (no fsync).
class TTestDatabase {
public:
    explicit TTestDatabase(TDatabaseKind kind = TDatabaseKind::File);
    ~TTestDatabase();
    TTestDatabase(const TTestDatabase&) = delete;
    TTestDatabase& operator=(const TTestDatabase&) = delete;

    quill::TQuillDatabase& Database() { return *FDatabase; }
    const std::string& Name() const { return FDatabase->DatabaseName(); }
    const std::string& Folder() const { return FDir.Path(); }
    std::string FilePath() const { return FDir / "test.qdb"; }

    // A table component of this database (closed).
    std::unique_ptr<quill::TQuillTable> Table(const std::string& tableName);
    // Creates PA_auftraege: PruefauftragsID string(40), Status smallint, PPKey integer,
    // Erstelldatum date, Zuendstrom float, Notiz memo, Pakey autoinc; indexes PAID_PaKey
    // (PruefauftragsID case-insensitive;Pakey, primary unique), Status, Pakey.
    void CreateOrders(const std::string& tableName = "PA_auftraege");
    // Creates Pa_Zuendungen: Pakey integer (required), Schuss integer, Valid smallint,
    // Zeitpunkt datetime; index Pakey_Schuss (Pakey;Schuss, unique).
    void CreateShots(const std::string& tableName = "Pa_Zuendungen");

private:
    testsupport::TempDir FDir;
    std::unique_ptr<quill::TQuillDatabase> FDatabase;
    bool FSyncBefore;
    quill::TQSFSFlushPolicy FPolicyBefore;
};

// Engine dialogs that record what they were asked and answer table passwords from a script.
class TRecordingDialogs : public quill::TEngineDialogs {
public:
    TRecordingDialogs();
    ~TRecordingDialogs() override;
    void BuildIndexesStart(const std::string& tableName, int percent) override;
    void BuildIndexesStep(int percent) override;
    void BuildIndexesFinish(int percent) override;
    // Answers with the next scripted password; false (cancel) when none is left.
    bool AskTablePassword(const std::string& name, std::string& password) override;

    std::vector<std::string> Calls;
    std::vector<std::string> Passwords;

private:
    quill::TEngineDialogs* FPrevious;
};

// Appends an order (status < 0: NULL) and returns its Pakey.
int32_t AddOrder(quill::TQuillDataset& orders, const std::string& id, int status, int ppKey = 0);
void AddShot(quill::TQuillDataset& shots, int32_t pakey, int32_t schuss, int valid = 1);
// The values of a field of every record in order, as texts ("<null>" for NULL); the position
// is kept.
std::vector<std::string> Column(quill::TQuillDataset& dataset, const std::string& field);
using tabletest::ErrorOf;

} // namespace comptest

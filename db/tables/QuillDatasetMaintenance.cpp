// TQuillDataset: operations on a whole table: create, delete, empty, rename, save an in-memory
// table, import another dataset, restructure and repair through a backup copy.
#include "db/tables/QuillDataset.h"

#include "db/storage/QTblCommon.h"
#include "db/tables/QuillDatabaseManager.h"
#include "db/tables/QuillDatasetSupport.h"
#include "db/tables/QuillSession.h"
#include "db/tables/QuillTableFormat.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace quill {

using namespace platform;
using support::Quoted;
using support::Raise;

namespace {

// Holds a database-use flag of a dataset for a scope.
class TDBFlagScope {
public:
    TDBFlagScope(TQuillDataset& dataset, int32_t flag)
        : FDataset(dataset)
        , FFlag(flag)
        , FHeld((dataset.DBFlags() & (1u << flag)) != 0)
    {
        dataset.SetDBFlag(flag, true);
    }
    ~TDBFlagScope()
    {
        if (FHeld)
            return;
        try {
            FDataset.SetDBFlag(FFlag, false);
        } catch (...) {
        }
    }
    TDBFlagScope(const TDBFlagScope&) = delete;
    TDBFlagScope& operator=(const TDBFlagScope&) = delete;

private:
    TQuillDataset& FDataset;
    int32_t FFlag;
    bool FHeld;
};

// The data manager of a table for one operation, released at the end.
constexpr size_t MaxNameLength = 253;

std::string CutName(const std::string& name)
{
    const std::u16string wide = Utf8ToUtf16(name);
    return wide.size() > MaxNameLength ? Utf16ToUtf8(wide.substr(0, MaxNameLength)) : name;
}

bool IsBlobSourceType(TFieldType type)
{
    return type >= ftBlob && type <= ftTypedBinary;
}

// What a field's value is, for telling whether another field holds it unchanged.
enum class TValueKind { Text, Bytes, Integer, Boolean, Float, Date, Blob };

TValueKind ValueKindOf(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return TValueKind::Text;
    case ftBytes:
    case ftVarBytes:
        return TValueKind::Bytes;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
        return TValueKind::Integer;
    case ftBoolean:
        return TValueKind::Boolean;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return TValueKind::Float;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return TValueKind::Date;
    default:
        return TValueKind::Blob;
    }
}

// A number as a field holds it: a 64-bit integer or a double, compared exactly.
struct TExactNumber {
    bool Integral;
    int64_t Integer;
    double Float;
};

TExactNumber ExactNumberOf(const TField& field, TValueKind kind)
{
    if (kind == TValueKind::Integer)
        return {true, field.AsLargeInt(), 0};
    return {false, 0, kind == TValueKind::Date ? field.AsDateTime() : field.AsFloat()};
}

bool SameNumber(const TExactNumber& a, const TExactNumber& b)
{
    if (a.Integral && b.Integral)
        return a.Integer == b.Integer;
    if (!a.Integral && !b.Integral)
        return a.Float == b.Float || (std::isnan(a.Float) && std::isnan(b.Float));
    const TExactNumber& integral = a.Integral ? a : b;
    const double d = a.Integral ? b.Float : a.Float;
    return d >= -0x1p63 && d < 0x1p63 && std::trunc(d) == d && static_cast<int64_t>(d) == integral.Integer;
}

std::string WithoutTrailingZeros(std::string bytes)
{
    bytes.erase(bytes.find_last_not_of('\0') + 1);
    return bytes;
}

// A field as one side of the check below.
class TFieldSide {
public:
    explicit TFieldSide(const TField& field)
        : FField(field)
    {
    }
    TFieldType Type() const { return FField.DataType(); }
    // The value as its field shows it.
    std::string Text() const { return FField.AsString(); }
    // The text the value converts to, whole.
    std::string ConvertedText() const { return FField.AsVariant().AsString(); }
    bool Truth() const { return FField.AsBoolean(); }
    TExactNumber Number() const { return ExactNumberOf(FField, ValueKindOf(Type())); }
    double Float() const { return FField.AsFloat(); }

private:
    const TField& FField;
};

// An engine value as one side of the check below; converted, when given, is the value in the
// form of the text or byte field it goes to.
class TValueSide {
public:
    explicit TValueSide(const TQTblValue& value, const TQTblValue* converted = nullptr)
        : FValue(value)
        , FConverted(converted)
    {
    }
    TFieldType Type() const { return static_cast<TFieldType>(FValue.Type()); }
    std::string Text() const { return obValueText(FValue); }
    std::string ConvertedText() const { return obValueText(FConverted != nullptr ? *FConverted : FValue); }
    bool Truth() const { return FValue.GetBoolean(); }
    TExactNumber Number() const
    {
        switch (Type()) {
        case ftSmallint:
            return {true, FValue.GetSmallInt(), 0};
        case ftWord:
            return {true, FValue.GetWord(), 0};
        case ftInteger:
        case ftAutoInc:
            return {true, FValue.GetInteger(), 0};
        case ftLargeint:
            return {true, FValue.GetLargeInt(), 0};
        case ftDate:
        case ftTime:
        case ftDateTime:
            return {false, 0, FValue.GetDateTime()};
        default:
            return {false, 0, FValue.GetFloat()};
        }
    }
    double Float() const { return FValue.GetFloat(); }

private:
    const TQTblValue& FValue;
    const TQTblValue* FConverted;
};

// The field to holds the value from, put into it, unchanged: a text is not cut, a number
// neither rounded nor out of its type's range, a time stamp keeps its date and time, a truth
// value stands for 0, 1 or -1. Otherwise reason says what the value would become.
template <class TSide>
bool HoldsValue(const TSide& from, const TSide& to, std::string& reason)
{
    const TValueKind source = ValueKindOf(from.Type());
    const TValueKind target = ValueKindOf(to.Type());
    if (target == TValueKind::Blob)
        return true;
    if (to.Type() == ftCurrency && !FitsCurrency(to.Float())) {
        reason = "it is out of the range of Currency";
        return false;
    }
    if (target == TValueKind::Text || target == TValueKind::Bytes) {
        return obKeepsText(from.ConvertedText(), to.Text(),
            target == TValueKind::Bytes || source == TValueKind::Bytes, reason);
    }
    bool kept;
    if (source == TValueKind::Text || source == TValueKind::Bytes || source == TValueKind::Blob) {
        // A text read as a number, truth value or time stamp reads back as that text.
        kept = target == TValueKind::Boolean ? SameText(to.Text(), from.Text()) : to.Text() == from.Text();
    } else if (source == TValueKind::Boolean || target == TValueKind::Boolean) {
        if (source == TValueKind::Boolean && target == TValueKind::Boolean) {
            kept = from.Truth() == to.Truth();
        } else {
            const bool truth = source == TValueKind::Boolean ? from.Truth() : to.Truth();
            const TExactNumber number = source == TValueKind::Boolean ? to.Number() : from.Number();
            kept = truth ? SameNumber(number, {true, 1, 0}) || SameNumber(number, {true, -1, 0})
                         : SameNumber(number, {true, 0, 0});
        }
    } else {
        kept = SameNumber(from.Number(), to.Number());
    }
    if (!kept)
        reason = "it would be stored as " + Quoted(to.Text());
    return kept;
}

// The type a text is read as for a number or time stamp field of the kind: wide enough to
// show what the field would lose of it.
TFieldType WideTypeOf(TValueKind kind)
{
    switch (kind) {
    case TValueKind::Integer:
        return ftLargeint;
    case TValueKind::Date:
        return ftDateTime;
    default:
        return ftFloat;
    }
}

} // namespace

bool obHoldsValueOf(const TField& from, const TField& to, std::string& reason)
{
    return HoldsValue(TFieldSide(from), TFieldSide(to), reason);
}

bool obKeepsText(std::string given, std::string stored, bool bytes, std::string& reason)
{
    const std::string shown = stored;
    if (bytes) {
        given = WithoutTrailingZeros(std::move(given));
        stored = WithoutTrailingZeros(std::move(stored));
    }
    if (stored == given)
        return true;
    reason = "it would be stored as " + Quoted(shown);
    return false;
}

std::string obValueText(const TQTblValue& value)
{
    if (value.IsNull())
        return {};
    switch (static_cast<TFieldType>(value.Type())) {
    case ftString:
    case ftMemo:
    case ftFmtMemo:
        return Cp1252ToUtf8(value.GetString());
    case ftWideString:
        return Utf16ToUtf8(value.GetWideString());
    case ftDate:
        return DateToStr(value.GetDateTime());
    case ftTime:
        return TimeToStr(value.GetDateTime());
    case ftDateTime:
        return DateTimeToStr(value.GetDateTime());
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
        return value.GetVariant().AsString();
    default:
        return std::string(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(value.Size()));
    }
}

bool obKeepsValue(const TQTblValue& given, const TQTblValue& converted, const TQTblValue& stored, std::string& reason)
{
    if (given.IsNull())
        return true;
    const TValueKind source = ValueKindOf(static_cast<TFieldType>(given.Type()));
    const TValueKind target = ValueKindOf(static_cast<TFieldType>(stored.Type()));
    if (stored.IsNull() && target != TValueKind::Blob) {
        reason = "it would be stored without a value";
        return false;
    }
    const bool textGiven = source == TValueKind::Text || source == TValueKind::Bytes || source == TValueKind::Blob;
    if (textGiven && target == TValueKind::Boolean) {
        // A text given for a truth value names it: "true" or "false" in any case, "1" or "0".
        const std::string text = obValueText(given);
        const bool truth = stored.GetBoolean();
        if (SameText(text, truth ? "true" : "false") || text == (truth ? "1" : "0"))
            return true;
        reason = "it would be stored as " + Quoted(obValueText(stored));
        return false;
    }
    if (textGiven && target != TValueKind::Text && target != TValueKind::Bytes && target != TValueKind::Blob) {
        // A text given for a number or time stamp is the value it reads as.
        TQTblValue read(given);
        try {
            read.CastTo(static_cast<uint8_t>(WideTypeOf(target)));
        } catch (const QTblException&) {
            if (target != TValueKind::Integer)
                throw;
            read = given;
            read.CastTo(static_cast<uint8_t>(ftFloat));
        }
        return HoldsValue(TValueSide(read), TValueSide(stored), reason);
    }
    return HoldsValue(TValueSide(given, &converted), TValueSide(stored), reason);
}

void obRaiseValueNotKept(const std::string& fieldName, const std::string& value, const std::string& reason)
{
    Raise("Field " + Quoted(fieldName) + " cannot keep the value " + Quoted(value) + ": " + reason + ".");
}

void TQuillDataset::HandOverSettings(TQuillDataManager& manager)
{
    manager.SetStoreMode(GetStoreMode());
    manager.SetBLOBCompression(FBLOBCompression);
    manager.SetBLOBBlockSize(FBLOBBlockSize);
    manager.SetEncryption(FEncrypted);
    manager.SetPassword(FPassword);
}

void TQuillDataset::CheckNotBusy(const char* method)
{
    TDataManagerScope manager(FTableName, FDBManager);
    if (manager->DatasetCount() > 0)
        Raise(std::string("TQuillDataSet.") + method + " - Table is busy, table " + FTableName);
}

void TQuillDataset::CheckWritable(const char* method) const
{
    if (FReadOnly || (FDataManager != nullptr && FDataManager->ReadOnly())
        || (FDBManager != nullptr && FDBManager->ReadOnly()))
        Raise(std::string("Error in TQuillDataset.") + method + " - table is read only.");
}

std::string TQuillDataset::BackupName()
{
    const std::string base = FTableName + "_backup";
    const uint8_t mode = GetStoreMode();
    std::string name = base;
    for (int counter = 0; FDBManager->FileExists(name + ".dat", mode); ++counter)
        name = base + std::to_string(counter);
    return name;
}

std::unique_ptr<TQuillDataset> TQuillDataset::MakeBackupDataset(const std::string& name)
{
    auto backup = std::make_unique<TQuillDataset>();
    backup->SetStoreDefs(true);
    backup->FSessionName = FSessionName;
    backup->FDatabaseName = FDatabaseName;
    backup->FDatabaseFileName = FDatabaseFileName;
    backup->FInMemory = FInMemory;
    backup->FTemporary = FTemporary;
    backup->FCacheDisabled = FCacheDisabled;
    backup->FPassword = FPassword;
    backup->FTableName = name;
    return backup;
}

// The backup's table takes the table's name again, replacing what stands there.
void TQuillDataset::PutBackupBack(TQuillDataset& backup)
{
    try {
        Close();
    } catch (...) {
    }
    try {
        backup.Close();
        backup.FRepairOpen = false;
        backup.InternalRenameTable(FTableName, true);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// Create, delete, empty, rename, save

void TQuillDataset::InternalCreateTable()
{
    if (Active())
        Raise("TQuillDataSet.InternalCreateTable - Cannot perform this operation on an open DataSet.");
    TQuillSessionLock lock(GetSession());
    if (FInMemory && FDatabaseName.empty() && FDatabaseFileName.empty())
        FDatabaseName = "MEMORY";
    TQuillDataManager::CheckTableName("TQuillDataSet.InternalCreateTable", FTableName);
    TDBFlagScope flag(*this, dbfTable);
    CheckNotBusy("InternalCreateTable");
    if (FBLOBBlockSize < 1)
        Raise("TQuillDataSet.InternalCreateTable - BlobBlockSize must be > 0");
    for (int i = 0; i < Fields().Count(); ++i) {
        const TField& field = Fields()[i];
        if (field.FieldKind() == fkData && !obFieldDefExists(FieldDefs(), field.FieldName()))
            FieldDefs().Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
    }
    // A table that stands under the name is replaced only by one that can be made.
    if (FDBManager->FileExists(FTableName + ".dat", GetStoreMode())) {
        {
            TDataManagerScope manager(FTableName, FDBManager);
            HandOverSettings(*manager);
            manager->CheckNewTable(FieldDefs(), IndexDefs());
        }
        InternalDeleteTable();
    }
    TDataManagerScope manager(FTableName, FDBManager);
    HandOverSettings(*manager);
    manager->CreateTable(FieldDefs(), IndexDefs(), FRecordsPerCachePage, FAutoIndexes);
}

void TQuillDataset::InternalDeleteTable()
{
    if (Active())
        Raise("Error in TQuillDataset.InternalDeleteTable - table is opened.");
    TQuillSessionLock lock(GetSession());
    TDBFlagScope flag(*this, dbfDeleteTable);
    TDataManagerScope manager(FTableName, FDBManager);
    // Whatever the dataset's own store mode: a table another dataset holds open is closed and
    // its files deleted under it otherwise.
    if (manager->DatasetCount() > 0)
        Raise("TQuillDataSet.InternalDeleteTable - Table is busy, table " + FTableName);
    manager->SetStoreMode(GetStoreMode());
    manager->DeleteTable();
}

void TQuillDataset::InternalEmptyTable()
{
    TQuillSessionLock lock(GetSession());
    const bool active = Active();
    Close();
    try {
        TDBFlagScope flag(*this, dbfTable);
        TDataManagerScope manager(FTableName, FDBManager);
        if (manager->DatasetCount() > 0)
            Raise("TQuillDataSet.InternalEmptyTable - Table is busy, table " + FTableName);
        HandOverSettings(*manager);
        manager->EmptyTable();
    } catch (...) {
        // A refused or failed empty leaves an open dataset open on the table as it is.
        if (active) {
            try {
                Open();
            } catch (...) {
            }
        }
        throw;
    }
    if (active)
        Open();
}

void TQuillDataset::InternalRenameTable(const std::string& newName, bool force)
{
    if (Active())
        Raise("Error in TQuillDataset.InternalRenameTable - table is opened.");
    TQuillDataManager::CheckTableName("TQuillDataset.InternalRenameTable", newName);
    TQuillSessionLock lock(GetSession());
    {
        TDBFlagScope flag(*this, dbfTable);
        TDataManagerScope manager(FTableName, FDBManager);
        if (!force && manager->DatasetCount() > 0)
            Raise("TQuillDataSet.InternalRenameTable - Table is busy, table " + FTableName);
        manager->SetStoreMode(GetStoreMode());
        // A table of the new name is replaced.
        if (!SameText(newName, FTableName) && FDBManager->FileExists(newName + ".dat", GetStoreMode())) {
            TDataManagerScope target(newName, FDBManager);
            if (target->DatasetCount() > 0)
                Raise("TQuillDataSet.InternalRenameTable - Table is busy, table " + newName);
            target->SetStoreMode(GetStoreMode());
            target->DeleteTable();
        }
        manager->RenameTable(newName);
    }
    FTableName = newName;
}

void TQuillDataset::InternalSaveTable()
{
    TQuillSessionLock lock(GetSession());
    if (!Active())
        Raise("TQuillDataset.InternalSaveTable - table is not opened.");
    if (!FInMemory)
        Raise("TQuillDataset.InternalSaveTable - table is not in in-memory mode.");
    FDataManager->SaveTable();
}

// ---------------------------------------------------------------------------------------------
// Copying rows

// Copies the source's current record into a new record of this dataset: fields by name (or,
// byPosition, the field at the same position when its name is new and its type the same);
// an auto-increment value keeps the record's id (the post keeps an id the table does not hold
// and raises the last id to it).
TQuillDataset::TGivenIds TQuillDataset::CopyFieldValues(TDataSet& source, bool byPosition)
{
    TGivenIds given;
    for (int i = 0; i < source.Fields().Count(); ++i) {
        TField& from = source.Fields()[i];
        if (from.FieldKind() != fkData)
            continue;
        TField* to = FindField(from.FieldName());
        if (to == nullptr && byPosition && i < Fields().Count()) {
            TField& candidate = Fields()[i];
            if (source.FindField(candidate.FieldName()) == nullptr && candidate.DataType() == from.DataType())
                to = &candidate;
        }
        if (to == nullptr || from.IsNull())
            continue;
        if (from.DataType() == ftAutoInc || to->DataType() == ftAutoInc) {
            const int32_t id = from.AsInteger();
            support::TRestoreValue<bool> copying(FCopyingRecords, true);
            to->SetAsInteger(id);
            if (from.DataType() != ftAutoInc)
                given.emplace_back(to, id);
        } else if (ValueKindOf(from.DataType()) == TValueKind::Float
            && ValueKindOf(to->DataType()) == TValueKind::Float) {
            // As the double it is: a currency is no fixed-point number on its way. A number the
            // field cannot hold (beyond Currency's range, not finite) is refused by the field.
            try {
                to->SetAsFloat(from.AsFloat());
            } catch (const ERangeError&) {
                obRaiseValueNotKept(to->FieldName(), from.AsString(),
                    std::string("it is out of the range of ") + obFieldTypeName(to->DataType()));
            }
        } else {
            to->Assign(from);
        }
        // A field of another type or a smaller size must hold the value as it was: a copy never
        // changes a stored value without a word.
        std::string reason;
        if ((to->DataType() != from.DataType() || to->Size() < from.Size())
            && !obHoldsValueOf(from, *to, reason))
            obRaiseValueNotKept(to->FieldName(), from.AsString(), reason);
    }
    return given;
}

bool TQuillDataset::InternalImportTable(TDataSource* dataSource, const TIndexDefs* indexDefs, std::string& log)
{
    if (Active())
        Raise("Error in TQuillDataset.InternalImportTable - table is opened.");
    TQuillSessionLock lock(GetSession());
    {
        TDBFlagScope flag(*this, dbfTable);
        // The import replaces the table and then copies the rows through this component.
        CheckWritable("InternalImportTable");
        CheckNotBusy("InternalImportTable");
    }
    log.clear();
    bool result = true;
    if (dataSource == nullptr)
        Raise("Error in TQuillDataset.ImportTable - dataSource 0 pointer.");
    TDataSet* source = dataSource->DataSet();
    if (source == nullptr)
        Raise("Error in TQuillDataset.ImportTable - dataSet 0 pointer.");
    source->InitFieldDefs();
    if (source->FieldDefs().Count() == 0)
        Raise("Error in TQuillDataset.ImportTable - dataSet.FieldDefs 0 pointer.");
    Close();
    FieldDefs().Clear();
    IndexDefs().Clear();
    std::vector<std::string> skipped;
    std::string autoIncField;
    const bool sourceActive = source->Active();
    if (!sourceActive)
        source->Open();
    source->First();
    for (int i = 0; i < source->FieldDefs().Count(); ++i) {
        const TFieldDef& def = source->FieldDefs()[i];
        std::string name = def.Name();
        if (Utf8ToUtf16(name).size() > MaxNameLength) {
            name = CutName(name);
            result = false;
            log += "Field name longer than 253 chars is not supported! FieldName = " + name + " is truncated.\r\n";
        }
        TFieldType type = def.DataType();
        int size = 0;
        switch (type) {
        case ftString:
        case ftFixedChar:
            type = ftString;
            size = def.Size();
            break;
        case ftWideString:
            size = def.Size();
            break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftBoolean:
        case ftLargeint:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
            break;
        case ftBCD:
            type = ftFloat;
            break;
        case ftAutoInc:
            autoIncField = def.Name();
            break;
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
            type = ftBlob;
            break;
        default:
            if (IsSupportedFieldType(type)) {
                size = def.Size();
                break;
            }
            result = false;
            skipped.push_back(def.Name());
            log += "Field type not supported! FieldName = " + def.Name() + ". Field skipped.\r\n";
            continue;
        }
        // A BLOB whose first value is a Windows bitmap with the graphic header is a picture.
        if (IsBlobSourceType(def.DataType()) && !source->IsEmpty()) {
            if (TField* field = source->FindField(def.Name()); field != nullptr && !field->IsNull()) {
                TMemoryStream stream;
                const std::string bytes = static_cast<TBlobField*>(field)->AsBytes();
                stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
                if (TQuillDataManager::IsStreamGraphic(stream))
                    type = ftGraphic;
            }
        }
        FieldDefs().Add(name, type, size, def.Required());
    }
    if (FieldDefs().Count() == 0) {
        log += "All fields in table were skipped, so table is also skipped.\r\n";
        if (!sourceActive)
            source->Close();
        Raise("Cannot create table without fields");
    }
    if (indexDefs != nullptr) {
        for (int i = 0; i < indexDefs->Count(); ++i) {
            const TIndexDef& index = (*indexDefs)[i];
            if (index.Name().empty())
                continue;
            const std::string fields = AnsiUpperCase(index.Fields());
            const bool hasSkipped = std::any_of(skipped.begin(), skipped.end(),
                [&](const std::string& name) { return fields.find(AnsiUpperCase(name)) != std::string::npos; });
            if (hasSkipped) {
                log += "Index contains skipped field! IndexName = " + index.Name() + ". Index skipped.\r\n";
                continue;
            }
            TIndexDef& copy = IndexDefs().AddIndexDef();
            copy.SetName(index.Name());
            copy.SetFields(index.Fields());
            copy.SetDescFields(index.DescFields());
            copy.SetCaseInsFields(index.CaseInsFields());
            TIndexOptions options;
            for (TIndexOption option : {ixPrimary, ixUnique, ixDescending, ixCaseInsensitive})
                if (index.Options().Contains(option))
                    options.Include(option);
            copy.SetOptions(options);
        }
    }
    try {
        InternalCreateTable();
    } catch (const std::exception&) {
        log += "\r\nTable cannot be created!";
        if (!sourceActive)
            source->Close();
        return false;
    }
    try {
        Open();
    } catch (const std::exception&) {
        log += "\r\nTable cannot be opened!";
        if (!sourceActive)
            source->Close();
        return false;
    }
    FProgressProcess = obppImport;
    const int total = source->RecordCount();
    const double step = 100.0 / (total > 0 ? total : 1e-6);
    double percent = 0;
    source->First();
    while (!source->Eof()) {
        DoProgress(percent);
        try {
            Insert();
            CopyFieldValues(*source, false);
            Post();
        } catch (const std::exception&) {
            result = false;
            log += "Insert records error, record number = !" + std::to_string(source->RecNo()) + "\r\n";
            try {
                Post();
            } catch (const std::exception&) {
                Cancel();
            }
        }
        percent += step;
        source->Next();
    }
    // A table of this engine tells the last id it handed out, also one whose record is gone.
    if (const auto* table = dynamic_cast<const TQuillDataset*>(source); table != nullptr && !autoIncField.empty())
        KeepLastAutoInc(table->GetLastAutoInc());
    DoProgress(100);
    Close();
    if (!sourceActive)
        source->Close();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Restructure and repair

// The rows copied into the table carry their ids, and each post raised the last id to its own;
// the table they came from may have handed out later ids whose records are gone (detail rows
// may still name them): the new ones start above those too.
void TQuillDataset::KeepLastAutoInc(int32_t sourceLast)
{
    if (sourceLast > GetLastAutoInc())
        SetLastAutoInc(int64_t {sourceLast} + 1);
}

void TQuillDataset::InternalRestructureTable(
    bool encrypted, const std::string& password, int32_t blobBlockSize, uint8_t compression)
{
    if (Active())
        Raise("Error in TQuillDataset.InternalRestructureTable - table is opened.");
    TQuillSessionLock lock(GetSession());
    TDBFlagScope flag(*this, dbfTable);
    // The rows are copied through this component: a read-only one would leave an empty table
    // under the name and the rows in the backup.
    CheckWritable("InternalRestructureTable");
    CheckNotBusy("InternalRestructureTable");
    const std::string tableName = FTableName;
    std::unique_ptr<TQuillDataset> backup = MakeBackupDataset(BackupName());
    // The new structure: the definitions given, or the table's own when none are given.
    TFieldDefs fieldDefs;
    fieldDefs.Assign(FieldDefs());
    TIndexDefs indexDefs;
    indexDefs.Assign(IndexDefs());
    // A restructure that fails before the new table is made leaves the definitions given.
    const auto giveDefinitionsBack = [&] {
        FieldDefs().Assign(fieldDefs);
        IndexDefs().Assign(indexDefs);
    };
    FieldDefs().Clear();
    IndexDefs().Clear();
    try {
        InternalRenameTable(backup->FTableName, false);
    } catch (...) {
        FTableName = tableName;
        giveDefinitionsBack();
        throw;
    }
    FTableName = tableName;
    try {
        backup->Open();
    } catch (...) {
        try {
            backup->Close();
            backup->InternalRenameTable(tableName, true);
        } catch (...) {
        }
        giveDefinitionsBack();
        throw;
    }
    if (fieldDefs.Count() == 0)
        fieldDefs.Assign(backup->FullFieldDefs());
    if (indexDefs.Count() == 0) {
        // The table's own indexes, less those on a field the new structure drops.
        const TIndexDefs& own = backup->UserIndexDefs();
        for (int i = 0; i < own.Count(); ++i)
            if (!obIndexUsesDroppedField(own[i].Fields(), backup->FullFieldDefs(), fieldDefs))
                indexDefs.AddIndexDef().Assign(own[i]);
    }
    FieldDefs().Assign(fieldDefs);
    for (int i = 0; i < indexDefs.Count(); ++i)
        if (!TQuillDataManager::IsEngineIndexDef(indexDefs[i]))
            IndexDefs().AddIndexDef().Assign(indexDefs[i]);
    // The old table comes back with its own settings when the restructure fails: the
    // component keeps the password and storage settings that open it.
    const auto oldBLOBBlockSize = FBLOBBlockSize;
    const auto oldEncrypted = FEncrypted;
    const std::string oldPassword = FPassword;
    const auto oldBLOBCompression = FBLOBCompression;
    const auto putBackupBack = [&] {
        PutBackupBack(*backup);
        FBLOBBlockSize = oldBLOBBlockSize;
        FEncrypted = oldEncrypted;
        FPassword = oldPassword;
        FBLOBCompression = oldBLOBCompression;
    };
    FBLOBBlockSize = blobBlockSize;
    FEncrypted = encrypted;
    FPassword = password;
    FBLOBCompression = compression;
    try {
        InternalCreateTable();
        Open();
    } catch (const platform::Exception& e) {
        putBackupBack();
        Raise("Error in TQuillDataset.RestructureTable - " + e.Message());
    }
    FProgressProcess = obppRestructure;
    const int total = backup->RecordCount();
    const double step = 100.0 / (total > 0 ? total : 1e-6);
    double percent = 0;
    try {
        backup->First();
        while (!backup->Eof()) {
            DoProgress(percent);
            Insert();
            const TGivenIds given = CopyFieldValues(*backup, true);
            Post();
            // A value becomes the record's id only where no other record has it and it is above
            // 0; the post gives any other a new id, which would change the value.
            for (const auto& [field, id] : given)
                if (id <= 0 || field->AsInteger() != id)
                    Raise("Field " + Quoted(field->FieldName()) + " cannot keep the value " + std::to_string(id)
                        + ": an auto-increment field holds each value above 0 once.");
            percent += step;
            backup->Next();
        }
    } catch (const platform::Exception& e) {
        try {
            Cancel();
        } catch (...) {
        }
        putBackupBack();
        Raise("Error in TQuillDataset.RestructureTable - error while saving data. Restructure aborted. " + e.Message());
    }
    KeepLastAutoInc(backup->GetLastAutoInc());
    Close();
    backup->Close();
    backup->InternalDeleteTable();
    DoProgress(100);
}

bool TQuillDataset::InternalRepairTable(std::string& log)
{
    if (Active())
        Raise("Error in TQuillDataset.InternalRepairTable - table is opened.");
    if (!Exists())
        Raise("Error in TQuillDataset.InternalRepairTable - table " + Quoted(FTableName) + " does not exist.");
    TQuillSessionLock lock(GetSession());
    TDBFlagScope flag(*this, dbfOpened);
    CheckWritable("InternalRepairTable");
    CheckNotBusy("InternalRepairTable");
    log.clear();
    bool result = false;
    const std::string tableName = FTableName;
    std::unique_ptr<TQuillDataset> backup = MakeBackupDataset(BackupName());
    backup->FRepairOpen = true;
    Close();
    try {
        InternalRenameTable(backup->FTableName, false);
    } catch (const std::exception&) {
        Raise("Error in TQuillDataset.RepairTable - can not rename table.");
    }
    FTableName = tableName;
    try {
        backup->Open();
    } catch (const std::exception&) {
        backup->FRepairOpen = false;
        try {
            backup->InternalRenameTable(tableName, true);
        } catch (...) {
        }
        log += "Error in TQuillDataset.RepairTable - can not open table:" + tableName;
        return false;
    }
    FAutoIndexes = backup->AutoIndexes();
    FieldDefs().Assign(backup->FieldDefs());
    IndexDefs().Clear();
    for (int i = 0; i < backup->IndexDefs().Count(); ++i) {
        const TIndexDef& index = backup->IndexDefs()[i];
        if (StartsStr("@", index.Name()))
            continue;
        TIndexDef& copy = IndexDefs().AddIndexDef();
        copy.Assign(index);
        copy.SetName(CutName(index.Name()));
    }
    FBLOBCompression = backup->BLOBCompression();
    FBLOBBlockSize = backup->BLOBBlockSize();
    FEncrypted = backup->Encrypted();
    FPassword = backup->FPassword;
    try {
        InternalCreateTable();
        Open();
        result = true;
    } catch (const std::exception&) {
        PutBackupBack(*backup);
        Raise("Error in TQuillDataset.RepairTable - invalid table structure.");
    }
    // The backup is read in record-id order; the first pass finds the highest record id. The
    // ids of records lost to the damage were handed out as well (detail rows may still name
    // them): new ids start above the last one the table had given.
    backup->SetIndexNameValue({});
    backup->SetIndexFieldNamesValue({});
    backup->ResetIndex();
    int32_t highest = std::max(backup->GetLastAutoInc(), 0);
    for (backup->First(); !backup->Eof(); backup->Next())
        highest = std::max(highest, backup->GetCurrentRecordId());
    FProgressProcess = obppRepair;
    const int total = backup->RecordCount();
    const double step = 100.0 / (total > 0 ? total : 1e-6);
    double percent = 0;
    // The ids given so far in this pass, found in constant time: the repair stays linear.
    std::unordered_set<int32_t> used;
    used.reserve(static_cast<size_t>(std::max(total, 0)));
    for (backup->First(); !backup->Eof(); backup->Next()) {
        DoProgress(percent);
        percent += step;
        try {
            const std::vector<uint8_t> stored = backup->GetCurrentStoredRecord();
            Insert();
            uint8_t* record = GetActiveRecordBuffer();
            std::memcpy(record, stored.data(), stored.size());
            for (int i = 0; i < backup->Fields().Count(); ++i) {
                TField& from = backup->Fields()[i];
                TField* to = FindField(from.FieldName());
                if (to == nullptr || from.IsNull() || from.DataType() == ftAutoInc)
                    continue;
                try {
                    to->Assign(from);
                } catch (const std::exception&) {
                    if (to->IsBlob()) {
                        std::unique_ptr<TStream> stream = CreateBlobStream(to, bmWrite);
                    } else {
                        const int32_t fieldNo = MapFieldNo(to);
                        if (fieldNo >= 0 && fieldNo < FDataManager->Layout().FieldCount())
                            FDataManager->Layout().SetNull(record, fieldNo, true);
                    }
                }
            }
            // Every record keeps its id, 0 and below too (an id given in SQL): detail rows name
            // it. Only an id an earlier record took gets a new one, and the log says which.
            const int32_t storedId = FDataManager->Layout().RecordId(stored.data());
            int32_t id = storedId;
            if (used.count(id) != 0) {
                id = NextRecordId("InternalRepairTable", highest);
                highest = id;
            }
            // The post keeps the id (this pass gives each one once) and raises the last id to it.
            FDataManager->Layout().SetRecordId(record, id);
            Post();
            used.insert(id);
            if (id != storedId)
                log += "TQuillTable.RepairTable - record #" + std::to_string(backup->RecNo()) + " has the record id "
                    + std::to_string(storedId) + " of an earlier record, new record id = " + std::to_string(id)
                    + "\r\n";
        } catch (const std::exception&) {
            try {
                Cancel();
            } catch (...) {
            }
            result = false;
            log += "Error in TQuillTable.RepairTable - error while saving data. Invalid record #"
                + std::to_string(backup->RecNo()) + "\r\n";
        }
    }
    // A damaged BLOB map leaves the repair without the table's BLOB values: the original table
    // stays as the backup that holds them, and the log says why.
    if (backup->FDataManager != nullptr && backup->FDataManager->BLOBMapReset()) {
        result = false;
        log += "Error in TQuillTable.RepairTable - the BLOB values of table " + Quoted(tableName)
            + " could not be read (" + backup->FDataManager->LastOpenError() + ")\r\n";
    }
    SetLastAutoInc(int64_t {highest} + 1);
    backup->FRepairOpen = false;
    backup->Close();
    if (result)
        backup->InternalDeleteTable();
    else
        log += "Errors occured while repairing table. Original table is copied as " + Quoted(backup->FTableName);
    Close();
    DoProgress(100);
    return result;
}

} // namespace quill

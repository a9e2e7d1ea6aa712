// TQuillDataManager: the index file, index definitions, building and searching index arrays.
#include "db/tables/QuillDataManager.h"

#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblValue.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cstring>

namespace quill {

using namespace platform;

namespace {

[[noreturn]] void Raise(const std::string& text)
{
    throw platform::Exception(text);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Lower-cased UTF-8 form of a Windows-1252 name, for comparisons without regard to case.
std::string LowerName(const std::string& cp1252)
{
    return AnsiLowerCase(Cp1252ToUtf8(cp1252));
}

bool ContainsName(const std::vector<std::string>& list, const std::string& lowerName)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& item) { return AnsiLowerCase(item) == lowerName; });
}

// The engine's own indexes: the default ones ("@") and the temporary ones ("$"). They are made
// as the engine needs them and are not held to the rules of a defined index.
bool IsEngineIndexName(const std::string& name)
{
    return StartsStr("@", name) || StartsStr("$", name);
}

} // namespace

TQuillIndex& TQuillDataManager::Index(int32_t indexNo)
{
    TLockGuard guard(*this);
    if (indexNo < 0 || indexNo >= IndexCount())
        Raise("Error in TQuillDataManager.Index - invalid index number " + std::to_string(indexNo));
    BuildIndexIfNeeded(indexNo);
    return *FIndexes[static_cast<size_t>(indexNo)];
}

int32_t TQuillDataManager::FindIndex(const std::string& name) const
{
    const std::string lower = AnsiLowerCase(name);
    for (size_t i = 0; i < FIndexes.size(); ++i)
        if (LowerName(FIndexes[i]->Header.Name) == lower)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TQuillDataManager::FindIdIndex() const
{
    for (size_t i = 0; i < FIndexes.size(); ++i) {
        const IndexHeaderType& header = FIndexes[i]->Header;
        if (header.IndexFieldCount > 0 && !header.FieldNumbers.empty() && header.FieldNumbers[0] == -1)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The index file

std::vector<uint8_t> TQuillDataManager::EncodeIndexHeader(const IndexHeaderType& header) const
{
    const int32_t nameWidth = obNarrowLayout(FTableHeader.Version) ? OldFieldNameWidth : NameWidth;
    const int32_t bitmap = IndexHeaderType::BitmapBytes(header.IndexFieldCount);
    std::vector<uint8_t> out(static_cast<size_t>(nameWidth + 4 + 4 * header.IndexFieldCount + 2 * bitmap + 3), 0);
    uint8_t* p = out.data();
    obWriteShortString(p, nameWidth, header.Name);
    p += nameWidth;
    StoreLE32(p, static_cast<uint32_t>(header.IndexFieldCount));
    p += 4;
    for (int32_t fieldNo : header.FieldNumbers) {
        StoreLE32(p, static_cast<uint32_t>(fieldNo));
        p += 4;
    }
    std::memcpy(p, header.AscendingBits.data(), static_cast<size_t>(bitmap));
    p += bitmap;
    std::memcpy(p, header.CaseInsensitiveBits.data(), static_cast<size_t>(bitmap));
    p += bitmap;
    p[0] = header.CaseInsensitiveAll;
    p[1] = header.DescendingAll;
    p[2] = header.Options;
    return out;
}

void TQuillDataManager::WriteIndexFile()
{
    std::vector<uint8_t> bytes(16, 0);
    int32_t count = 0;
    for (const auto& index : FIndexes)
        if (!StartsStr("$", index->Header.Name))
            ++count;
    StoreLE32(bytes.data(), static_cast<uint32_t>(FTableHeader.ChangeCounter));
    StoreLE32(bytes.data() + 4, static_cast<uint32_t>(count));
    uint64_t versionBits;
    std::memcpy(&versionBits, &FIndexFileVersion, 8);
    StoreLE64(bytes.data() + 8, versionBits);
    for (const auto& index : FIndexes) {
        if (StartsStr("$", index->Header.Name))
            continue;
        const std::vector<uint8_t> header = EncodeIndexHeader(index->Header);
        bytes.insert(bytes.end(), header.begin(), header.end());
    }
    constexpr size_t PieceBytes = 256 * 1024;
    const int32_t records = FTableHeader.RecordCount;
    const size_t arrays = static_cast<size_t>(count) * static_cast<size_t>(std::max(records, 0)) * 4;
    // A file that grows takes its room before a byte of it is overwritten: where the volume is
    // full, the write fails while the file still holds its last whole state.
    ReserveIndexFile(static_cast<int64_t>(bytes.size() + arrays), PieceBytes);
    // From the first byte written until the group has landed, the file is not the one the
    // definitions and records call for: a write that fails leaves it due for the next save or
    // close, which writes it whole.
    FIndexFileCurrent = false;
    // The arrays follow in pieces of a few hundred KiB, so that a large table's file is never
    // held in memory whole beside its arrays.
    FIndexFile->Seek(0, soFromBeginning);
    int64_t written = 0;
    auto writeOut = [&] {
        FIndexFile->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        written += static_cast<int64_t>(bytes.size());
        bytes.clear();
    };
    // Room for one piece, or for the whole file when it is smaller: a small table's file then
    // takes a small buffer, not one that the heap has to grow for.
    bytes.reserve(bytes.size() + std::min(arrays, PieceBytes + 4));
    if (records > 0) {
        for (int32_t i = 0; i < IndexCount(); ++i) {
            BuildIndexIfNeeded(i);
            const TQuillIndex& index = *FIndexes[static_cast<size_t>(i)];
            if (StartsStr("$", index.Header.Name))
                continue;
            index.Records.ForEach([&](int32_t recordNo) {
                if (bytes.size() >= PieceBytes)
                    writeOut();
                uint8_t entry[4];
                StoreLE32(entry, static_cast<uint32_t>(recordNo));
                bytes.insert(bytes.end(), entry, entry + 4);
            });
        }
    }
    writeOut();
    if (FIndexFile->GetSize() != written)
        FIndexFile->SetSize(written);
    WhenLanded([this, counter = FTableHeader.ChangeCounter] {
        FIndexFileCounter = counter;
        FIndexFileCurrent = true;
    });
}

// Grows <table>.idx to size bytes with zeros; a file of that size or more stays as it is. A
// failure cuts the file back to its size before and raises.
void TQuillDataManager::ReserveIndexFile(int64_t size, size_t pieceBytes)
{
    const int64_t before = FIndexFile->GetSize();
    if (size <= before)
        return;
    try {
        const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(size - before, static_cast<int64_t>(pieceBytes))), 0);
        FIndexFile->Seek(before, soFromBeginning);
        for (int64_t at = before; at < size; at += static_cast<int64_t>(zeros.size()))
            FIndexFile->WriteBuffer(zeros.data(), std::min<int64_t>(size - at, static_cast<int64_t>(zeros.size())));
    } catch (...) {
        try {
            FIndexFile->SetSize(before);
        } catch (const std::exception& e) {
            obEngineLogFailure(("Cut back " + FIndexFile->Name() + " of").c_str(), FTableName, e);
        }
        throw;
    }
}

void TQuillDataManager::SaveIndexesOrUndo(const std::function<void()>& undo)
{
    try {
        SaveIndexes();
    } catch (...) {
        undo();
        DefinitionsChanged();
        throw;
    }
}

void TQuillDataManager::SaveIndexes()
{
    TLockGuard guard(*this);
    if (FReadOnly || !FIndexFile)
        return;
    RunCommit([this] { WriteIndexFile(); });
}

bool TQuillDataManager::IndexFileDue()
{
    TLockGuard guard(*this);
    if (FReadOnly || !FIndexFile)
        return false;
    int32_t counter = -1;
    if (FIndexFile->GetSize() >= 16) {
        uint8_t header[4];
        FIndexFile->Seek(0, soFromBeginning);
        FIndexFile->ReadBuffer(header, 4);
        counter = static_cast<int32_t>(LoadLE32(header));
    }
    return counter != FTableHeader.ChangeCounter || !FIndexFileCurrent;
}

void TQuillDataManager::SaveIndexesIfChanged()
{
    TLockGuard guard(*this);
    if (IndexFileDue())
        RunCommit([this] { WriteIndexFile(); });
}

// Reads the definitions and, when they are current, the arrays of <table>.idx. false when the
// file cannot be used: missing or empty, or damaged; then damage says what is wrong with a
// file that holds bytes, and how many of the definitions read before the damage were default
// ones (names beginning with "@").
bool TQuillDataManager::LoadIndexFile(TIndexFileDamage& damage)
{
    const int64_t size = FIndexFile ? FIndexFile->GetSize() : 0;
    if (size <= 0)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    FIndexFile->Seek(0, soFromBeginning);
    FIndexFile->ReadBuffer(bytes.data(), size);
    auto damaged = [&](const std::string& what) -> bool {
        FIndexes.clear();
        damage.What = what;
        damage.Bytes = std::move(bytes);
        return false;
    };
    if (size <= 15)
        return damaged("is shorter than its header");
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + size;
    const auto counter = static_cast<int32_t>(LoadLE32(p));
    const auto count = static_cast<int32_t>(LoadLE32(p + 4));
    double version;
    const uint64_t versionBits = LoadLE64(p + 8);
    std::memcpy(&version, &versionBits, 8);
    p += 16;
    if (count <= 0)
        return damaged("holds no index definition");
    const bool narrow = obNarrowLayout(FTableHeader.Version);
    const int32_t nameWidth = narrow ? OldFieldNameWidth : NameWidth;
    const bool withOptions = obIndexOptionsStored(FTableHeader.Version);
    const int64_t fieldLimit = 10LL * (FTableHeader.FieldCount + 1LL) * (FTableHeader.FieldCount + 1LL);
    for (int32_t n = 0; n < count; ++n) {
        auto index = std::make_unique<TQuillIndex>();
        IndexHeaderType& header = index->Header;
        const std::string which = "index definition " + std::to_string(n);
        if (end - p < nameWidth + 4)
            return damaged("is cut short in " + which);
        bool ok = true;
        header.Name = obReadShortString(p, nameWidth, ok);
        p += nameWidth;
        if (!ok || header.Name.empty())
            return damaged("has an invalid name in " + which);
        if (StartsStr("@", header.Name))
            ++damage.DefaultNames;
        header.IndexFieldCount = static_cast<int32_t>(LoadLE32(p));
        p += 4;
        if (header.IndexFieldCount <= 0 || header.IndexFieldCount > fieldLimit)
            return damaged("has an invalid key field count in " + which);
        const int32_t bitmap = IndexHeaderType::BitmapBytes(header.IndexFieldCount);
        const int64_t need = 4LL * header.IndexFieldCount + 2LL * bitmap + 2 + (withOptions ? 1 : 0);
        if (end - p < need)
            return damaged("is cut short in " + which);
        for (int32_t i = 0; i < header.IndexFieldCount; ++i) {
            const auto fieldNo = static_cast<int32_t>(LoadLE32(p));
            p += 4;
            if (fieldNo < -1 || fieldNo >= FTableHeader.FieldCount
                || (fieldNo >= 0 && !obIsIndexableFieldType(FFieldHeaders[static_cast<size_t>(fieldNo)].FieldType)))
                return damaged("names an invalid key field in " + which);
            header.FieldNumbers.push_back(fieldNo);
        }
        header.AscendingBits.assign(p, p + bitmap);
        p += bitmap;
        header.CaseInsensitiveBits.assign(p, p + bitmap);
        p += bitmap;
        header.CaseInsensitiveAll = *p++;
        header.DescendingAll = *p++;
        if (withOptions)
            header.Options = *p++;
        index->Built = true;
        FIndexes.push_back(std::move(index));
    }
    FIndexFileCounter = counter;
    FIndexFileVersion = version;
    const int32_t records = FTableHeader.RecordCount;
    bool rebuild = counter != FTableHeader.ChangeCounter || FRecordsCutOff;
    if (records > 0 && !rebuild) {
        if (end - p < static_cast<int64_t>(count) * records * 4) {
            rebuild = true;
        } else {
            std::vector<int32_t> entries(static_cast<size_t>(records));
            for (auto& index : FIndexes) {
                for (int32_t r = 0; r < records; ++r)
                    entries[static_cast<size_t>(r)] = static_cast<int32_t>(LoadLE32(p + static_cast<size_t>(r) * 4));
                index->Records.Assign(entries);
                p += static_cast<size_t>(records) * 4;
            }
            rebuild = !CheckIndexArrays() || !WideKeysInOrder();
        }
    }
    if (rebuild) {
        for (auto& index : FIndexes)
            index->Records.Clear();
        RebuildAllIndexes();
    }
    FIndexFileCurrent = !rebuild;
    return true;
}

// Every array holds each record number exactly once.
bool TQuillDataManager::CheckIndexArrays() const
{
    const int32_t records = FTableHeader.RecordCount;
    std::vector<uint8_t> seen(static_cast<size_t>(records));
    for (const auto& index : FIndexes) {
        if (index->Records.Count() != records)
            return false;
        std::fill(seen.begin(), seen.end(), 0);
        bool ok = true;
        index->Records.ForEach([&](int32_t recordNo) {
            if (recordNo < 0 || recordNo >= records || seen[static_cast<size_t>(recordNo)])
                ok = false;
            else
                seen[static_cast<size_t>(recordNo)] = 1;
        });
        if (!ok)
            return false;
    }
    return true;
}

// The arrays of indexes on WideString fields are in the order of the present collation. Files
// written before letters outside the code page were compared by their folded case hold them in
// code order; such an array is rebuilt on open rather than searched in the wrong order.
bool TQuillDataManager::WideKeysInOrder()
{
    std::vector<uint8_t> previous(static_cast<size_t>(FLayout.RecordSize));
    for (const auto& index : FIndexes) {
        const std::vector<int32_t>& fields = index->Header.FieldNumbers;
        if (std::none_of(fields.begin(), fields.end(), [this](int32_t f) {
                return f >= 0 && FFieldHeaders[static_cast<size_t>(f)].FieldType == ftWideString;
            }))
            continue;
        bool first = true;
        bool ordered = true;
        index->Records.ForEach([&](int32_t recordNo) {
            if (!ordered)
                return;
            if (!first && CompareEntry(*index, recordNo, previous.data(), -1) < 0)
                ordered = false;
            std::memcpy(previous.data(), FRecords->GetRecordPtr(recordNo), previous.size());
            first = false;
        });
        if (!ordered)
            return false;
    }
    return true;
}

void TQuillDataManager::LoadIndexes()
{
    TLockGuard guard(*this);
    FIndexes.clear();
    DefinitionsChanged();
    FIndexFileCounter = FTableHeader.ChangeCounter;
    FIndexFileVersion = FTableHeader.Version;
    FIndexFileCurrent = false;
    TIndexFileDamage damage;
    if (LoadIndexFile(damage))
        return;
    // Nothing usable on file: the default indexes, the per-field ones too when the file had
    // them, built from the records. The definitions of a damaged file are lost to the table;
    // its bytes are kept beside it, so that they can be restored by hand.
    FIndexes.clear();
    FIndexFileCounter = FTableHeader.ChangeCounter;
    FIndexFileVersion = FTableHeader.Version;
    CreateDefaultIndexes(damage.DefaultNames > 1);
    RebuildAllIndexes();
    if (!damage.What.empty())
        KeepDamagedIndexFile(damage);
    if (!FReadOnly)
        RunCommit([this] { WriteIndexFile(); });
}

// Copies the bytes of a damaged <table>.idx to "<table>.idx.bak" (or .bak2 to .bak99 when
// earlier copies are there) and tells the engine's log.
void TQuillDataManager::KeepDamagedIndexFile(const TIndexFileDamage& damage)
{
    std::string text = "Table '" + FTableName + "': <table>.idx " + damage.What
        + "; it is replaced by the default indexes, rebuilt from the records";
    std::string kept;
    if (!FReadOnly) {
        try {
            for (int32_t n = 1; n < 100 && kept.empty(); ++n) {
                const std::string name = FileName(".idx.bak") + (n > 1 ? std::to_string(n) : std::string());
                if (FServices->FileExists(name, FStoreMode))
                    continue;
                TAbstractFile* file = FServices->OpenFile(name, FStoreMode, false, true);
                try {
                    RunCommit([&] { file->WriteBuffer(damage.Bytes.data(), static_cast<int64_t>(damage.Bytes.size())); });
                } catch (...) {
                    FServices->CloseFile(file);
                    FServices->DeleteFile(name, FStoreMode);
                    throw;
                }
                FServices->CloseFile(file);
                kept = name;
            }
        } catch (const std::exception& e) {
            text += "; its bytes could not be kept: " + std::string(e.what());
        }
    }
    if (!kept.empty())
        text += "; the damaged file is kept as '" + kept + "'";
    else if (FReadOnly)
        text += " for this session (the table is read-only)";
    obEngineLog(text);
}

// ---------------------------------------------------------------------------------------------
// Definitions

void TQuillDataManager::CheckIndexFields(const std::string& indexName, const std::vector<std::string>& fields,
    const TableHeaderType& table, const std::vector<FieldHeaderType>& fieldHeaders)
{
    std::vector<std::string> seen;
    const std::string idName = LowerName(table.IdFieldName);
    for (const std::string& field : fields) {
        const std::string lower = AnsiLowerCase(field);
        if (lower != idName) {
            const auto header = std::find_if(fieldHeaders.begin(), fieldHeaders.end(),
                [&](const FieldHeaderType& candidate) { return LowerName(candidate.Name) == lower; });
            if (header == fieldHeaders.end())
                throw QTblException(1067, {}, {field});
            if (!obIsIndexableFieldType(header->FieldType))
                Raise("Error in TQuillDataManager.InternalAddIndex - unsupported field type!");
        }
        if (!IsEngineIndexName(indexName) && std::find(seen.begin(), seen.end(), lower) != seen.end())
            Raise("Error in TQuillDataManager.AddIndex - field " + Quoted(field) + " is named twice in index "
                + Quoted(indexName) + ".");
        seen.push_back(lower);
    }
}

bool TQuillDataManager::HoldsEqualKeys(int32_t indexNo)
{
    const TQuillIndex& index = Index(indexNo);
    bool equal = false;
    std::vector<uint8_t> previous;
    index.Records.ForEach([&](int32_t recordNo) {
        if (equal)
            return;
        const uint8_t* record = FRecords->GetRecordPtr(recordNo);
        if (!previous.empty() && obCompareRecordKeys(index.Header, FLayout, previous.data(), record, -1) == 0)
            equal = true;
        previous.assign(record, record + FLayout.RecordSize);
    });
    return equal;
}

void TQuillDataManager::AddIndex(const std::string& name, const std::string& fields, bool doNotSave,
    const std::string& caseInsensitiveFields, const std::string& descendingFields, uint8_t options)
{
    TLockGuard guard(*this);
    std::vector<std::string> fieldList;
    std::vector<std::string> descending;
    std::vector<std::string> caseInsensitive;
    obSplitFieldList(fields, fieldList);
    obSplitFieldList(descendingFields, descending);
    obSplitFieldList(caseInsensitiveFields, caseInsensitive);
    CheckIndexFields(name, fieldList, FTableHeader, FFieldHeaders);
    std::vector<std::string> orders;
    std::vector<std::string> caseRules;
    for (const std::string& field : fieldList) {
        const std::string lower = AnsiLowerCase(field);
        orders.push_back((options & ixDescendingBit) || ContainsName(descending, lower) ? "down" : "up");
        caseRules.push_back((options & ixCaseInsensitiveBit) || ContainsName(caseInsensitive, lower) ? "yes" : "no");
    }
    InternalAddIndex(name, fieldList, (options & ixDescendingBit) != 0, (options & ixCaseInsensitiveBit) != 0,
        options, caseRules, orders);
    // A unique index over records that already hold a key twice would be unique in name only.
    if (!IsEngineIndexName(name) && (options & (ixPrimaryBit | ixUniqueBit)) != 0
        && HoldsEqualKeys(IndexCount() - 1)) {
        DropLastIndex();
        Raise("Error in TQuillDataManager.AddIndex - key violation: the records hold equal keys of the unique index "
            + Quoted(name) + ".");
    }
    // A save that fails takes the index away again: the failed add changed nothing.
    if (!doNotSave)
        SaveIndexesOrUndo([this] { FIndexes.pop_back(); });
}

void TQuillDataManager::DropLastIndex()
{
    FIndexes.pop_back();
    DefinitionsChanged();
}

void TQuillDataManager::InternalAddIndex(const std::string& name, const std::vector<std::string>& fields,
    bool descendingAll, bool caseInsensitiveAll, uint8_t options, const std::vector<std::string>& caseRules,
    const std::vector<std::string>& orders)
{
    TLockGuard guard(*this);
    if (name.empty())
        Raise("Error in TQuillDataManager.InternalAddIndex - name is empty.");
    const std::string bytes = Utf8ToCp1252(name);
    const size_t limit = FTableHeader.Version < 4.4905 ? 20 : 255;
    if (bytes.size() > limit)
        Raise("Error in TQuillDataManager.InternalAddIndex - name length > .253");
    if (fields.empty())
        Raise("Error in TQuillDataManager.InternalAddIndex - empty field name list");
    if (orders.empty())
        Raise("Error in TQuillDataManager.InternalAddIndex - empty sort orders list");
    if (IndexExists(name))
        Raise("Error in TQuillDataManager.InternalAddIndex - index " + Quoted(name) + " already exists!");
    auto index = std::make_unique<TQuillIndex>();
    IndexHeaderType& header = index->Header;
    header.Name = bytes;
    header.IndexFieldCount = static_cast<int32_t>(fields.size());
    const int32_t bitmap = IndexHeaderType::BitmapBytes(header.IndexFieldCount);
    header.AscendingBits.assign(static_cast<size_t>(bitmap), 0);
    header.CaseInsensitiveBits.assign(static_cast<size_t>(bitmap), 0);
    header.CaseInsensitiveAll = caseInsensitiveAll ? 1 : 0;
    header.DescendingAll = descendingAll ? 1 : 0;
    header.Options = options;
    const std::string idName = LowerName(FTableHeader.IdFieldName);
    for (int32_t i = 0; i < header.IndexFieldCount; ++i) {
        header.SetAscendingBit(i, true);
        const std::string lower = AnsiLowerCase(fields[static_cast<size_t>(i)]);
        int32_t fieldNo = 0;
        uint8_t type = 0;
        if (lower == idName) {
            fieldNo = -1;
        } else {
            for (size_t f = 0; f < FFieldHeaders.size(); ++f) {
                if (LowerName(FFieldHeaders[f].Name) == lower) {
                    fieldNo = static_cast<int32_t>(f);
                    type = FFieldHeaders[f].FieldType;
                    if (!obIsIndexableFieldType(type))
                        Raise("Error in TQuillDataManager.InternalAddIndex - unsupported field type!");
                    break;
                }
            }
        }
        header.FieldNumbers.push_back(fieldNo);
        if (static_cast<size_t>(i) < orders.size() && AnsiLowerCase(orders[static_cast<size_t>(i)]) == "down")
            header.SetAscendingBit(i, false);
        if (static_cast<size_t>(i) < caseRules.size() && AnsiLowerCase(caseRules[static_cast<size_t>(i)]) == "yes"
            && (type == ftString || type == ftWideString))
            header.SetCaseInsensitiveBit(i, true);
    }
    index->Built = false;
    FIndexes.push_back(std::move(index));
    DefinitionsChanged();
    try {
        BuildIndex(IndexCount() - 1, 1);
    } catch (...) {
        DropLastIndex();
        throw;
    }
}

std::string TQuillDataManager::CreateTemporaryIndex(
    const std::string& fields, const std::string& descendingFields, const std::string& caseInsensitiveFields)
{
    TLockGuard guard(*this);
    std::string name;
    do {
        name = obRandomName("$_IDX_");
    } while (IndexExists(name));
    AddIndex(name, fields, true, caseInsensitiveFields, descendingFields, 0);
    return name;
}

int32_t TQuillDataManager::DeleteIndex(const std::string& name, bool doNotSave)
{
    TLockGuard guard(*this);
    if (!FOpen)
        Raise("Error in TQuillDataManager.DeleteIndex - table is not opened.");
    if (name.empty())
        Raise("Error in TQuillDataManager.DeleteIndex - name is empty.");
    const int32_t indexNo = FindIndex(name);
    if (indexNo < 0)
        Raise("Error in TQuillDataManager.DeleteIndex - index " + Quoted(name) + " doesn't exist!");
    if (IndexCount() == 1)
        Raise("TQuillDataManager.DeleteIndex - last index deleted!"); // refused, nothing removed
    std::unique_ptr<TQuillIndex> deleted = std::move(FIndexes[static_cast<size_t>(indexNo)]);
    FIndexes.erase(FIndexes.begin() + indexNo);
    DefinitionsChanged();
    // A save that fails puts the index back at its number: the failed delete changed nothing.
    if (!doNotSave)
        SaveIndexesOrUndo([&] { FIndexes.insert(FIndexes.begin() + indexNo, std::move(deleted)); });
    return indexNo;
}

void TQuillDataManager::CreateDefaultIndexes(bool perField)
{
    TLockGuard guard(*this);
    const std::string id = IdFieldName();
    AddIndex("@" + id, id, true, {}, {}, ixUniqueBit);
    if (!perField)
        return;
    for (const FieldHeaderType& field : FFieldHeaders) {
        if (obIsBLOBFieldType(field.FieldType) || field.FieldType == ftBytes)
            continue;
        const std::string name = Cp1252ToUtf8(field.Name);
        if (field.FieldType == ftString || field.FieldType == ftWideString)
            AddIndex("@@" + name, name, true, {}, {}, ixCaseInsensitiveBit);
        AddIndex("@" + name, name, true, {}, {}, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Building

void TQuillDataManager::ReportProgress(bool start, bool finish, double percent)
{
    for (TQuillDataManagerClient* dataset : FDatasets)
        dataset->BuildIndexesProgress(start, finish, percent);
}

void TQuillDataManager::ReportFailedBuild(double percent) noexcept
{
    // A build that failed ends its window too (and what its start disabled); the build's own
    // error is what the caller gets.
    try {
        ReportProgress(false, true, percent);
    } catch (...) {
    }
}

void TQuillDataManager::RebuildAllIndexes()
{
    TLockGuard guard(*this);
    const bool reporting = FProgress;
    FProgress = false;
    const auto count = IndexCount();
    const bool report = count >= 2 && reporting;
    bool started = false;
    double percent = 0;
    try {
        if (report) {
            started = true;
            ReportProgress(true, false, 0);
        }
        for (int32_t i = 0; i < count; ++i) {
            FIndexes[static_cast<size_t>(i)]->Built = false;
            BuildIndex(i, count);
            percent = (i + 1) * 100.0 / count;
            if (report)
                ReportProgress(false, false, percent);
        }
        if (report) {
            started = false;
            ReportProgress(false, true, 100);
        }
    } catch (...) {
        FProgress = reporting;
        if (started)
            ReportFailedBuild(percent);
        throw;
    }
    FProgress = reporting;
}

void TQuillDataManager::BuildAllIndexes()
{
    TLockGuard guard(*this);
    for (int32_t i = 0; i < IndexCount(); ++i)
        BuildIndex(i, 1);
}

void TQuillDataManager::BuildIndexIfNeeded(int32_t indexNo)
{
    if (!FIndexes[static_cast<size_t>(indexNo)]->Built)
        BuildIndex(indexNo, 1);
}

void TQuillDataManager::BuildIndex(int32_t indexNo, int32_t indexesInPass)
{
    TLockGuard guard(*this);
    TQuillIndex& index = *FIndexes[static_cast<size_t>(indexNo)];
    if (index.Built)
        return;
    index.Built = true;
    const int32_t records = FTableHeader.RecordCount;
    if (records == 0) {
        index.Records.Clear();
        return;
    }
    // Sorted as one flat array, then handed to the index's blocks.
    std::vector<int32_t> sorted(static_cast<size_t>(records));
    for (int32_t p = 0; p < records; ++p)
        sorted[static_cast<size_t>(p)] = p;
    const bool report = FProgress && indexesInPass == 1;
    try {
        if (report)
            ReportProgress(true, false, 0);
        QuickSort(index, sorted, 0, records - 1);
    } catch (...) {
        index.Built = false;
        if (report)
            ReportFailedBuild(0);
        throw;
    }
    index.Records.Assign(sorted);
    if (report)
        ReportProgress(false, true, 100);
}

int32_t TQuillDataManager::CompareEntry(
    const TQuillIndex& index, int32_t recordNo, const uint8_t* target, int32_t fieldCount)
{
    return obCompareRecordKeys(index.Header, FLayout, FRecords->GetRecordPtr(recordNo), target, fieldCount);
}

// Hoare partition around the middle entry's record (held in a copy, so that the cache may
// reuse its page). The ranges still to sort wait on a list of their own rather than on the call
// stack, the lower part on top: a range reports its upper end only once both of its parts are
// sorted, so that the progress notices rise from the first to the last.
void TQuillDataManager::QuickSort(const TQuillIndex& index, std::vector<int32_t>& records, int32_t lo, int32_t hi)
{
    const int32_t count = FTableHeader.RecordCount;
    const bool report = FProgress && count > 1;
    std::vector<uint8_t> pivot(static_cast<size_t>(FLayout.RecordSize));
    struct TRange {
        int32_t Lo;
        int32_t Hi;
        bool Sorted; // both parts are sorted: only its notice is left
    };
    std::vector<TRange> pending {{lo, hi, false}};
    while (!pending.empty()) {
        const TRange range = pending.back();
        pending.pop_back();
        if (range.Sorted) {
            ReportProgress(false, false, range.Hi * 100.0 / (count - 1));
            continue;
        }
        int32_t i = range.Lo;
        int32_t j = range.Hi;
        std::memcpy(pivot.data(),
            FRecords->GetRecordPtr(records[static_cast<size_t>(range.Lo + (range.Hi - range.Lo) / 2)]), pivot.size());
        while (i <= j) {
            while (i < count - 1 && CompareEntry(index, records[static_cast<size_t>(i)], pivot.data(), -1) < 0)
                ++i;
            while (j > 0 && CompareEntry(index, records[static_cast<size_t>(j)], pivot.data(), -1) > 0)
                --j;
            if (i <= j) {
                std::swap(records[static_cast<size_t>(i)], records[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        }
        if (range.Lo < j && j == range.Hi)
            Raise("TQuillDataManager.BuildIndex - Sorting error");
        if (report)
            pending.push_back({range.Lo, range.Hi, true});
        if (i < range.Hi)
            pending.push_back({i, range.Hi, false});
        if (range.Lo < j)
            pending.push_back({range.Lo, j, false});
    }
}

// ---------------------------------------------------------------------------------------------
// Searching

int32_t TQuillDataManager::SearchPosition(
    const TQuillIndex& index, const uint8_t* target, TQuillKeyBound bound, int32_t fieldCount, int32_t n)
{
    const int32_t hi = std::min(n, index.Records.Count());
    const TobKeyOrder order(index.Header, FLayout, fieldCount);
    // A cache that holds the whole table and never let a page go gives a cached record's
    // address as it is (GetRecordPtr notes no access then either).
    TobRecordsArray& records = *FRecords;
    const bool whole = records.WholeTable() && !records.Evicted();
    auto before = [&](int32_t recordNo) {
        const uint8_t* record = whole ? records.CachedRecordPtr(recordNo) : nullptr;
        const int32_t r = order.Compare(record != nullptr ? record : records.GetRecordPtr(recordNo), target);
        return bound == TQuillKeyBound::First ? r < 0 : r <= 0;
    };
    // Records are mostly added in key order (record ids, a result written row by row): a key
    // behind the last entry needs one comparison instead of a whole search.
    if (hi > 0 && before(index.Records[hi - 1]))
        return hi;
    // The records a search reads lie anywhere in the table, most of them outside the processor's
    // caches: the two the next step may compare are fetched while this one is compared.
    const TobKeyField* key = order.First();
    if (key == nullptr || key->Absent)
        return index.Records.PartitionPoint(hi, before);
    const int32_t nullByte = key->NullByte >= 0 ? key->NullByte : key->Offset;
    return index.Records.PartitionPoint(hi, before, [&](int32_t recordNo) {
        if (const uint8_t* record = FRecords->CachedRecordPtr(recordNo)) {
            __builtin_prefetch(record + nullByte);
            __builtin_prefetch(record + key->Offset);
        }
    });
}

int32_t TQuillDataManager::SearchKey(
    int32_t indexNo, const uint8_t* key, TQuillKeyBound bound, int32_t fieldCount, int32_t n)
{
    TLockGuard guard(*this);
    TQuillIndex& index = Index(indexNo);
    return SearchPosition(index, key, bound, fieldCount, n < 0 ? index.Records.Count() : n);
}

int32_t TQuillDataManager::FindRecordInIndex(int32_t indexNo, int32_t recordNo, int32_t n)
{
    TLockGuard guard(*this);
    TQuillIndex& index = Index(indexNo);
    const int32_t count = std::min(n < 0 ? index.Records.Count() : n, index.Records.Count());
    if (recordNo < 0 || recordNo >= FTableHeader.RecordCount || count <= 0)
        return -1;
    const uint8_t* record = FRecords->GetRecordPtr(recordNo);
    const std::vector<uint8_t> target(record, record + FLayout.RecordSize);
    const int32_t p = SearchPosition(index, target.data(), TQuillKeyBound::First, -1, count);
    if (p < count && index.Records[p] == recordNo)
        return p;
    for (int32_t distance = 1; p - distance >= 0 || p + distance < count; ++distance) {
        if (p - distance >= 0 && p - distance < count && index.Records[p - distance] == recordNo)
            return p - distance;
        if (p + distance < count && index.Records[p + distance] == recordNo)
            return p + distance;
    }
    return -1;
}

} // namespace quill

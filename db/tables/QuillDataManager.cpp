// TQuillDataManager: life cycle, table files and headers, commits, creation and maintenance.
#include "db/tables/QuillDataManager.h"

#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblCompress.h"
#include "db/storage/QTblValue.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Paths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <exception>
#include <mutex>

namespace quill {

using namespace platform;

namespace {

[[noreturn]] void Raise(const std::string& text)
{
    throw platform::Exception(text);
}

[[noreturn]] void RaiseRecordTooLarge()
{
    Raise("Error in TQuillDataManager.CreateTable - the record is larger than " + std::to_string(MaxRecordSize)
        + " bytes.");
}

double LoadDouble(const uint8_t* p)
{
    const uint64_t bits = LoadLE64(p);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// Two decimals, fixed, with a point.
std::string VersionText(double value)
{
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = '.';
    return FloatToStrF(value, ffFixed, 15, 2, settings);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Field and index names: no ".", "[" or "]", no leading or trailing blanks or control
// characters.
bool IsValidName(const std::string& name)
{
    if (name.find_first_of(".[]") != std::string::npos)
        return false;
    auto blankOrControl = [](unsigned char c) { return c <= ' '; };
    return !name.empty() && !blankOrControl(static_cast<unsigned char>(name.front()))
        && !blankOrControl(static_cast<unsigned char>(name.back()));
}

std::mutex EngineLogLock;
std::function<void(const std::string&)>& EngineLogSink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

} // namespace

void obSetEngineLogSink(std::function<void(const std::string& text)> sink)
{
    std::lock_guard<std::mutex> lock(EngineLogLock);
    EngineLogSink() = std::move(sink);
}

void obEngineLog(const std::string& text)
{
    std::lock_guard<std::mutex> lock(EngineLogLock);
    if (EngineLogSink())
        EngineLogSink()(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void obEngineLogFailure(const char* what, const std::string& table, const std::exception& failure) noexcept
{
    try {
        obEngineLog(what + (" " + Quoted(table)) + ": " + failure.what());
    } catch (...) {
        // nothing is left to tell it to
    }
}

// ---------------------------------------------------------------------------------------------
// File services over plain file systems

TQuillPlainFileServices::TQuillPlainFileServices(TAbstractPlainFileSystem* database, std::string temporaryPath)
    : FDatabase(database)
    , FTemporaryPath(std::move(temporaryPath))
{
}

TQuillPlainFileServices::~TQuillPlainFileServices() = default;

TAbstractPlainFileSystem& TQuillPlainFileServices::Store(uint8_t storeMode)
{
    if (storeMode == tsmMemory) {
        if (!FMemory)
            FMemory = std::make_unique<TMemoryPlainFileSystem>("MEMORY");
        return *FMemory;
    }
    if (storeMode == tsmTemporary) {
        if (!FTemporary)
            FTemporary = std::make_unique<TTemporaryPlainFileSystem>(
                FTemporaryPath.empty() && FDatabase ? FDatabase->Path() : FTemporaryPath);
        return *FTemporary;
    }
    if (!FDatabase)
        Raise("TQuillPlainFileServices - the database has no store.");
    return *FDatabase;
}

TAbstractFile* TQuillPlainFileServices::OpenFile(
    const std::string& fileName, uint8_t storeMode, bool readOnly, bool create)
{
    if (storeMode == tsmMemory && !create && FDatabase) {
        auto& memory = static_cast<TMemoryPlainFileSystem&>(Store(tsmMemory));
        return memory.OpenFileFrom(*FDatabase, fileName, readOnly, false);
    }
    return Store(storeMode).OpenFile(fileName, create, readOnly, false);
}

void TQuillPlainFileServices::CloseFile(TAbstractFile* file)
{
    if (file)
        file->FileSystem()->CloseFile(file);
}

bool TQuillPlainFileServices::FileExists(const std::string& fileName, uint8_t storeMode)
{
    return Store(storeMode).FileExists(fileName);
}

bool TQuillPlainFileServices::DeleteFile(const std::string& fileName, uint8_t storeMode)
{
    return Store(storeMode).DeleteFile(fileName);
}

bool TQuillPlainFileServices::RenameFile(const std::string& oldName, const std::string& newName, uint8_t storeMode)
{
    return Store(storeMode).RenameFile(oldName, newName);
}

void TQuillPlainFileServices::SaveFiles(const std::vector<std::string>& fileNames)
{
    obCopyStoreFiles(Store(tsmMemory), Store(tsmDatabase), fileNames);
}

bool TQuillPlainFileServices::HasMemorySource(const std::string& fileName)
{
    return FDatabase != nullptr && FDatabase->FileExists(fileName);
}

void TQuillPlainFileServices::CommitGroup(uint8_t storeMode, const std::function<void()>& writes)
{
    TFileStoreGroup group(Store(storeMode));
    writes();
    group.Commit();
}

void TQuillPlainFileServices::CommitBarrier(uint8_t storeMode)
{
    Store(storeMode).GroupBarrier();
}

// ---------------------------------------------------------------------------------------------
// Lock

void TQuillDataManager::Lock()
{
    obEnterCriticalSection(FLock);
}

void TQuillDataManager::Unlock()
{
    obLeaveCriticalSection(FLock);
}

// ---------------------------------------------------------------------------------------------
// Life

TQuillDataManager::TQuillDataManager(std::string tableName, TQuillTableFileServices* services)
    : FTableName(std::move(tableName))
    , FServices(services)
    , FLastChangeTick(obTickCount())
    , FLock(obNewCriticalSection())
{
    obInitCriticalSection(FLock);
    ResetHeaders();
}

TQuillDataManager::~TQuillDataManager()
{
    try {
        CloseTable();
    } catch (const std::exception& e) {
        // The owner closes the table first when it wants to hear about a failed flush.
        obEngineLogFailure("Closing table", FTableName, e);
    } catch (...) {
    }
    obDeleteCriticalSection(FLock);
    obFreeCriticalSection(FLock);
}

std::string TQuillDataManager::FileName(const char* extension) const
{
    return FTableName + extension;
}

std::string TQuillDataManager::IdFieldName() const
{
    return Cp1252ToUtf8(FTableHeader.IdFieldName);
}

void TQuillDataManager::SetPassword(const std::string& password)
{
    TLockGuard guard(*this);
    std::string bytes = Utf8ToCp1252(password);
    // The password is a short string: a longer one is refused rather than cut, which would let
    // any password that begins alike open the table.
    if (bytes.size() > 255)
        Raise("Error in TQuillDataManager.SetPassword - a table password must not be longer than 255 characters.");
    if (bytes != FPassword)
        FCipher.reset();
    FPassword = std::move(bytes);
}

void TQuillDataManager::DefinitionsChanged()
{
    static std::atomic<uint64_t> stamps {0};
    FDefinitionsStamp = ++stamps;
}

void TQuillDataManager::ResetHeaders()
{
    DefinitionsChanged();
    FTableHeader = TableHeaderType();
    FTableHeader.Encrypted = FEncryption ? 1 : 0;
    FTableHeader.BLOBCompression = FBLOBCompression;
    FFieldHeaders.clear();
    FLayout = obComputeRecordLayout(FFieldHeaders, CurrentTableVersion);
    FHeadersRead = false;
    FCheckValue.clear();
    FStoredChangeCounter = -1;
    FIndexFileCounter = 0;
    FIndexFileVersion = CurrentTableVersion;
    FIndexFileCurrent = false;
    FBLOBFileHeader = BLOBFileHeaderType();
    FBLOBFileHeader.BlockSize = FBLOBBlockSize > 0 ? FBLOBBlockSize : 512;
}

// ---------------------------------------------------------------------------------------------
// Datasets

uint8_t TQuillDataManager::DetectFileStoreMode() const
{
    if (FDatasets.empty())
        Raise("TQuillDataManager.DetectFileStoreMode - there is no datasets, datasetList.count = 0");
    bool temporary = false;
    bool memory = false;
    bool other = false;
    for (const TQuillDataManagerClient* dataset : FDatasets) {
        if (dataset->GetTemporary()) {
            temporary = true;
            continue;
        }
        if (temporary)
            Raise("TQuillDataManager.DetectFileStoreMode - more then one dataset was opened in temporary mode!");
        (dataset->GetInMemory() ? memory : other) = true;
    }
    if (temporary)
        return tsmTemporary;
    if (memory && other)
        Raise("TQuillDataManager.DetectFileStoreMode - Cannot open table in both InMemory and not InMemory modes.");
    return memory ? tsmMemory : tsmDatabase;
}

int32_t TQuillDataManager::ConnectDataset(TQuillDataManagerClient* dataset)
{
    TLockGuard guard(*this);
    if (FParked) {
        const bool same = !dataset->GetInMemory() && !dataset->GetTemporary() && !FRepairMode
            && dataset->GetReadOnly() == FReadOnly && dataset->GetCacheEnabled() == !FCacheDisabled
            && dataset->GetRecordCachePages() == FRecordCachePages
            && Utf8ToCp1252(dataset->GetTablePassword()) == FPassword;
        if (same) {
            FParked = false;
            FDatasets.push_back(dataset);
            return dmOpenOK;
        }
        CloseParked();
    }
    if (!FDatasets.empty()) {
        if (dataset->GetInMemory() != (FStoreMode == tsmMemory))
            Raise("TQuillDataManager.ConnectDataset - Cannot open dataset in both InMemory and other modes.");
        if (dataset->GetTemporary() && FStoreMode != tsmTemporary)
            Raise("TQuillDataManager.ConnectDataset - Cannot open dataset in both Temporary and other modes.");
        // An enciphered table asks every dataset for its password, whatever the dataset's own
        // Encrypted property says.
        if (Utf8ToCp1252(dataset->GetTablePassword()) != FPassword
            && (FTableHeader.Encrypted != 0 || dataset->GetEncrypted())) {
            Raise("TQuillDataManager.ConnectDataset - Inavlid password for table " + Quoted(Cp1252ToUtf8(FTableName)));
        }
        if (!dataset->GetReadOnly() && FReadOnly && !FForcedReadOnly)
            ReopenFilesWritable();
        FDatasets.push_back(dataset);
        if (FForcedReadOnly)
            dataset->SetReadOnlyFromTable(true);
        return dmOpenOK;
    }
    FDatasets.push_back(dataset);
    int32_t result;
    try {
        FRecordCachePages = dataset->GetRecordCachePages();
        SetPassword(dataset->GetTablePassword());
        FCacheDisabled = !dataset->GetCacheEnabled();
        FReadOnly = dataset->GetReadOnly();
        FStoreMode = DetectFileStoreMode();
        result = ActivateTable();
    } catch (...) {
        FDatasets.clear();
        throw;
    }
    if (result != dmOpenOK) {
        FDatasets.clear();
        return result;
    }
    if (FForcedReadOnly) {
        FReadOnly = true;
        dataset->SetReadOnlyFromTable(true);
    }
    FFilesReadOnly = FReadOnly;
    return dmOpenOK;
}

// A writable dataset joins a table its first datasets opened read-only: the table's files are
// opened again for writing, and a table of an old format is converted. A file that refuses
// writing makes the table forced read-only; one that cannot be opened at all, or a conversion
// that fails, leaves the table as it was, read-only, and the failure is raised.
void TQuillDataManager::ReopenFilesWritable()
{
    TAbstractFile* const files[] = {FDataFile, FIndexFile, FBLOBIndexFile, FBLOBDataFile};
    const auto backToReadOnly = [&] {
        for (TAbstractFile* file : files) {
            try {
                if (file != nullptr) {
                    file->SetReadOnly(true);
                    if (!file->IsOpen())
                        file->Open(false);
                }
            } catch (...) {
                // the first failure is the one reported
            }
        }
    };
    try {
        for (TAbstractFile* file : files) {
            if (file == nullptr)
                continue;
            file->SetReadOnly(false);
            if (file->ForcedReadOnly())
                FForcedReadOnly = true;
        }
    } catch (...) {
        backToReadOnly();
        throw;
    }
    if (FForcedReadOnly)
        return;
    FReadOnly = false;
    FFilesReadOnly = false;
    if (FOpen && !obIndexOptionsStored(FTableHeader.Version) && !FRepairMode) {
        try {
            ConvertToCurrentTable();
        } catch (...) {
            // Left writable, the next writer would be given the table in its old format.
            FReadOnly = true;
            FFilesReadOnly = true;
            backToReadOnly();
            throw;
        }
    }
}

bool TQuillDataManager::DisconnectDataset(TQuillDataManagerClient* dataset)
{
    TLockGuard guard(*this);
    auto it = std::find(FDatasets.begin(), FDatasets.end(), dataset);
    if (it == FDatasets.end())
        return FDatasets.empty();
    if (FDatasets.size() == 1) {
        FDatasets.clear();
        const bool park = FOpen && FInService && !FRepairMode && !FForcedReadOnly && FReadOnly == FFilesReadOnly
            && FStoreMode == tsmDatabase && FServices->KeepsTablesOpen();
        if (!park) {
            const bool inMemory = FStoreMode == tsmMemory;
            CloseTable();
            if (inMemory)
                DropMemoryCopy();
            return true;
        }
        // As a close would: every change committed and flushed; a failure closes the table. The
        // index arrays stay in memory with the table and reach <table>.idx when it really
        // closes: until then the file is marked stale by the commit that changed the records,
        // so a crash in between costs a rebuild of the arrays at the next open, never data.
        try {
            CommitAndFlushForClose(false);
        } catch (...) {
            CloseTable();
            throw;
        }
        FParked = true;
        return true;
    }
    FDatasets.erase(it);
    FStoreMode = DetectFileStoreMode();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Files

TAbstractFile* TQuillDataManager::OpenTableFile(const char* extension, bool create)
{
    try {
        return FServices->OpenFile(FileName(extension), FStoreMode, FReadOnly, create);
    } catch (const platform::Exception&) {
        Raise("TQuillDataManager.OpenFiles - can not open file " + Quoted(FileName(extension))
            + ", bCreated = " + (create ? "1" : "0") + ", ReadOnly = " + (FReadOnly ? "1" : "0"));
    }
}

void TQuillDataManager::CloseTableFile(TAbstractFile*& file)
{
    if (!file)
        return;
    TAbstractFile* closing = file;
    file = nullptr;
    FServices->CloseFile(closing);
}

void TQuillDataManager::DropMemoryCopy()
{
    for (const char* extension : {".dat", ".idx", ".bif", ".bdf"}) {
        const std::string name = FileName(extension);
        if (FServices->HasMemorySource(name))
            FServices->DeleteFile(name, tsmMemory);
    }
}

bool TQuillDataManager::OpenFiles(bool create)
{
    TLockGuard guard(*this);
    // A table in memory is there, or is loaded from the database's own storage.
    const std::string data = FileName(".dat");
    if (!create && !FServices->FileExists(data, FStoreMode)
        && (FStoreMode != tsmMemory || !FServices->HasMemorySource(data)))
        return false;
    if (!FDataFile)
        FDataFile = OpenTableFile(".dat", create);
    if (!FIndexFile) {
        try {
            FIndexFile = OpenTableFile(".idx", create);
        } catch (const platform::Exception&) {
            if (FReadOnly)
                throw;
            FIndexFile = OpenTableFile(".idx", true);
        }
    }
    if (!create && !FHeadersRead)
        OpenTable();
    if (create || FLayout.HasBLOBFields) {
        if (!FBLOBIndexFile)
            FBLOBIndexFile = OpenTableFile(".bif", create);
        if (!FBLOBDataFile)
            FBLOBDataFile = OpenTableFile(".bdf", create);
    }
    for (TAbstractFile* file : {FDataFile, FIndexFile, FBLOBIndexFile, FBLOBDataFile})
        if (file && file->ForcedReadOnly())
            FForcedReadOnly = true;
    if (FForcedReadOnly)
        FReadOnly = true;
    if (FBufferLog) {
        FBufferLog->SetDataFile(FDataFile);
        FBufferLog->SetBLOBFile(FBLOBDataFile);
    }
    return true;
}

void TQuillDataManager::CloseFiles()
{
    TLockGuard guard(*this);
    CloseTableFile(FBLOBDataFile);
    CloseTableFile(FBLOBIndexFile);
    CloseTableFile(FIndexFile);
    CloseTableFile(FDataFile);
    if (FBufferLog) {
        FBufferLog->SetDataFile(nullptr);
        FBufferLog->SetBLOBFile(nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Table header

void TQuillDataManager::OpenTable()
{
    const int64_t fileSize = FDataFile->GetSize();
    auto probe = [&](int64_t offset) {
        uint8_t bytes[8];
        FDataFile->Seek(offset, soFromBeginning);
        FDataFile->ReadBuffer(bytes, 8);
        return LoadDouble(bytes);
    };
    if (fileSize < 48)
        obTableCorrupted(FTableName, "<table>.dat is shorter than a table header (" + std::to_string(fileSize)
                + " bytes)");
    // The old layout keeps the version at offset 40, the current one at 268. A file that names
    // neither is read in the old layout, and the version found there decides.
    double version = probe(40);
    bool probed = version > 1.11 && version < CurrentTableVersion + 0.001;
    const double current = fileSize >= 268 + 8 ? probe(268) : 0.0;
    const bool currentNamed = current > 4.499 && current < CurrentTableVersion + 0.001;
    // Offset 40 lies inside the id field name of the current layout: a long name can read as an
    // old version there. Its length byte then does not fit the old layout's name, which no old
    // table that opens has.
    if (probed && currentNamed && fileSize >= TableHeaderSize) {
        uint8_t nameLength = 0;
        FDataFile->Seek(4, soFromBeginning);
        FDataFile->ReadBuffer(&nameLength, 1);
        if (nameLength > OldTableNameWidth - 1)
            probed = false;
    }
    if (!probed) {
        version = 2.1;
        if (currentNamed) {
            version = current;
            probed = true;
        }
    }
    ReadTableHeader(version, probed);
    FHeadersRead = true;
}

void TQuillDataManager::ReadTableHeader(double version, bool probed)
{
    const int64_t fileSize = FDataFile->GetSize();
    const bool narrow = obNarrowLayout(version);
    const int32_t headerSize = obTableHeaderSize(version);
    if (fileSize < headerSize)
        obTableCorrupted(FTableName, "<table>.dat is shorter than its table header");
    std::vector<uint8_t> bytes(static_cast<size_t>(headerSize));
    FDataFile->Seek(0, soFromBeginning);
    FDataFile->ReadBuffer(bytes.data(), headerSize);
    const uint8_t* p = bytes.data();
    const int32_t nameWidth = narrow ? OldTableNameWidth : NameWidth;
    TableHeaderType header;
    bool ok = true;
    header.LastRecordId = static_cast<int32_t>(LoadLE32(p));
    header.IdFieldName = obReadShortString(p + 4, nameWidth, ok);
    int32_t at = 4 + nameWidth;
    header.FieldCount = static_cast<int32_t>(LoadLE32(p + at));
    header.RecordCount = static_cast<int32_t>(LoadLE32(p + at + 4));
    at += 8;
    if (obReservedBeforeVersion(version))
        at += 4;
    header.Version = LoadDouble(p + at);
    at += 8;
    header.IdMode = p[at];
    header.BLOBCompression = p[at + 1];
    header.Encrypted = p[at + 2];
    header.ChangeCounter = static_cast<int32_t>(LoadLE32(p + at + 4));
    if (!ok)
        obTableCorrupted(FTableName, "the id field name does not fit its header field");
    if (!(header.Version >= 1.0))
        obTableError("Error opening table - invalid version = " + FloatToStr(header.Version));
    if (header.Version > CurrentTableVersion)
        obTableError("Error in TQuillDataManager.OpenTable - Invalid db engine version in file "
            + Cp1252ToUtf8(FTableName) + ".dat (version = " + VersionText(header.Version)
            + ", internalCurrentVersion = " + VersionText(CurrentTableVersion) + ") !");
    // A header read in the layout its probed version names must carry that version; otherwise
    // the file's layout cannot be told and it is not read as a table at all.
    if (probed && !(header.Version == version))
        obTableError("Error opening table - invalid version = " + FloatToStr(header.Version));
    if (header.FieldCount < 0 || header.RecordCount < 0)
        obTableCorrupted(FTableName, "negative field or record count in the table header");
    if (header.BLOBCompression > 3 || header.Encrypted > 1)
        obTableCorrupted(FTableName, "invalid compression or encryption byte in the table header");
    const int32_t fieldSize = obFieldHeaderSize(version);
    const int64_t fieldsEnd = headerSize + static_cast<int64_t>(fieldSize) * header.FieldCount;
    if (fieldsEnd > fileSize)
        obTableCorrupted(FTableName, "the field count (" + std::to_string(header.FieldCount)
                + ") does not fit <table>.dat");
    std::vector<uint8_t> fieldBytes(static_cast<size_t>(fieldsEnd - headerSize));
    if (!fieldBytes.empty())
        FDataFile->ReadBuffer(fieldBytes.data(), static_cast<int64_t>(fieldBytes.size()));
    std::vector<FieldHeaderType> fields;
    fields.reserve(static_cast<size_t>(header.FieldCount));
    const int32_t fieldNameWidth = narrow ? OldFieldNameWidth : NameWidth;
    for (int32_t i = 0; i < header.FieldCount; ++i) {
        const uint8_t* f = fieldBytes.data() + static_cast<size_t>(i) * static_cast<size_t>(fieldSize);
        FieldHeaderType field;
        field.Name = obReadShortString(f, fieldNameWidth, ok);
        field.FieldType = f[fieldNameWidth];
        field.Width = static_cast<int32_t>(LoadLE32(f + fieldNameWidth + 3));
        field.Required = f[fieldNameWidth + 7];
        const int64_t fixed = obFieldWidth(field.FieldType, 0);
        bool widthOk;
        switch (field.FieldType) {
        case ftString:
        case ftBytes:
            widthOk = field.Width >= 1 && field.Width <= MaxRecordSize;
            break;
        case ftWideString:
            widthOk = field.Width >= 2 && field.Width <= MaxRecordSize;
            break;
        default:
            widthOk = fixed >= 0 && field.Width == fixed;
            break;
        }
        if (!ok || !widthOk)
            obTableCorrupted(FTableName, "field header " + std::to_string(i) + " is invalid (type "
                    + std::to_string(field.FieldType) + ", width " + std::to_string(field.Width) + ")");
        fields.push_back(std::move(field));
    }
    TobRecordLayout layout = obComputeRecordLayout(fields, header.Version);
    if (layout.RecordSize > MaxRecordSize)
        obTableCorrupted(FTableName, "the record size exceeds " + std::to_string(MaxRecordSize) + " bytes");
    const int64_t recordsEnd = layout.HeaderSize + static_cast<int64_t>(header.RecordCount) * layout.RecordSize;
    // A file cut inside its records: a repair reads the whole records before the cut and leaves
    // out the rest (its indexes are built anew); any other open refuses it.
    FRecordsCutOff = recordsEnd > fileSize;
    if (FRecordsCutOff) {
        const int64_t whole = (fileSize - layout.HeaderSize) / layout.RecordSize;
        if (!FRepairMode)
            obTableCorrupted(FTableName, "the record count (" + std::to_string(header.RecordCount)
                    + ") does not fit <table>.dat of " + std::to_string(fileSize)
                    + " bytes; repair the table to keep its " + std::to_string(whole) + " whole records");
        header.RecordCount = static_cast<int32_t>(whole);
    }
    // The password check value sits at the end of the id field name's padding.
    std::string check;
    if (obHeaderHoldsPasswordCheck(header)) {
        const uint8_t* value = p + 4 + NameWidth - PasswordCheckSize;
        if (value[0] == 'Q' && value[1] == 'K')
            check.assign(reinterpret_cast<const char*>(value), PasswordCheckSize);
    }
    if (header.IdFieldName.empty())
        header.IdFieldName = "id";
    FStoredChangeCounter = header.ChangeCounter;
    FTableHeader = std::move(header);
    FFieldHeaders = std::move(fields);
    FLayout = std::move(layout);
    DefinitionsChanged();
    FCheckValue = std::move(check);
    if (fileSize > recordsEnd && !FReadOnly)
        FDataFile->SetSize(recordsEnd);
}

void TQuillDataManager::SaveTableHeaders()
{
    std::vector<uint8_t> bytes = obEncodeTableHeader(FTableHeader, FCheckValue);
    for (const FieldHeaderType& field : FFieldHeaders) {
        std::vector<uint8_t> f = obEncodeFieldHeader(field, FTableHeader.Version);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    FDataFile->Seek(0, soFromBeginning);
    FDataFile->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FStoredChangeCounter = FTableHeader.ChangeCounter;
}

void TQuillDataManager::WriteTableHeader()
{
    const std::vector<uint8_t> bytes = obEncodeTableHeader(FTableHeader, FCheckValue);
    FDataFile->Seek(0, soFromBeginning);
    FDataFile->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FStoredChangeCounter = FTableHeader.ChangeCounter;
}

void TQuillDataManager::SetDataFileSize()
{
    const int64_t size = FLayout.HeaderSize + static_cast<int64_t>(FTableHeader.RecordCount) * FLayout.RecordSize;
    if (FDataFile->GetSize() != size)
        FDataFile->SetSize(size);
}

int32_t TQuillDataManager::InternalGetFieldNo(const std::string& name, bool raiseIfMissing) const
{
    // A plain ASCII name, as names mostly are, equals only a plain ASCII name with the same
    // letters in any case: no other character lower-cases to ASCII.
    const auto plain = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    const bool ascii = plain(name);
    const std::string lower = ascii ? std::string() : AnsiLowerCase(Cp1252ToUtf8(Utf8ToCp1252(name)));
    auto same = [&](const std::string& stored) {
        if (ascii)
            return stored.size() == name.size() && plain(stored) && AnsiCompareText(stored, name) == 0;
        return AnsiLowerCase(Cp1252ToUtf8(stored)) == lower;
    };
    if (same(FTableHeader.IdFieldName))
        return -1;
    for (size_t i = 0; i < FFieldHeaders.size(); ++i)
        if (same(FFieldHeaders[i].Name))
            return static_cast<int32_t>(i);
    if (raiseIfMissing)
        Raise("Error in TQuillDataManager.InternalGetFieldNo - field " + Quoted(name) + " not found!");
    return -2;
}

uint8_t TQuillDataManager::GetFieldType(int32_t fieldNo) const
{
    if (fieldNo == -1 || fieldNo == FTableHeader.FieldCount)
        return ftAutoInc;
    if (fieldNo < 0 || fieldNo >= static_cast<int32_t>(FFieldHeaders.size()))
        Raise("Error in TQuillDataManager.GetFieldType - invalid field number " + std::to_string(fieldNo));
    return FFieldHeaders[static_cast<size_t>(fieldNo)].FieldType;
}

// ---------------------------------------------------------------------------------------------
// Bringing into service and closing

int32_t TQuillDataManager::ActivateTable()
{
    TLockGuard guard(*this);
    if (FOpen)
        return dmOpenOK;
    ResetHeaders();
    FLastOpenError.clear();
    try {
        if (!OpenFiles(false)) {
            CloseFiles();
            FLastOpenError = "The table " + Quoted(FTableName) + " does not exist.";
            return dmTableMissing;
        }
    } catch (const QTblException&) {
        CloseFiles();
        throw; // a damaged <table>.dat: the engine's error says what is wrong
    } catch (const platform::Exception& e) {
        CloseFiles();
        FLastOpenError = e.Message();
        return dmFilesMissing;
    }
    try {
        CreateRecordCache();
        FCacheCreatedSmall = FCacheDisabled;
        FBLOBMapReset = false;
        if (FLayout.HasBLOBFields) {
            try {
                LoadBLOBMap();
            } catch (const platform::Exception& e) {
                FLastOpenError = e.Message();
                if (!FRepairMode) {
                    FreeTableState();
                    CloseFiles();
                    return dmBLOBMapDamaged;
                }
                ResetBLOBMap();
                FBLOBMapReset = true;
            }
            FNextFreeBlock = static_cast<int32_t>(
                std::min<int64_t>(FBLOBDataFile->GetSize() / FBLOBFileHeader.BlockSize, INT32_MAX));
            FBLOBBlockSize = FBLOBFileHeader.BlockSize;
        }
        if (FTableHeader.Encrypted && !CheckPassword()) {
            FLastOpenError = "Invalid password for table " + Quoted(FTableName) + ".";
            FreeTableState();
            CloseFiles();
            return dmInvalidPassword;
        }
        FOpen = true;
        FBufferLog = std::make_unique<TobBufferLogArray>(
            FDataFile, FLayout.HeaderSize, FBLOBFileHeader.BlockSize, FBLOBDataFile);
        LoadIndexes();
        if (FTableHeader.IdMode != IdModeExposed && FTableHeader.IdMode != IdModeHidden)
            FTableHeader.IdMode = IdModeExposed;
        DefinitionsChanged();
        if (!obIndexOptionsStored(FTableHeader.Version) && !FRepairMode) {
            // A table that is not to be written is read in its own format, as it stands; it is
            // converted once a writer comes (ReopenFilesWritable).
            if (FReadOnly)
                KeyOldDatesAnew();
            else
                ConvertToCurrentTable();
        }
        if (FLayout.HasBLOBFields && FTableHeader.RecordCount != FBLOBFileHeader.RecordCount)
            RepairBLOBMap();
        if (FTableHeader.Encrypted && FCheckValue.empty() && !FReadOnly && !FPassword.empty()
            && obHeaderHoldsPasswordCheck(FTableHeader)) {
            // Store the password check now, so that an empty table refuses other passwords.
            FCheckValue = PasswordCheckValue();
            RunCommit([this] { WriteTableHeader(); });
        }
        FInService = true;
    } catch (...) {
        FOpen = false;
        FreeTableState();
        CloseFiles();
        throw;
    }
    return dmOpenOK;
}

// The page cache of the table. Its pages are sized from the dataset's page setting, which lets
// 50 pages hold 16,700 records by default; a larger table would fall back to single-record
// pages and read the file for nearly every comparison. While a third of the free memory holds
// twice the table, the pages are sized for twice its records instead, and a table that
// outgrows them gets more pages of that size (GrowRecordCache).
void TQuillDataManager::CreateRecordCache()
{
    FCacheGrowthPages = 0;
    const int64_t perPage = FRecordCachePages == -1 ? 1000 : FRecordCachePages / 3 + 1;
    const int64_t records = FTableHeader.RecordCount;
    if (!FCacheDisabled && 50 * perPage < records + 1 && RoomForTwiceTheTable(records)) {
        const int64_t wanted = (2 * records + 2 + 49) / 50;
        if (3 * wanted < INT32_MAX)
            FCacheGrowthPages = static_cast<int32_t>(3 * wanted);
    }
    FRecords = std::make_unique<TobRecordsArray>(*this, FCacheDisabled);
}

bool TQuillDataManager::RoomForTwiceTheTable(int64_t records) const
{
    const uint64_t room = obAvailPhysMemory() / 3 / static_cast<uint64_t>(std::max(FLayout.RecordSize, 1));
    return room >= static_cast<uint64_t>(2 * records + 2);
}

// Called before the table outgrows the pages of a cache that holds it whole: the pages it holds
// stay where they are (copying them into larger pages would touch the whole table's memory
// afresh), and it gets pages for twice the records, or it is made anew when memory is short.
void TQuillDataManager::GrowRecordCache()
{
    const int64_t records = FTableHeader.RecordCount;
    const int64_t perPage = std::max(FRecords->RecordsPerPage(), 1);
    const int64_t slots = (2 * records + 2 + perPage - 1) / perPage;
    if (slots < INT32_MAX && RoomForTwiceTheTable(records) && FRecords->GrowSlots(static_cast<int32_t>(slots)))
        return;
    CreateRecordCache();
}

void TQuillDataManager::FreeTableState()
{
    FBufferLog.reset();
    FIndexes.clear();
    DefinitionsChanged();
    FRecords.reset();
    FBLOBHeaders.SetSize(0);
    FBLOBMap.SetSize(0);
    FFreeParts.SetSize(0);
    FMapOnFile.clear();
    FBLOBMapChanged = false;
    FChanged = false;
    FRecordsChanged = false;
    FUnflushed = false;
}

void TQuillDataManager::CommitAndFlushForClose(bool withIndexes)
{
    if (!FOpen || FReadOnly || !FInService)
        return;
    if (FLayout.HasBLOBFields && FTableHeader.RecordCount != FBLOBFileHeader.RecordCount && !FRepairMode)
        Raise("TQuillDataManager.CloseTable - tableHeader.RecordCount <> blobFileHeader.RecordCount");
    CommitChanges(withIndexes);
    // A table nothing was committed to since its last flush closes without one.
    if (FUnflushed)
        FlushFiles();
}

void TQuillDataManager::CloseParked()
{
    TLockGuard guard(*this);
    if (!FParked)
        return;
    FParked = false;
    CloseTable();
}

void TQuillDataManager::CloseTable()
{
    TLockGuard guard(*this);
    std::exception_ptr failure;
    FParked = false;
    try {
        // A query's scratch result is dropped once it closes: its index arrays are not written
        // out for nobody (its index file stays marked stale, so an open would rebuild them).
        CommitAndFlushForClose(!FScratchTable);
    } catch (...) {
        failure = std::current_exception();
    }
    FreeTableState();
    CloseFiles();
    FOpen = false;
    FInService = false;
    FHeadersRead = false;
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Commits

void TQuillDataManager::RunCommit(const std::function<void()>& writes)
{
    if (FCommitDepth > 0) {
        writes();
        return;
    }
    ++FCommitDepth;
    try {
        FServices->CommitGroup(FStoreMode, writes);
    } catch (...) {
        --FCommitDepth;
        FLandedActions.clear();
        throw;
    }
    --FCommitDepth;
    FUnflushed = true;
    std::vector<std::function<void()>> landed;
    landed.swap(FLandedActions);
    for (const auto& action : landed)
        action();
}

void TQuillDataManager::WhenLanded(std::function<void()> action)
{
    if (FCommitDepth > 0)
        FLandedActions.push_back(std::move(action));
    else
        action();
}

void TQuillDataManager::CountChange()
{
    FTableHeader.ChangeCounter = obNextChangeCounter(FTableHeader.ChangeCounter);
    FChanged = true;
    FRecordsChanged = true;
}

void TQuillDataManager::InvalidateIndexFile()
{
    // The arrays on file no longer match the records: a counter no table takes marks them.
    uint8_t stale[4];
    StoreLE32(stale, static_cast<uint32_t>(StaleChangeCounter));
    FIndexFile->Seek(0, soFromBeginning);
    FIndexFile->WriteBuffer(stale, 4);
    FIndexFileCurrent = false;
}

void TQuillDataManager::CommitChanges(bool withIndexes)
{
    if (!FOpen || FReadOnly)
        return;
    const bool headerDue = FChanged || FTableHeader.ChangeCounter != FStoredChangeCounter;
    const bool logDue = FBufferLog && FBufferLog->Count() > 0;
    const bool mapDue = FLayout.HasBLOBFields && FBLOBMapChanged;
    if (!headerDue && !logDue && !mapDue && !(withIndexes && IndexFileDue()))
        return;
    RunCommit([&] {
        // Order for stores without group commit: mark the index arrays stale, then the data;
        // after the barrier the map and the header that make it count.
        if (FRecordsChanged && FIndexFileCurrent && FIndexFile && FIndexFile->GetSize() >= 16)
            InvalidateIndexFile();
        if (logDue)
            FBufferLog->WriteBuffers();
        FServices->CommitBarrier(FStoreMode);
        // The map before the header that counts its records: a map that fails leaves the
        // header as it was, and where the header fails, the next open brings the map to the
        // header's count.
        if (mapDue)
            WriteBLOBMap();
        if (headerDue) {
            WriteTableHeader();
            SetDataFileSize();
        }
        if (withIndexes)
            SaveIndexesIfChanged();
        // Until the group has landed the queued writes stay queued, so that a failed commit
        // is written again by the next one.
        WhenLanded([this, logDue] {
            if (logDue)
                FBufferLog->SetCount(0);
            FChanged = false;
            FRecordsChanged = false;
        });
    });
}

bool TQuillDataManager::StoreHasNoJournal() const
{
    const TFileStoreMode mode = FDataFile->FileSystem()->StoreMode();
    return mode == fsmDirectory || mode == fsmTemporary;
}

std::vector<uint8_t> TQuillDataManager::ReadWholeFile(TAbstractFile& file)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
    file.Seek(0, soFromBeginning);
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

void TQuillDataManager::PutBackFile(TAbstractFile& file, const std::vector<uint8_t>& bytes) noexcept
{
    try {
        file.Seek(0, soFromBeginning);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        file.SetSize(static_cast<int64_t>(bytes.size()));
    } catch (const std::exception& e) {
        obEngineLogFailure(("Put back " + file.Name() + " of").c_str(), FTableName, e);
    }
}

void TQuillDataManager::FlushFiles()
{
    for (TAbstractFile* file : {FDataFile, FIndexFile, FBLOBIndexFile, FBLOBDataFile})
        if (file && !file->ReadOnly())
            file->Flush();
    FUnflushed = false;
}

void TQuillDataManager::FlushIfDue()
{
    TLockGuard guard(*this);
    if (FAutoFlushDisabled > 0 || FReadOnly)
        return;
    CommitOrDiscard();
}

void TQuillDataManager::FlushBuffers()
{
    TLockGuard guard(*this);
    if (!FOpen || FReadOnly)
        return;
    CommitOrDiscard();
    if (FUnflushed)
        FlushFiles();
}

void TQuillDataManager::CommitOrDiscard()
{
    try {
        CommitChanges(false);
    } catch (const std::exception& e) {
        // Inside a commit the outer one fails as a whole and drops what did not land.
        if (FCommitDepth == 0)
            DiscardAfterFailure(e.what());
        throw;
    }
}

void TQuillDataManager::DiscardAfterFailure(const std::string& failure) noexcept
{
    try {
        obEngineLog("Table " + Quoted(FTableName) + ": changes that had not been written are dropped after: "
            + failure);
        DiscardChanges();
    } catch (const std::exception& e) {
        obEngineLogFailure("Closed table", FTableName, e);
    } catch (...) {
    }
}

void TQuillDataManager::DiscardChanges()
{
    TLockGuard guard(*this);
    if (!FOpen)
        return;
    // The files stay open (a temporary table's would vanish with them); all that was read from
    // them is read again, as the table is brought into service. The temporary indexes are on
    // no file: each is kept at its number (built anew when next used), so that a dataset
    // browsing by one, or by an index after it, keeps its order.
    std::vector<std::pair<size_t, std::unique_ptr<TQuillIndex>>> temporary;
    for (size_t i = 0; i < FIndexes.size(); ++i)
        if (StartsStr("$", FIndexes[i]->Header.Name))
            temporary.emplace_back(i, std::move(FIndexes[i]));
    FreeTableState();
    FOpen = false;
    FInService = false;
    FHeadersRead = false;
    if (ActivateTable() != dmOpenOK)
        Raise("TQuillDataManager.DiscardChanges - the table " + Quoted(FTableName) + " cannot be read again: "
            + FLastOpenError);
    for (auto& [position, index] : temporary) {
        index->Built = false;
        FIndexes.insert(FIndexes.begin() + static_cast<std::ptrdiff_t>(std::min(position, FIndexes.size())),
            std::move(index));
    }
    if (!temporary.empty())
        DefinitionsChanged();
}

void TQuillDataManager::AbandonChange(uint64_t mark) noexcept
{
    TLockGuard guard(*this);
    if (FAutoFlushDisabled > 0)
        --FAutoFlushDisabled;
    if (FChangeMark != mark && FCommitDepth == 0)
        DiscardAfterFailure("a change that failed on its way");
}

void TQuillDataManager::DisableAutoFlush()
{
    TLockGuard guard(*this);
    ++FAutoFlushDisabled;
}

void TQuillDataManager::EnableAutoFlush(bool flushNow)
{
    TLockGuard guard(*this);
    if (FAutoFlushDisabled > 0)
        --FAutoFlushDisabled;
    if (flushNow)
        FlushIfDue();
}

void TQuillDataManager::SetLastRecordId(int32_t id)
{
    TLockGuard guard(*this);
    ++FChangeMark;
    FTableHeader.LastRecordId = std::max(FTableHeader.LastRecordId, id);
    FTableHeader.ChangeCounter = obNextChangeCounter(FTableHeader.ChangeCounter);
    FChanged = true;
    FlushIfDue();
}

// ---------------------------------------------------------------------------------------------
// Creating and maintaining tables

TQuillDataManager::TNewTable TQuillDataManager::DefineNewTable(
    const TFieldDefs& fieldDefs, const TIndexDefs& indexDefs) const
{
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        const std::string& name = fieldDefs[i].Name();
        if (CharCount(name) > 253)
            Raise("Field name must have <= 253 chars. Please shorten field name " + Quoted(name));
    }
    for (int i = 0; i < indexDefs.Count(); ++i) {
        const std::string& name = indexDefs[i].Name();
        if (CharCount(name) > 253)
            Raise("Index name must have <= 253 chars. Please shorten index name " + Quoted(name));
        if (name.empty())
            Raise("Index name cannot be not blank. Please set non-blank index name.");
    }
    const char* rules = "Make sure that the name doen't contain a period (.),"
                        "bracket ([]) leading or trailing space, or non-printable "
                        "character such as a carriage return";
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        const std::string& name = fieldDefs[i].Name();
        if (!name.empty() && !IsValidName(name))
            Raise("Invalid field name " + Quoted(name) + ". " + rules);
    }
    for (int i = 0; i < indexDefs.Count(); ++i) {
        const std::string& name = indexDefs[i].Name();
        if (!IsValidName(name))
            Raise("Invalid index name " + Quoted(name) + ". " + rules);
    }
    // A compression level the open does not know, or an enciphered table that no password
    // opens, would give a table that never opens.
    if (FBLOBCompression > clMax)
        Raise("Error in TQuillDataManager.CreateTable - invalid BLOB compression level "
            + std::to_string(FBLOBCompression) + ".");
    if (FEncryption && FPassword.empty())
        Raise("Error in TQuillDataManager.CreateTable - an enciphered table needs a password.");

    TNewTable table;
    table.Header.Encrypted = FEncryption ? 1 : 0;
    table.Header.BLOBCompression = FBLOBCompression;
    int autoIncField = -1;
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        if (fieldDefs[i].DataType() == ftAutoInc) {
            autoIncField = i;
            break;
        }
    }
    if (autoIncField >= 0) {
        table.Header.IdMode = IdModeExposed;
        table.Header.IdFieldName = Utf8ToCp1252(fieldDefs[autoIncField].Name());
        // The password check lies behind the name: without it an empty enciphered table would
        // open with any password, and take its first records in that one.
        if (FEncryption && !obHeaderHoldsPasswordCheck(table.Header))
            Raise("Error in TQuillDataManager.CreateTable - the AutoInc field name of an enciphered table must have <= "
                + std::to_string(MaxCheckedIdNameLength) + " chars. Please shorten field name "
                + Quoted(fieldDefs[autoIncField].Name()));
    } else {
        do {
            table.Header.IdFieldName = obRandomName("id");
        } while (fieldDefs.IndexOf(table.Header.IdFieldName) >= 0);
    }
    // Field names are found without regard to case: two that differ only in case are one.
    std::vector<std::string> lowerNames;
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        const TFieldDef& def = fieldDefs[i];
        if (def.Name().empty())
            Raise("TQuillDataManager.CreateTable - field name is empty.");
        const std::string lower = AnsiLowerCase(def.Name());
        if (std::find(lowerNames.begin(), lowerNames.end(), lower) != lowerNames.end())
            Raise("Error in TQuillDataManager.CreateTable - duplicate field name " + Quoted(def.Name()) + ".");
        lowerNames.push_back(lower);
        if (i == autoIncField)
            continue;
        FieldHeaderType field;
        field.Name = Utf8ToCp1252(def.Name());
        field.FieldType = static_cast<uint8_t>(def.DataType() == ftAutoInc ? ftInteger : def.DataType());
        field.Required = def.Required() ? 1 : 0;
        const int64_t width = obFieldWidth(field.FieldType, def.Size());
        if (field.FieldType == ftString && width <= 0)
            Raise("Error in TQuillDataManager.CreateTable - illegal string size !");
        if (field.FieldType == ftWideString && width <= 0)
            Raise("Error in TQuillDataManager.CreateTable - illegal wide string size !");
        if (field.FieldType == ftBytes && width <= 0)
            Raise("Error in TQuillDataManager.CreateTable - illegal ftBytes size !");
        // A BCD field has a width but no field object of the dataset layer to read it.
        if (width < 0 || field.FieldType == ftBCD)
            Raise("Error in TQuillDataManager.CreateTable - Unsupported DB type!");
        if (width > MaxRecordSize)
            RaiseRecordTooLarge();
        field.Width = static_cast<int32_t>(width);
        table.Fields.push_back(std::move(field));
    }
    table.Header.FieldCount = static_cast<int32_t>(table.Fields.size());
    table.Layout = obComputeRecordLayout(table.Fields, table.Header.Version);
    if (table.Layout.RecordSize > MaxRecordSize)
        RaiseRecordTooLarge();
    if (table.Layout.HasBLOBFields && FBLOBBlockSize > MaxBLOBBlockSize)
        Raise("Error in TQuillDataManager.CreateTable - the BLOB block size must not exceed "
            + std::to_string(MaxBLOBBlockSize) + " bytes.");
    std::vector<std::string> indexNames;
    for (int i = 0; i < indexDefs.Count(); ++i) {
        const TIndexDef& def = indexDefs[i];
        if (IsEngineIndexDef(def))
            continue;
        CheckUserIndexName("TQuillDataManager.CreateTable", def.Name());
        const std::string lower = AnsiLowerCase(def.Name());
        if (std::find(indexNames.begin(), indexNames.end(), lower) != indexNames.end())
            Raise("Error in TQuillDataManager.InternalAddIndex - index " + Quoted(def.Name()) + " already exists!");
        indexNames.push_back(lower);
        std::vector<std::string> fields;
        obSplitFieldList(def.Fields(), fields);
        if (fields.empty())
            Raise("Error in TQuillDataManager.InternalAddIndex - empty field name list");
        CheckIndexFields(def.Name(), fields, table.Header, table.Fields);
    }
    return table;
}

void TQuillDataManager::CheckNewTable(const TFieldDefs& fieldDefs, const TIndexDefs& indexDefs) const
{
    DefineNewTable(fieldDefs, indexDefs);
}

void TQuillDataManager::CreateTable(const TFieldDefs& fieldDefs, const TIndexDefs& indexDefs,
    int32_t recordCachePages, bool autoIndexes)
{
    TLockGuard guard(*this);
    TNewTable table = DefineNewTable(fieldDefs, indexDefs);
    if (recordCachePages != 0)
        FRecordCachePages = recordCachePages;
    if (FOpen)
        CloseTable();
    ResetHeaders();
    FTableHeader = std::move(table.Header);
    FFieldHeaders = std::move(table.Fields);
    FLayout = std::move(table.Layout);
    DefinitionsChanged();
    FHeadersRead = true;
    if (FTableHeader.Encrypted && !FPassword.empty())
        FCheckValue = PasswordCheckValue();

    FOpen = true; // the files are written below through the usual paths
    try {
        OpenFiles(true);
        RunCommit([&] {
            FDataFile->SetSize(0);
            SaveTableHeaders();
            if (!FLayout.HasBLOBFields) {
                CloseTableFile(FBLOBDataFile);
                CloseTableFile(FBLOBIndexFile);
                FServices->DeleteFile(FileName(".bdf"), FStoreMode);
                FServices->DeleteFile(FileName(".bif"), FStoreMode);
            } else {
                FBLOBFileHeader.BLOBFieldCount = 0;
                for (const FieldHeaderType& field : FFieldHeaders)
                    if (obIsBLOBFieldType(field.FieldType))
                        ++FBLOBFileHeader.BLOBFieldCount;
                SaveBLOBMap(true);
            }
            CreateDefaultIndexes(autoIndexes);
            for (int i = 0; i < indexDefs.Count(); ++i) {
                const TIndexDef& def = indexDefs[i];
                if (IsEngineIndexDef(def))
                    continue;
                AddIndex(def.Name(), def.Fields(), true, def.CaseInsFields(), def.DescFields(),
                    static_cast<uint8_t>(def.Options().Bits()));
            }
            WriteIndexFile();
        });
        FlushFiles();
    } catch (...) {
        FOpen = false;
        FreeTableState();
        CloseFiles();
        FHeadersRead = false;
        // Files that were not written whole hold no table anyone could open.
        for (const char* extension : {".bdf", ".bif", ".idx", ".dat"}) {
            try {
                FServices->DeleteFile(FileName(extension), FStoreMode);
            } catch (...) {
            }
        }
        throw;
    }
    FOpen = false;
    FreeTableState();
    CloseFiles();
    FHeadersRead = false;
}

void TQuillDataManager::DeleteTable()
{
    TLockGuard guard(*this);
    if (FOpen)
        CloseTable();
    for (const char* extension : {".bdf", ".bif", ".idx", ".dat"}) {
        const std::string name = FileName(extension);
        if (FServices->FileExists(name, FStoreMode) && !FServices->DeleteFile(name, FStoreMode))
            Raise("Error in TQuillDataManager.DeleteTable - " + name + " file cannot be deleted.");
    }
}

void TQuillDataManager::EmptyTable()
{
    TLockGuard guard(*this);
    const bool wasReadOnly = FReadOnly;
    FReadOnly = false;
    try {
        if (ActivateTable() != dmOpenOK)
            Raise("Error in TQuillDataManager.EmptyTable - table " + Quoted(Cp1252ToUtf8(FTableName))
                + " cannot be opened.");
        RunCommit([&] {
            if (FBufferLog)
                FBufferLog->SetCount(0);
            FTableHeader.RecordCount = 0;
            FTableHeader.LastRecordId = 0;
            FTableHeader.ChangeCounter = 0;
            WriteTableHeader();
            SetDataFileSize();
            if (FLayout.HasBLOBFields) {
                FBLOBFileHeader.RecordCount = 0;
                FBLOBFileHeader.FreePartCount = 0;
                FBLOBHeaders.SetSize(0);
                FBLOBMap.SetSize(0);
                FFreeParts.SetSize(0);
                SaveBLOBMap(true);
            }
            for (auto& index : FIndexes) {
                index->Records.Clear();
                index->Built = true;
            }
            WriteIndexFile();
        });
        FChanged = false;
        FRecordsChanged = false;
        FlushFiles();
    } catch (...) {
        FReadOnly = wasReadOnly;
        FreeTableState();
        CloseFiles();
        FOpen = FInService = false;
        FHeadersRead = false;
        throw;
    }
    FreeTableState();
    CloseFiles();
    FOpen = FInService = false;
    FHeadersRead = false;
    FReadOnly = wasReadOnly;
}

void TQuillDataManager::CheckUserIndexName(const char* method, const std::string& name)
{
    if (StartsStr("$", name))
        Raise(std::string("Error in ") + method + " - index name " + Quoted(name)
            + " begins with \"$\", which marks a temporary index.");
    if (StartsStr("@", name))
        Raise(std::string("Error in ") + method + " - index name " + Quoted(name)
            + " begins with \"@\", which marks the default indexes.");
}

bool TQuillDataManager::IsEngineIndexDef(const TIndexDef& def)
{
    const std::string& name = def.Name();
    if (StartsStr("$_IDX_", name))
        return true;
    const std::string fields = AnsiLowerCase(def.Fields());
    return (StartsStr("@", name) && AnsiLowerCase(name.substr(1)) == fields)
        || (StartsStr("@@", name) && AnsiLowerCase(name.substr(2)) == fields);
}

void TQuillDataManager::CheckTableName(const char* method, const std::string& name)
{
    if (!IsSafeFileName(name))
        Raise(std::string("Error in ") + method + " - invalid table name " + Quoted(name)
            + ": a table name must not be empty or hold a path.");
    CheckTableNameEdges(method, name);
}

void TQuillDataManager::CheckTableNameEdges(const char* method, const std::string& name)
{
    // "emp " would stand beside "emp" as a table of its own, that no one tells apart.
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
        Raise(std::string("Error in ") + method + " - invalid table name " + Quoted(name)
            + ": a table name must not begin or end with a blank.");
}

void TQuillDataManager::RenameTable(const std::string& newName)
{
    TLockGuard guard(*this);
    CheckTableName("TQuillDataManager.RenameTable", newName);
    const bool differs = !SameText(newName, FTableName);
    std::vector<std::pair<std::string, std::string>> renamed;
    auto undo = [&] {
        for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
            FServices->RenameFile(it->second, it->first, FStoreMode);
    };
    for (const char* extension : {".bdf", ".bif", ".idx", ".dat"}) {
        const std::string oldName = FileName(extension);
        const std::string target = newName + extension;
        if (!FServices->FileExists(oldName, FStoreMode))
            continue;
        if (differs && FServices->FileExists(target, FStoreMode)) {
            // Another table's file of that name: refuse before anything changed.
            undo();
            Raise("Error in TQuillDataManager.RenameTable - " + oldName + " file cannot be overwritten");
        }
        if (!FServices->RenameFile(oldName, target, FStoreMode)) {
            undo();
            Raise("Error in TQuillDataManager.RenameTable - " + oldName + " file cannot be renamed.");
        }
        renamed.emplace_back(oldName, target);
    }
    FTableName = newName;
}

void TQuillDataManager::SaveTable()
{
    TLockGuard guard(*this);
    FlushBuffers();
    if (FOpen && !FReadOnly)
        RunCommit([this] { SaveIndexesIfChanged(); });
    std::vector<std::string> files;
    if (FLayout.HasBLOBFields)
        files = {FileName(".bdf"), FileName(".bif")};
    files.push_back(FileName(".idx"));
    files.push_back(FileName(".dat"));
    // The stored table is the old one or the new one, never a part of each.
    FServices->SaveFiles(files);
}

void TQuillDataManager::KeyOldDatesAnew()
{
    if (FTableHeader.Version >= 2.099)
        return;
    for (auto& index : FIndexes) {
        for (int32_t fieldNo : index->Header.FieldNumbers) {
            if (fieldNo < 0 || fieldNo >= FLayout.FieldCount())
                continue;
            const uint8_t type = FLayout.FieldTypes[static_cast<size_t>(fieldNo)];
            if (type == ftDate || type == ftTime || type == ftDateTime)
                index->Built = false;
        }
    }
}

void TQuillDataManager::ConvertToCurrentTable()
{
    TLockGuard guard(*this);
    if (FReadOnly)
        Raise("Error in TQuillDataManager.ConvertToCurrentTable - table is in ReadOnly mode!");
    if (FTableHeader.Version < 1.249 && FLayout.HasBLOBFields)
        Raise("Error in TQuillDataManager.ConvertToCurrentTable - this table format is not supported, version = "
            + VersionText(FTableHeader.Version) + "\nPlease convert the table with a program version of its time.");
    if (FTableHeader.Version < 2.099) {
        for (const FieldHeaderType& field : FFieldHeaders) {
            if (field.FieldType != ftString && field.FieldType != ftWideString)
                continue;
            const std::string name = Cp1252ToUtf8(field.Name);
            if (!IndexExists("@@" + name))
                AddIndex("@@" + name, name, true, {}, {}, ixCaseInsensitiveBit);
        }
    }
    KeyOldDatesAnew();
    // The records move behind the wider headers of the current layout: read them all (the
    // cache deciphers), then write headers and records anew.
    const int32_t count = FTableHeader.RecordCount;
    std::vector<uint8_t> records(static_cast<size_t>(count) * static_cast<size_t>(FLayout.RecordSize));
    for (int32_t r = 0; r < count; ++r)
        ReadRecord(r, records.data() + static_cast<size_t>(r) * static_cast<size_t>(FLayout.RecordSize));
    const TobRecordLayout oldLayout = FLayout;
    const double oldVersion = FTableHeader.Version;
    const double oldIndexFileVersion = FIndexFileVersion;
    // The headers and records are written over the old ones: a store without a journal (a
    // folder) gets its old files back when the conversion fails on its way, so that the table
    // stays as it was, for its readers too.
    std::vector<uint8_t> oldData;
    std::vector<uint8_t> oldIndexFile;
    if (StoreHasNoJournal()) {
        oldData = ReadWholeFile(*FDataFile);
        oldIndexFile = ReadWholeFile(*FIndexFile);
    }
    FTableHeader.Version = CurrentTableVersion;
    FIndexFileVersion = CurrentTableVersion;
    FLayout = obComputeRecordLayout(FFieldHeaders, CurrentTableVersion);
    try {
        ConvertRecords(records, oldLayout);
    } catch (...) {
        if (StoreHasNoJournal()) {
            PutBackFile(*FDataFile, oldData);
            PutBackFile(*FIndexFile, oldIndexFile);
        }
        FTableHeader.Version = oldVersion;
        FIndexFileVersion = oldIndexFileVersion;
        FLayout = oldLayout;
        throw;
    }
    FBufferLog->SetHeaderSize(FLayout.HeaderSize);
    CreateRecordCache();
    FlushFiles();
}

void TQuillDataManager::ConvertRecords(const std::vector<uint8_t>& records, const TobRecordLayout& oldLayout)
{
    const int32_t count = FTableHeader.RecordCount;
    std::vector<uint8_t> converted(static_cast<size_t>(FLayout.RecordSize), 0);
    RunCommit([&] {
        SaveTableHeaders();
        for (int32_t r = 0; r < count; ++r) {
            const uint8_t* old = records.data() + static_cast<size_t>(r) * static_cast<size_t>(oldLayout.RecordSize);
            std::fill(converted.begin(), converted.end(), 0);
            std::memcpy(converted.data(), old, static_cast<size_t>(oldLayout.DataSize));
            FLayout.SetRecordId(converted.data(), oldLayout.RecordId(old));
            for (int32_t f = 0; f < FLayout.FieldCount(); ++f)
                FLayout.SetNull(converted.data(), f, oldLayout.IsNull(old, f));
            if (FTableHeader.Encrypted)
                ChangeBufferEncryption(converted.data(), 1);
            FDataFile->Seek(FLayout.HeaderSize + static_cast<int64_t>(r) * FLayout.RecordSize, soFromBeginning);
            FDataFile->WriteBuffer(converted.data(), FLayout.RecordSize);
        }
        SetDataFileSize();
        WriteIndexFile();
        if (FLayout.HasBLOBFields)
            SaveBLOBMap(false);
    });
}

} // namespace quill

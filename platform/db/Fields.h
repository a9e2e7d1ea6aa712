#pragma once
// Field objects: one per field of a dataset's record, reading and writing the value of the
// dataset's current record through the dataset's GetFieldData and SetFieldData.
//
// Field data layouts (what GetData and SetData move). The native layout is what a dataset
// keeps in its record buffers; where it differs, the field's own layout is named second.
//   ftString             Size + 1 bytes: Windows-1252 characters, zero-terminated
//   ftWideString         a const char16_t* to zero-terminated UTF-16 characters /
//                        a std::u16string object
//   ftSmallint, ftWord   int16 / uint16
//   ftInteger, ftAutoInc int32
//   ftLargeint           int64
//   ftBoolean            2 bytes, non-zero first byte = true
//   ftFloat, ftCurrency  double
//   ftDate               int32 day number (days since 1 January of year 1, plus one) in
//                        8 bytes / TDateTime (double)
//   ftTime               int32 milliseconds since midnight in 8 bytes / TDateTime
//   ftDateTime           double milliseconds of the time stamp (day number x 86,400,000 +
//                        milliseconds of the day) / TDateTime
//   ftBytes              Size raw bytes
//   BLOB types           no data; the value is read and written through a BLOB stream
//
// Texts are UTF-8 in memory: string and memo fields convert to and from Windows-1252 where
// the value enters or leaves the record, and refuse a character that code page cannot hold.
#include "platform/db/DBTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using TFieldNotifyEvent = std::function<void(TField& Sender)>;
using TFieldGetTextEvent = std::function<void(TField& Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField& Sender, const std::string& Text)>;

class TField {
public:
    TField();
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // --- Identity.
    TDataSet* DataSet() const { return FDataSet; }
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& value);
    // The caption shown for the field; the field name when none is set.
    const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const std::string& value) { FDisplayLabel = value; }
    const std::string& DisplayName() const { return DisplayLabel(); }
    // Number of the field definition the field is bound to (1-based); -1 for calculated and
    // lookup fields, 0 while unbound.
    int FieldNo() const { return FFieldNo; }
    int Index() const;
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind value);
    bool Calculated() const { return FFieldKind == fkCalculated; }
    bool Lookup() const { return FFieldKind == fkLookup; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    virtual void SetSize(int value);
    // Bytes of the field's native data.
    virtual int DataSize() const { return 0; }
    // Offset of a calculated or lookup field's slot in the calculated-field area (a
    // has-a-value byte followed by DataSize bytes).
    int Offset() const { return FOffset; }
    virtual bool IsBlob() const { return false; }
    bool Required() const { return FRequired; }
    void SetRequired(bool value) { FRequired = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    // Width of the field in a grid, in characters.
    int DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth(); }
    void SetDisplayWidth(int value) { FDisplayWidth = value; }
    bool IsIndexField() const;
    // The field can be written: not read-only, a data field or its dataset can be modified.
    bool CanModify() const;

    // --- Value of the current record.
    bool IsNull() const { return !GetData(nullptr); }
    virtual void Clear();
    std::string AsString() const { return GetAsString(); }
    virtual void SetAsString(const std::string& value);
    std::int32_t AsInteger() const { return GetAsInteger(); }
    virtual void SetAsInteger(std::int32_t value);
    std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
    virtual void SetAsLargeInt(std::int64_t value);
    double AsFloat() const { return GetAsFloat(); }
    virtual void SetAsFloat(double value);
    double AsCurrency() const { return GetAsCurrency(); }
    virtual void SetAsCurrency(double value);
    bool AsBoolean() const { return GetAsBoolean(); }
    virtual void SetAsBoolean(bool value);
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    virtual void SetAsDateTime(TDateTime value);
    // Null for a NULL value, else the value as a variant of the field's type. Setting Null or
    // Empty clears the field; other values convert to the field's type.
    Variant AsVariant() const;
    void SetAsVariant(const Variant& value);
    Variant Value() const { return AsVariant(); }
    void SetValue(const Variant& value) { SetAsVariant(value); }
    // The value as the user edits it (EditFormat), and as shown (DisplayFormat); OnGetText
    // replaces both, OnSetText replaces the conversion of an edited text.
    std::string Text() const;
    void SetText(const std::string& value);
    std::string DisplayText() const;
    // Takes the value of another field (BLOB contents included); NULL clears.
    virtual void Assign(const TField& source);

    // --- Field data (layouts above).
    bool GetData(void* buffer, bool nativeFormat = true) const;
    void SetData(const void* buffer, bool nativeFormat = true);
    // Runs OnValidate with the native data about to be written; reads of the field see that
    // data meanwhile.
    void Validate(const void* buffer);

    // --- Lookup fields: the value of LookupResultField of the record of LookupDataSet whose
    // LookupKeyFields equal this dataset's KeyFields.
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* value) { FLookupDataSet = value; }
    const std::string& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const std::string& value) { FKeyFields = value; }
    const std::string& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(const std::string& value) { FLookupKeyFields = value; }
    const std::string& LookupResultField() const { return FLookupResultField; }
    void SetLookupResultField(const std::string& value) { FLookupResultField = value; }

    // --- Events.
    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    explicit TField(TFieldType dataType, int size = 0);
    void SetDataType(TFieldType value) { FDataType = value; }

    virtual std::string GetAsString() const;
    virtual std::int32_t GetAsInteger() const;
    virtual std::int64_t GetAsLargeInt() const;
    virtual double GetAsFloat() const;
    virtual double GetAsCurrency() const;
    virtual bool GetAsBoolean() const;
    virtual TDateTime GetAsDateTime() const;
    // The value of a non-NULL field as a variant, and a non-NULL variant converted to the
    // field's type and written.
    virtual Variant GetAsVariant() const;
    virtual void SetVarValue(const Variant& value);
    virtual void GetText(std::string& text, bool displayText) const;
    virtual void SetTextValue(const std::string& value) { SetAsString(value); }
    virtual int DefaultDisplayWidth() const { return 10; }
    // Raises EDatabaseError "Cannot access field '<name>' as type <type>".
    [[noreturn]] void AccessError(const std::string& typeName) const;
    // Raises EConvertError "'<text>' is not a valid <what> value for field '<name>'".
    [[noreturn]] void ConvertError(const std::string& text, const std::string& what) const;
    void CheckInactive() const;

private:
    friend class TDataSet;
    friend class TFields;

    void Bind(bool binding);
    void CalcLookupValue();

    TDataSet* FDataSet = nullptr;
    std::string FFieldName;
    std::string FDisplayLabel;
    int FFieldNo = 0;
    TFieldKind FFieldKind = fkData;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    int FOffset = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    int FDisplayWidth = 0;
    TDataSet* FLookupDataSet = nullptr;
    std::string FKeyFields;
    std::string FLookupKeyFields;
    std::string FLookupResultField;
    bool FValidating = false;
    const void* FValueBuffer = nullptr;
};

// The fields of a dataset, in their order. The list owns them.
class TFields {
public:
    explicit TFields(TDataSet* dataSet);
    ~TFields();
    TFields(const TFields&) = delete;
    TFields& operator=(const TFields&) = delete;

    // Adds a field to the dataset; refused while the dataset is open and for a name that is
    // taken already.
    TField& Add(std::unique_ptr<TField> field);
    template<typename T> T& Add(std::unique_ptr<T> field)
    {
        T& result = *field;
        Add(std::unique_ptr<TField>(std::move(field)));
        return result;
    }
    // Creates a field of class T named fieldName of the given kind.
    template<typename T> T& Add(const std::string& fieldName, TFieldKind kind = fkData)
    {
        auto field = std::make_unique<T>();
        field->SetFieldName(fieldName);
        field->SetFieldKind(kind);
        return Add(std::move(field));
    }
    // Removes and destroys the field.
    void Remove(TField* field);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    TField& operator[](int index) const;
    int IndexOf(const TField* field) const;
    TField* FindField(const std::string& fieldName) const;
    TField& FieldByName(const std::string& fieldName) const;
    // The bound field of that field number, or none.
    TField* FieldByNumber(int fieldNo) const;
    TDataSet* DataSet() const { return FDataSet; }

private:
    TDataSet* FDataSet;
    std::vector<std::unique_ptr<TField>> FItems;
};

// --- Text fields.

class TStringField : public TField {
public:
    TStringField();
    int DataSize() const override { return Size() + 1; }
    void SetAsString(const std::string& value) override;
    void SetAsInteger(std::int32_t value) override;
    void SetAsLargeInt(std::int64_t value) override;
    void SetAsFloat(double value) override;
    void SetAsCurrency(double value) override { SetAsFloat(value); }
    void SetAsBoolean(bool value) override;
    void SetAsDateTime(TDateTime value) override;

protected:
    explicit TStringField(TFieldType dataType);
    std::string GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    double GetAsCurrency() const override { return GetAsFloat(); }
    bool GetAsBoolean() const override;
    TDateTime GetAsDateTime() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    int DefaultDisplayWidth() const override { return Size(); }
};

// UTF-16 text; Size counts 16-bit characters.
class TWideStringField : public TStringField {
public:
    TWideStringField();
    int DataSize() const override { return static_cast<int>(sizeof(const char16_t*)); }
    void SetAsString(const std::string& value) override;
    std::u16string AsWideString() const;
    void SetAsWideString(const std::u16string& value);

protected:
    std::string GetAsString() const override;
    Variant GetAsVariant() const override;
};

// --- Numbers.

// Base of the number fields: DisplayFormat shapes the shown text and EditFormat the edited
// text (FormatFloat patterns); empty formats give the plain number text.
class TNumericField : public TField {
public:
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const std::string& value) { FDisplayFormat = value; }
    const std::string& EditFormat() const { return FEditFormat; }
    void SetEditFormat(const std::string& value) { FEditFormat = value; }

protected:
    using TField::TField;
    // Text of a non-NULL value in the given format (plain number text for an empty format).
    virtual std::string FormatValue(const std::string& format) const = 0;
    void GetText(std::string& text, bool displayText) const override;
    // SetAsString of the integer fields: an empty text clears, other texts must be integers.
    void SetIntegerText(const std::string& value);

private:
    std::string FDisplayFormat;
    std::string FEditFormat;
};

// 32-bit integers; values outside MinValue..MaxValue (the type's own range while both are
// 0) raise ERangeError.
class TIntegerField : public TNumericField {
public:
    TIntegerField();
    int DataSize() const override { return 4; }
    std::int32_t MinValue() const { return FMinValue; }
    void SetMinValue(std::int32_t value) { FMinValue = value; }
    std::int32_t MaxValue() const { return FMaxValue; }
    void SetMaxValue(std::int32_t value) { FMaxValue = value; }
    void SetAsString(const std::string& value) override;
    void SetAsInteger(std::int32_t value) override;
    void SetAsLargeInt(std::int64_t value) override;
    void SetAsFloat(double value) override;
    void SetAsCurrency(double value) override { SetAsFloat(value); }

protected:
    TIntegerField(TFieldType dataType, std::int64_t minRange, std::int64_t maxRange);
    std::string GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override { return GetAsInteger(); }
    double GetAsFloat() const override { return GetAsInteger(); }
    double GetAsCurrency() const override { return GetAsInteger(); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    std::string FormatValue(const std::string& format) const override;
    void CheckRange(std::int64_t value) const;
    // The value in one read of the data; false for NULL.
    virtual bool ReadInteger(std::int32_t& value) const;

private:
    std::int64_t FMinRange;
    std::int64_t FMaxRange;
    std::int32_t FMinValue = 0;
    std::int32_t FMaxValue = 0;
};

class TSmallintField : public TIntegerField {
public:
    TSmallintField();
    int DataSize() const override { return 2; }
    void SetAsInteger(std::int32_t value) override;

protected:
    bool ReadInteger(std::int32_t& value) const override;
};

class TWordField : public TIntegerField {
public:
    TWordField();
    int DataSize() const override { return 2; }
    void SetAsInteger(std::int32_t value) override;

protected:
    bool ReadInteger(std::int32_t& value) const override;
};

class TAutoIncField : public TIntegerField {
public:
    TAutoIncField();
};

class TLargeintField : public TNumericField {
public:
    TLargeintField();
    int DataSize() const override { return 8; }
    void SetAsString(const std::string& value) override;
    void SetAsInteger(std::int32_t value) override { SetAsLargeInt(value); }
    void SetAsLargeInt(std::int64_t value) override;
    void SetAsFloat(double value) override;
    void SetAsCurrency(double value) override { SetAsFloat(value); }

protected:
    std::string GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
    double GetAsCurrency() const override { return GetAsFloat(); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    std::string FormatValue(const std::string& format) const override;
};

// Doubles. Precision is the number of significant digits of the plain text (15); Currency
// shows the value with two decimals when no DisplayFormat is set. Values outside
// MinValue..MaxValue raise ERangeError when the two differ.
class TFloatField : public TNumericField {
public:
    TFloatField();
    int DataSize() const override { return 8; }
    bool Currency() const { return FCurrency; }
    void SetCurrency(bool value) { FCurrency = value; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int value) { FPrecision = value < 2 ? 2 : value > 15 ? 15 : value; }
    double MinValue() const { return FMinValue; }
    void SetMinValue(double value) { FMinValue = value; }
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double value) { FMaxValue = value; }
    void SetAsString(const std::string& value) override;
    void SetAsInteger(std::int32_t value) override { SetAsFloat(value); }
    void SetAsLargeInt(std::int64_t value) override { SetAsFloat(static_cast<double>(value)); }
    void SetAsFloat(double value) override;
    void SetAsCurrency(double value) override { SetAsFloat(value); }

protected:
    explicit TFloatField(TFieldType dataType);
    std::string GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    double GetAsCurrency() const override { return GetAsFloat(); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    std::string FormatValue(const std::string& format) const override;

private:
    bool FCurrency = false;
    int FPrecision = 15;
    double FMinValue = 0;
    double FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
public:
    TCurrencyField();

protected:
    Variant GetAsVariant() const override;
};

// --- Boolean.

// Shown as "True" and "False"; a text sets the value when it begins the one or the other
// (without regard to case).
class TBooleanField : public TField {
public:
    TBooleanField();
    int DataSize() const override { return 2; }
    void SetAsString(const std::string& value) override;
    void SetAsBoolean(bool value) override;
    void SetAsInteger(std::int32_t value) override { SetAsBoolean(value != 0); }

protected:
    std::string GetAsString() const override;
    bool GetAsBoolean() const override;
    std::int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    int DefaultDisplayWidth() const override { return 5; }
};

// --- Dates and times.

// Date-time values (TDateTime); DisplayFormat is a FormatDateTime pattern.
class TDateTimeField : public TField {
public:
    TDateTimeField();
    int DataSize() const override { return 8; }
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const std::string& value) { FDisplayFormat = value; }
    void SetAsString(const std::string& value) override;
    void SetAsDateTime(TDateTime value) override;
    void SetAsFloat(double value) override { SetAsDateTime(value); }

protected:
    explicit TDateTimeField(TFieldType dataType);
    std::string GetAsString() const override;
    TDateTime GetAsDateTime() const override;
    double GetAsFloat() const override { return GetAsDateTime(); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;
    int DefaultDisplayWidth() const override { return 18; }
    // Plain text of a non-NULL value.
    virtual std::string PlainText(TDateTime value) const;

private:
    std::string FDisplayFormat;
};

class TDateField : public TDateTimeField {
public:
    TDateField();

protected:
    std::string PlainText(TDateTime value) const override;
    int DefaultDisplayWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
public:
    TTimeField();

protected:
    std::string PlainText(TDateTime value) const override;
    int DefaultDisplayWidth() const override { return 10; }
};

// --- Raw bytes.

// Size raw bytes; AsString gives and takes them as they are (shorter texts are padded with
// zero bytes).
class TBytesField : public TField {
public:
    TBytesField();
    int DataSize() const override { return Size(); }
    void SetAsString(const std::string& value) override;

protected:
    std::string GetAsString() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
};

// --- BLOBs.

// Binary large objects, read and written through the dataset's BLOB stream. AsString gives
// and takes the raw bytes.
class TBlobField : public TField {
public:
    TBlobField();
    bool IsBlob() const override { return true; }
    int DataSize() const override { return 0; }
    // Set when the value was written since the record was fetched.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    int BlobSize() const;
    void Clear() override;
    void SetAsString(const std::string& value) override;
    void Assign(const TField& source) override;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    // The raw bytes of the value.
    std::string AsBytes() const;
    void SetAsBytes(const std::string& bytes);

protected:
    explicit TBlobField(TFieldType dataType);
    std::string GetAsString() const override { return AsBytes(); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;

private:
    bool FModified = false;
};

// Text in Windows-1252; AsString converts to and from UTF-8. Also formatted memos.
class TMemoField : public TBlobField {
public:
    TMemoField();
    explicit TMemoField(TFieldType dataType);
    void SetAsString(const std::string& value) override;

protected:
    std::string GetAsString() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& value) override;
    void GetText(std::string& text, bool displayText) const override;
};

class TGraphicField : public TBlobField {
public:
    TGraphicField();
};

// Creates the field object of a field type; none for a type without a field class.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type);

// The characters a text field holds, which is what an editor or a typed value may have; 0 for a
// field without such a limit, and for one whose handlers translate between the shown and the
// stored text (the stored one is what fits).
int TextLimit(const TField* field);

// A text longer than its field holds, which the field would cut.
class ETextTooLong : public Exception {
public:
    using Exception::Exception;
};
// Sets the field's text whole: a text longer than TextLimit is refused (ETextTooLong, naming
// the field and the limit) rather than cut without a word.
void SetTextWhole(TField& field, const std::string& text);

} // namespace platform

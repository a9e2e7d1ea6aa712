#pragma once
// Parameters of SQL texts: named values with a field type, written into the text where it
// holds ":name". TParams::ParseSQL finds the names in a text.
#include "platform/db/DBTypes.h"
#include "platform/db/NamedList.h"
#include "platform/rtl/Variant.h"

#include <string>

namespace platform {

class TParam {
public:
    TParam(TParams* owner, const std::string& name, TFieldType dataType = ftUnknown,
        TParamType paramType = ptUnknown);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value) { FDataType = value; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType value) { FParamType = value; }
    // Set when a value was given; an unbound parameter of a query takes its value from the
    // master dataset's field of the same name.
    bool Bound() const { return FBound; }
    void SetBound(bool value) { FBound = value; }
    int Index() const;
    TParams* Collection() const { return FOwner; }

    bool IsNull() const { return FValue.IsNull(); }
    void Clear();
    // The value. Setting one takes the type from the variant, unless DataType holds it as it is
    // (an integer type an integer in its range, a date type a date, ...); NULL keeps the type.
    const Variant& Value() const { return FValue; }
    void SetValue(const Variant& value);
    std::string AsString() const;
    void SetAsString(const std::string& value);
    std::string AsMemo() const { return AsString(); }
    void SetAsMemo(const std::string& value);
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t value);
    void SetAsSmallInt(std::int32_t value);
    void SetAsWord(std::int32_t value);
    std::int64_t AsLargeInt() const;
    void SetAsLargeInt(std::int64_t value);
    double AsFloat() const;
    void SetAsFloat(double value);
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime value);
    void SetAsDate(TDateTime value);
    void SetAsTime(TDateTime value);
    // Raw bytes of a BLOB parameter.
    std::string AsBlob() const;
    void SetAsBlob(const std::string& bytes);
    std::u16string AsWideString() const;
    void SetAsWideString(const std::u16string& value);
    // Takes the value and type of a field (NULL gives Null).
    void AssignField(const TField& field);
    // Takes the value and type of a field, keeping Name and ParamType (the Bound flag too).
    void AssignFieldValue(const TField& field, const Variant& value);
    void Assign(const TParam& source);

private:
    // The value, the type left as it is.
    void StoreValue(const Variant& value);

    TParams* FOwner;
    std::string FName;
    TFieldType FDataType;
    TParamType FParamType;
    bool FBound = false;
    Variant FValue;
};

class TParams {
public:
    TParams() = default;
    ~TParams();
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    TParam& CreateParam(TFieldType dataType, const std::string& name, TParamType paramType);
    TParam& AddParam(const std::string& name);
    void Delete(int index);
    void Clear();
    int Count() const { return FItems.Count(); }
    TParam& operator[](int index) const { return FItems.At(index); }
    TParam& Items(int index) const { return FItems.At(index); }
    int PositionOf(const TParam* param) const { return FItems.PositionOf(param); }
    // The parameter of that name (without regard to case), or none.
    TParam* FindParam(const std::string& name) const;
    // Raises EDatabaseError "Parameter '<name>' not found" when there is none.
    TParam& ParamByName(const std::string& name) const;
    // Copies the parameters of another list.
    void Assign(const TParams& source);
    // Copies the values of equally named parameters of another list.
    void AssignValues(const TParams& source);
    bool IsEqual(const TParams& other) const;

    // Finds the parameters of an SQL text: ":" followed by a name (letters, digits, "_" and
    // characters beyond ASCII) or by a name in double quotes. Texts in single or double
    // quotes and names in brackets are skipped, "::" stands for a colon. With doCreate a
    // parameter is added for each name not yet in the list, in order of appearance. Returns
    // the text with every parameter replaced by "?".
    std::string ParseSQL(const std::string& sql, bool doCreate);

private:
    TNamedList<TParam> FItems {"Parameter"};
};

} // namespace platform

#pragma once
// Field definitions: what fields a dataset's records have (name, type, size, required), as the
// dataset's cursor reports them. At open, a dataset without persistent fields creates one
// field object per definition.
#include "platform/db/DBTypes.h"
#include "platform/db/NamedList.h"

#include <string>

namespace platform {

class TFieldDef {
public:
    TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType dataType, int size, bool required,
        int fieldNo);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; Changed(); }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value) { FDataType = value; Changed(); }
    // Characters of a string field, bytes of a bytes field; 0 for the other types.
    int Size() const { return FSize; }
    void SetSize(int value) { FSize = value; Changed(); }
    bool Required() const { return FRequired; }
    void SetRequired(bool value) { FRequired = value; Changed(); }
    // 1-based number of the field in the cursor's record.
    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int value) { FFieldNo = value; Changed(); }
    // Position in the owning list.
    int Index() const;
    TFieldDefs* Collection() const { return FOwner; }

    // Creates the field object for this definition in the dataset (named like the
    // definition unless a name is given); the dataset owns it. Raises for a type that has no
    // field class.
    TField& CreateField(TDataSet& dataSet, const std::string& fieldName = {}) const;
    void Assign(const TFieldDef& source);

private:
    // A changed definition leaves its list no longer Updated.
    void Changed();

    TFieldDefs* FOwner;
    std::string FName;
    TFieldType FDataType;
    int FSize;
    bool FRequired;
    int FFieldNo;
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDataSet* dataSet = nullptr);
    ~TFieldDefs();
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;

    // Appends a definition; its field number is its position + 1.
    TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
    TFieldDef& AddFieldDef();
    void Delete(int index);
    void Clear();
    int Count() const { return FItems.Count(); }
    TFieldDef& operator[](int index) const { return FItems.At(index); }
    TFieldDef& Items(int index) const { return FItems.At(index); }
    int PositionOf(const TFieldDef* def) const { return FItems.PositionOf(def); }
    // Position of the definition with that name (compared without regard to case), -1 when
    // there is none.
    int IndexOf(const std::string& name) const { return FItems.IndexOf(name); }
    // Raises EDatabaseError "Field '<name>' not found" when there is none.
    TFieldDef& Find(const std::string& name) const;
    // Copies the definitions of another list.
    void Assign(const TFieldDefs& source);
    // Brings the definitions up to date from the dataset's cursor.
    void Update();
    TDataSet* DataSet() const { return FDataSet; }
    // Set by the dataset once the definitions reflect its cursor; cleared by changes.
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool value) { FUpdated = value; }

private:
    TDataSet* FDataSet;
    TNamedList<TFieldDef> FItems {"Field definition"};
    bool FUpdated = false;
};

} // namespace platform

/*
 * Implements field definitions and the list that owns them. Each definition records a name, type,
 * size, required flag and field number. Every setter and Assign report through the owner pointer,
 * which clears the list's Updated flag. The list numbers new definitions by position, and Update
 * asks the dataset to rebuild the definitions from its cursor. CreateField turns one definition
 * into a field object of the matching class and adds it to the dataset's fields.
 */
#include "platform/db/FieldDefs.h"

#include "platform/db/DataSet.h"

namespace platform {

TFieldDef::TFieldDef(
    TFieldDefs* owner, const std::string& name, TFieldType dataType, int size, bool required, int fieldNo)
    : FOwner(owner)
    , FName(name)
    , FDataType(dataType)
    , FSize(size)
    , FRequired(required)
    , FFieldNo(fieldNo)
{
}

void TFieldDef::Changed()
{
    if (FOwner != nullptr)
        FOwner->SetUpdated(false);
}

int TFieldDef::Index() const
{
    return FOwner != nullptr ? FOwner->PositionOf(this) : -1;
}

TField& TFieldDef::CreateField(TDataSet& dataSet, const std::string& fieldName) const
{
    std::unique_ptr<TField> field = CreateFieldOfType(FDataType);
    if (!field)
        DatabaseError("Field '" + FName + "' is of an unknown type", &dataSet);
    field->SetFieldName(fieldName.empty() ? FName : fieldName);
    // Only blob, string, wide string and bytes fields take the definition's size. Every other
    // field class keeps the size its constructor sets.
    if (field->IsBlob() || FDataType == ftString || FDataType == ftWideString || FDataType == ftBytes)
        field->SetSize(FSize);
    field->SetRequired(FRequired);
    return dataSet.Fields().Add(std::move(field));
}

void TFieldDef::Assign(const TFieldDef& source)
{
    FName = source.FName;
    FDataType = source.FDataType;
    FSize = source.FSize;
    FRequired = source.FRequired;
    FFieldNo = source.FFieldNo;
    Changed();
}

TFieldDefs::TFieldDefs(TDataSet* dataSet)
    : FDataSet(dataSet)
{
}

TFieldDefs::~TFieldDefs() = default;

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required)
{
    FUpdated = false;
    // Count() is read before the new item is added, so the first definition gets field number 1
    // and the second gets 2.
    return FItems.Add(std::make_unique<TFieldDef>(this, name, dataType, size, required, Count() + 1));
}

TFieldDef& TFieldDefs::AddFieldDef()
{
    return Add({}, ftUnknown);
}

void TFieldDefs::Delete(int index)
{
    FItems.Delete(index);
    FUpdated = false;
}

void TFieldDefs::Clear()
{
    FItems.Clear();
    FUpdated = false;
}

TFieldDef& TFieldDefs::Find(const std::string& name) const
{
    const int index = IndexOf(name);
    if (index < 0)
        DatabaseError("Field '" + name + "' not found", FDataSet);
    return FItems.At(index);
}

void TFieldDefs::Assign(const TFieldDefs& source)
{
    if (&source == this)
        return;
    FItems.Clear();
    for (int i = 0; i < source.Count(); ++i)
        FItems.Add(std::make_unique<TFieldDef>(this, std::string {}, ftUnknown, 0, false, 0))
            .Assign(source[i]);
    FUpdated = false;
}

void TFieldDefs::Update()
{
    if (FDataSet != nullptr)
        FDataSet->InitFieldDefs();
}

} // namespace platform

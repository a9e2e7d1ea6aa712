/*
 * Defines the indexes of a dataset's table as TIndexDef items, owned in order by a TIndexDefs list
 * and found by name without regard to case. Each definition keeps a pointer back to its list so it
 * can report its position and, through Changed, clear the list's Updated flag whenever any
 * property is set. Adding, deleting, clearing or assigning definitions clears that flag as well.
 * Update asks the owning dataset to rebuild the definitions.
 */
#include "platform/db/IndexDefs.h"

#include "platform/db/DataSet.h"

namespace platform {

TIndexDef::TIndexDef(
    TIndexDefs* owner, const std::string& name, const std::string& fields, TIndexOptions options)
    : FOwner(owner)
    , FName(name)
    , FFields(fields)
    , FOptions(options)
{
}

void TIndexDef::Changed()
{
    // A definition made with the default constructor has no list, so a change has no flag to
    // clear.
    if (FOwner != nullptr)
        FOwner->SetUpdated(false);
}

int TIndexDef::Index() const
{
    // Position is found by a linear search of the list for this object, so Index costs O(n).
    return FOwner != nullptr ? FOwner->PositionOf(this) : -1;
}

void TIndexDef::Assign(const TIndexDef& source)
{
    FName = source.FName;
    FFields = source.FFields;
    FOptions = source.FOptions;
    FDescFields = source.FDescFields;
    FCaseInsFields = source.FCaseInsFields;
    FExpression = source.FExpression;
    // The owner pointer is not copied: the definition stays in its own list, and Changed marks
    // that list as out of date.
    Changed();
}

TIndexDefs::TIndexDefs(TDataSet* dataSet)
    : FDataSet(dataSet)
{
}

TIndexDefs::~TIndexDefs() = default;

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options)
{
    FUpdated = false;
    return FItems.Add(std::make_unique<TIndexDef>(this, name, fields, options));
}

TIndexDef& TIndexDefs::AddIndexDef()
{
    // Empty name, fields and options; the caller fills them in through the setters, each of which
    // calls Changed.
    return Add({}, {}, {});
}

void TIndexDefs::Delete(int index)
{
    FItems.Delete(index);
    FUpdated = false;
}

void TIndexDefs::Clear()
{
    FItems.Clear();
    FUpdated = false;
}

TIndexDef& TIndexDefs::Find(const std::string& name) const
{
    const int index = IndexOf(name);
    if (index < 0)
        DatabaseError("Index '" + name + "' not found", FDataSet);
    return FItems.At(index);
}

void TIndexDefs::Assign(const TIndexDefs& source)
{
    // Without this check, clearing the items first would destroy the very definitions about to be
    // copied.
    if (&source == this)
        return;
    FItems.Clear();
    for (int i = 0; i < source.Count(); ++i)
        FItems.Add(std::make_unique<TIndexDef>(this, std::string {}, std::string {}, TIndexOptions {}))
            .Assign(source[i]);
    FUpdated = false;
}

void TIndexDefs::Update()
{
    // With no dataset the call does nothing and Updated stays as it was.
    if (FDataSet != nullptr)
        FDataSet->UpdateIndexDefs();
}

} // namespace platform

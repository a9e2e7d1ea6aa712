#pragma once
// Index definitions: the indexes of a dataset's table (name, fields, options, descending and
// case-insensitive fields). Field lists are field names separated by ";".
#include "platform/db/DBTypes.h"
#include "platform/db/NamedList.h"

#include <string>

namespace platform {

class TIndexDef {
public:
    TIndexDef() = default;
    TIndexDef(TIndexDefs* owner, const std::string& name, const std::string& fields, TIndexOptions options);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; Changed(); }
    const std::string& Fields() const { return FFields; }
    void SetFields(const std::string& value) { FFields = value; Changed(); }
    TIndexOptions Options() const { return FOptions; }
    void SetOptions(TIndexOptions value) { FOptions = value; Changed(); }
    // Fields sorted descending, and fields compared without regard to case (";" lists).
    const std::string& DescFields() const { return FDescFields; }
    void SetDescFields(const std::string& value) { FDescFields = value; Changed(); }
    const std::string& CaseInsFields() const { return FCaseInsFields; }
    void SetCaseInsFields(const std::string& value) { FCaseInsFields = value; Changed(); }
    const std::string& Expression() const { return FExpression; }
    void SetExpression(const std::string& value) { FExpression = value; Changed(); }
    int Index() const;
    TIndexDefs* Collection() const { return FOwner; }
    void Assign(const TIndexDef& source);

private:
    // A changed definition leaves its list no longer Updated.
    void Changed();

    TIndexDefs* FOwner = nullptr;
    std::string FName;
    std::string FFields;
    TIndexOptions FOptions;
    std::string FDescFields;
    std::string FCaseInsFields;
    std::string FExpression;
};

class TIndexDefs {
public:
    explicit TIndexDefs(TDataSet* dataSet = nullptr);
    ~TIndexDefs();
    TIndexDefs(const TIndexDefs&) = delete;
    TIndexDefs& operator=(const TIndexDefs&) = delete;

    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    TIndexDef& AddIndexDef();
    void Delete(int index);
    void Clear();
    int Count() const { return FItems.Count(); }
    TIndexDef& operator[](int index) const { return FItems.At(index); }
    TIndexDef& Items(int index) const { return FItems.At(index); }
    int PositionOf(const TIndexDef* def) const { return FItems.PositionOf(def); }
    // Position of the index with that name (without regard to case), -1 when none.
    int IndexOf(const std::string& name) const { return FItems.IndexOf(name); }
    // Raises EDatabaseError "Index '<name>' not found" when there is none.
    TIndexDef& Find(const std::string& name) const;
    void Assign(const TIndexDefs& source);
    // Brings the definitions up to date from the dataset (UpdateIndexDefs).
    void Update();
    TDataSet* DataSet() const { return FDataSet; }
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool value) { FUpdated = value; }

private:
    TDataSet* FDataSet;
    TNamedList<TIndexDef> FItems {"Index definition"};
    bool FUpdated = false;
};

} // namespace platform

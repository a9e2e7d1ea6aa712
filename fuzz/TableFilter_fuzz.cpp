// Filter texts: any text compiles or is refused with the parser's error, and a compiled filter
// gives the same answer for every record whether it is evaluated for all records at once or
// record by record.
#include "fuzz/support/FuzzTarget.h"

#include "db/tables/QTblSearchParser.h"
#include "platform/rtl/Exceptions.h"

#include <string>

namespace {

// Five fields whose values are the bits of the record number; a comparison matches when the
// field's bit equals the length of the value text modulo 2, whatever the operator.
class TFuzzDataset : public quill::TSearchParserHost {
public:
    int32_t SearchFieldNo(const std::string& name) override
    {
        if (name.empty() || name.size() > 8)
            throw platform::Exception("field not found");
        return static_cast<int32_t>(static_cast<unsigned char>(name[0]) % 5);
    }
    void PrepareValueBuffer(quill::TSearchOperation& operation, const std::string* text) override
    {
        operation.Value.assign(1, static_cast<uint8_t>(text ? text->size() % 2 : 0));
    }
    int32_t SearchRecordCount() override { return 32; }
    static bool Matches(const quill::TSearchOperation& operation, int32_t record)
    {
        const bool bit = (record >> operation.FieldNo) & 1;
        return bit == (operation.Value.at(0) != 0);
    }
    void MarkMatchingRecords(const quill::TSearchOperation& operation, uint8_t, quill::TBitsArray& flags) override
    {
        for (int32_t r = 0; r < 32; ++r)
            if (Matches(operation, r))
                flags.SetItem(r, 1);
    }
    bool RecordMatchesOperation(const quill::TSearchOperation& operation, uint8_t, const uint8_t* record, int32_t) override
    {
        return Matches(operation, record[0]);
    }
};

} // namespace

PRV_FUZZ_TARGET(TableFilter)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TFuzzDataset dataset;
    quill::TSearchParser parser(&dataset);
    try {
        parser.SetExpression(text);
    } catch (const platform::Exception&) {
        PRV_FUZZ_CHECK(parser.OperationCount() == 0);
        return 0;
    }
    if (parser.OperationCount() == 0)
        return 0;
    parser.Parse();
    for (int32_t r = 0; r < 32; ++r) {
        const uint8_t record = static_cast<uint8_t>(r);
        PRV_FUZZ_CHECK((parser.Result().GetItem(r) != 0) == parser.EvaluateRecord(&record, r));
    }
    return 0;
}

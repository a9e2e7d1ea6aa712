#pragma once
// The single entry of the SQL layer: cuts an SQL text into statements, builds (and so parses)
// one statement object per statement, runs them in text order for a query component and hands
// it the result of the last one. There are no transactions: a failing statement ends the run,
// the statements before it keep their effects.
#include "db/sql/QTblSQLCommand.h"

#include <memory>
#include <string_view>
#include <vector>

namespace platform {
class TParams;
}

namespace quill {

class TSQLScriptProcessor {
public:
    // Parses the whole text (Windows-1252) with its parameters; a parse error in any statement
    // raises before anything runs.
    TSQLScriptProcessor(std::string_view ansiText, const platform::TParams* params);
    // The same over the tokens of a lexer made already.
    explicit TSQLScriptProcessor(std::unique_ptr<TQuillLexer> lexer);
    ~TSQLScriptProcessor();
    TSQLScriptProcessor(const TSQLScriptProcessor&) = delete;
    TSQLScriptProcessor& operator=(const TSQLScriptProcessor&) = delete;

    // Runs every statement in order; each but the last is freed once it has run. A statement
    // whose rows are not shown (each but the last, and the last unless lastShown) still tests
    // its rows.
    void Execute(TQuillQuery& query, bool lastShown = true);
    // The table with the last statement's rows; none when it yields no rows.
    TQuillTable* GetResultDataset();
    // The root operator of the last statement (1068 when it yields no rows).
    TQuillAO* GetAO();

    int32_t Count() const noexcept { return static_cast<int32_t>(FCommands.size()); }
    TQuillSQLCommand* Command(int32_t index) const { return FCommands[static_cast<size_t>(index)].get(); }

private:
    void ParseStatements();

    std::unique_ptr<TQuillLexer> FLexer;
    std::vector<std::unique_ptr<TQuillSQLCommand>> FCommands;
};

} // namespace quill

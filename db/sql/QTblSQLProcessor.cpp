/*
 * Turns an SQL script into a list of statement objects and runs them. Both constructors hand a
 * lexer to ParseStatements, which reads the first token of each statement to pick a command class.
 * It stores the command in FCommands before calling its Parse, and rejects tokens left over after
 * some statement kinds. Execute then runs the stored commands in order against one query, and
 * GetResultDataset and GetAO read only the last command.
 */
#include "db/sql/QTblSQLProcessor.h"

#include "db/sql/QTblRelationalAlgebra.h"
#include "db/storage/QTblConst.h"

namespace quill {

TSQLScriptProcessor::TSQLScriptProcessor(std::string_view ansiText, const platform::TParams* params)
    : FLexer(std::make_unique<TQuillLexer>(ansiText, params))
{
    ParseStatements();
}

TSQLScriptProcessor::TSQLScriptProcessor(std::unique_ptr<TQuillLexer> lexer)
    : FLexer(std::move(lexer))
{
    ParseStatements();
}

TSQLScriptProcessor::~TSQLScriptProcessor() = default;

void TSQLScriptProcessor::ParseStatements()
{
    // A text with no statements raises 1001 before any parsing.
    if (FLexer->StatementCount() == 0)
        RaiseBlank(1001);
    while (FLexer->NextStatement()) {
        TToken first;
        if (!FLexer->GetCurrentToken(first))
            RaiseBlank(1002);
        std::unique_ptr<TQuillSQLCommand> command;
        int32_t leftoverCode = 0;
        // A leading left parenthesis is parsed as a union too, so a bracketed select starts a
        // query statement.
        if (IsKeyword(first, kwSelect) || first.Kind == tktLeftParenthesis) {
            command = std::make_unique<TQuillSQLUnion>(*FLexer);
            leftoverCode = 1006;
        } else if (IsKeyword(first, kwInsert)) {
            command = std::make_unique<TQuillSQLInsert>(*FLexer);
            leftoverCode = 2068;
        } else if (IsKeyword(first, kwUpdate)) {
            command = std::make_unique<TQuillSQLUpdate>(*FLexer);
            leftoverCode = 2069;
        } else if (IsKeyword(first, kwDelete)) {
            command = std::make_unique<TQuillSQLDelete>(*FLexer);
            leftoverCode = 2067;
        } else if (IsKeyword(first, kwCreate) || IsKeyword(first, kwDrop) || IsKeyword(first, kwAlter)) {
            const bool create = IsKeyword(first, kwCreate);
            const bool drop = IsKeyword(first, kwDrop);
            TToken second;
            // A CREATE with no second token raises 2001, and a DROP or ALTER with none raises
            // 2036.
            if (!FLexer->NextToken(second))
                RaiseEndError(create ? 2001 : 2036, first);
            if (create && IsKeyword(second, kwTable)) {
                command = std::make_unique<TQuillDDLCreateTable>(*FLexer);
            } else if (create && (IsKeyword(second, kwUnique) || IsKeyword(second, kwIndex))) {
                command = std::make_unique<TQuillDDLCreateIndex>(*FLexer);
            } else if (drop && IsKeyword(second, kwTable)) {
                command = std::make_unique<TQuillDDLDropTable>(*FLexer);
            } else if (drop && IsKeyword(second, kwIndex)) {
                command = std::make_unique<TQuillDDLDropIndex>(*FLexer);
            } else if (!create && !drop && IsKeyword(second, kwTable)) {
                command = std::make_unique<TQuillDDLAlterTable>(*FLexer);
                // Among the DDL forms only ALTER TABLE sets a leftover code, so tokens remaining
                // after the other DDL commands are not checked here.
                leftoverCode = 2043;
            } else {
                RaiseTokenError(create ? 2002 : 2035, second);
            }
        } else {
            // A reserved word that starts no known statement raises 1003, and any other token kind
            // raises 1059.
            RaiseTokenError(first.Kind == tktReservedWord ? 1003 : 1059, first);
        }
        // The command is stored before Parse, so the processor owns it even if Parse raises.
        FCommands.push_back(std::move(command));
        FCommands.back()->Parse();
        TToken rest;
        // A token still current after Parse means the statement did not consume all its tokens.
        // For example, stray text after an INSERT raises 2068 on that token.
        if (leftoverCode != 0 && FLexer->GetCurrentToken(rest))
            RaiseTokenError(leftoverCode, rest);
    }
}

void TSQLScriptProcessor::Execute(TQuillQuery& query, bool lastShown)
{
    for (size_t i = 0; i < FCommands.size(); ++i) {
        FCommands[i]->Execute(query, true);
        const bool last = i + 1 == FCommands.size();
        // With lastShown false, even the last cursor command evaluates its rows here; a shown last
        // command is not evaluated by this loop.
        if (!last || !lastShown) {
            if (auto* cursor = dynamic_cast<TQuillSQLCursorCommand*>(FCommands[i].get()))
                cursor->EvaluateRows();
        }
        // Earlier commands are freed right after running and leave null slots, so Command on an
        // earlier index then returns null. Only the last command stays alive for GetResultDataset
        // and GetAO.
        if (!last)
            FCommands[i].reset();
    }
}

TQuillTable* TSQLScriptProcessor::GetResultDataset()
{
    // Returns null both for an empty list and for a null last slot.
    return FCommands.empty() || !FCommands.back() ? nullptr : FCommands.back()->GetResultDataset();
}

TQuillAO* TSQLScriptProcessor::GetAO()
{
    // No command at all, or a last command that is not a cursor command, raises 1068.
    auto* cursor = FCommands.empty() ? nullptr : dynamic_cast<TQuillSQLCursorCommand*>(FCommands.back().get());
    if (!cursor)
        RaiseBlank(1068);
    return cursor->GetAO();
}

} // namespace quill

/*
 * Settles a dataset's pending insert or edit in a fixed order: commit the grid's open cell editor,
 * drop changes that need no question, then call the passed question. The outcome is judged only by
 * the dataset's state afterwards, also after a reported exception. A question that neither posts
 * nor cancels therefore yields false.
 */
#include "app/core/uDatenaenderung.h"

#include "platform/db/DataSet.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"

namespace prv {

namespace {

bool Offen(const platform::TDataSet& tabelle)
{
    return tabelle.Active() && (tabelle.State() == platform::dsEdit || tabelle.State() == platform::dsInsert);
}

} // namespace

bool AenderungKlaeren(platform::TDataSet& tabelle, platform::TDBGrid* grid, const TAenderungsFrage& frage)
{
    try {
        if (grid != nullptr && !grid->Table()->CommitEditor())
            return false;
        if (!Offen(tabelle))
            return true;
        if (grid != nullptr && grid->DataModel().CancelUntouchedNewRow())
            return true;
        if (tabelle.State() == platform::dsEdit && !tabelle.Modified()) {
            tabelle.Cancel();
            return true;
        }
        if (frage)
            frage(tabelle);
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    return !Offen(tabelle);
}

} // namespace prv

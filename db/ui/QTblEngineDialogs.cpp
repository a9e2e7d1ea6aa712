/*
 * Implements the Qt engine dialogs around one shared index-build window kept in a QPointer, which
 * Qt sets to null when the window is destroyed. Start reuses that window or makes a new one; Step
 * and Finish do nothing while there is none. Password questions go to the modal password dialog.
 */
#include "db/ui/QTblEngineDialogs.h"

#include "db/ui/QTblBuildIndex.h"
#include "db/ui/QtblPasswordDialog.h"
#include "ui_QTblBuildIndex.h"

#include <QCoreApplication>
#include <QPointer>

namespace quill {

namespace {

QPointer<TFormBuildIndex> Window;

} // namespace

TFormBuildIndex* BuildIndexWindow()
{
    return Window;
}

void TQtEngineDialogs::BuildIndexesStart(const std::string& tableName, int percent)
{
    if (Window == nullptr)
        Window = new TFormBuildIndex();
    Window->Form().lbTable->setText(QString::fromStdString(tableName));
    Window->Gauge().SetProgress(percent);
    Window->show();
    // Lets the window and its gauge paint now, before control returns to the caller.
    QCoreApplication::processEvents();
}

void TQtEngineDialogs::BuildIndexesStep(int percent)
{
    if (Window != nullptr)
        Window->Gauge().SetProgress(percent);
}

void TQtEngineDialogs::BuildIndexesFinish(int percent)
{
    if (Window == nullptr)
        return;
    Window->Gauge().SetProgress(percent);
    // Deleting the window nulls Window, so BuildIndexWindow returns nullptr and the next Start
    // builds a fresh window.
    delete Window.data();
}

bool TQtEngineDialogs::AskTablePassword(const std::string& name, std::string& password)
{
    return quill::AskTablePassword(name, password);
}

void InstallEngineDialogs()
{
    // Lives to the end of the program; its window belongs to the application.
    static auto* dialogs = new TQtEngineDialogs;
    SetEngineDialogs(dialogs);
}

} // namespace quill

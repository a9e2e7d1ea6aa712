/*
 * Forwards screen hosting, leaving, operations and status texts to the main window through the
 * guarded pointer FoMain, and formats caption paths for the panel.
 */
#include "app/core/uPRVMainForm.h"

namespace prv {

QPointer<TPRVMainForm> FoMain;

TPRVMainForm::TPRVMainForm(QWidget* parent)
    : QMainWindow(parent)
{
}

TPRVMainForm::~TPRVMainForm() = default;

void MainShowframe(QWidget* frame, const std::string& captionPath)
{
    if (FoMain)
        FoMain->Showframe(frame, captionPath);
}

void MainLeaveframe()
{
    if (FoMain)
        FoMain->leaveframe();
}

void MainAusfuehren(const std::function<void()>& operation)
{
    if (FoMain)
        FoMain->Ausfuehren(operation);
    else if (operation)
        operation();
}

void MainStatusanzeige(const std::string& text)
{
    if (!FoMain)
        return;
    if (text.empty())
        FoMain->clearstatusanzeige();
    else
        FoMain->Statusanzeigen(text);
}

std::string FormatCaptionPath(std::string_view captionPath)
{
    std::string result = "[";
    // Every "&" is dropped, so "&&" leaves nothing, and an empty path gives "[]".
    for (char c : captionPath) {
        if (c == '&')
            continue;
        if (c == '/')
            result += "][";
        else
            result += c;
    }
    return result + "]";
}

} // namespace prv

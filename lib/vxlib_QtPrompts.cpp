#include "lib/vxlib_QtPrompts.h"

#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLib_RechnenEditor.h"
#include "lib/vxlib_msg.h"

namespace vxlib {

platform::TQtPromptService& InstallQtPrompts()
{
    using platform::TPromptKind;
    platform::TQtPromptService& service = platform::InstallQtPromptService();
    for (TPromptKind kind : {TPromptKind::Question, TPromptKind::Warning, TPromptKind::Note, TPromptKind::Input})
        service.SetHandler(kind, ShowInputDialog);
    for (TPromptKind kind :
        {TPromptKind::ErrorMessage, TPromptKind::InfoMessage, TPromptKind::SystemNote, TPromptKind::EndingMessage})
        service.SetHandler(kind, ShowMsgWindow);
    service.SetHideHandler(HideMsgWindow);
    InstallFormulaEditor();
    return service;
}

} // namespace vxlib

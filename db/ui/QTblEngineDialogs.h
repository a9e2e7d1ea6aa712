#pragma once
// The engine's windows in the window program: the index-build window and the table password
// dialog behind the engine's dialog callbacks (QTblUICallbacks.h).
#include "db/ui/QTblUICallbacks.h"

namespace quill {

class TQtEngineDialogs : public TEngineDialogs {
public:
    void BuildIndexesStart(const std::string& tableName, int percent) override;
    void BuildIndexesStep(int percent) override;
    void BuildIndexesFinish(int percent) override;
    bool AskTablePassword(const std::string& name, std::string& password) override;
};

// Installs the Qt dialogs for the rest of the run (after the QApplication exists).
void InstallEngineDialogs();

} // namespace quill

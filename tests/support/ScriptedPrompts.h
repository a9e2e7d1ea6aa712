#pragma once
// Every test runs with a scripted prompt service: a question or message that the test did not
// expect, and an expected one that never came, fail the running test.
//
//   testsupport::Prompts().ExpectQuestion("Auftrag existiert bereits<BR>Überschreiben?", true);
#include "platform/rtl/Prompt.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// The scripted service of the running test.
inline platform::TScriptedPromptService& Prompts()
{
    return platform::TScriptedPromptService::Current();
}

// Installs a fresh scripted service before each test and checks it after.
class TScriptedPromptListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        FService = std::make_unique<platform::TScriptedPromptService>(
            [](const std::string& message) { ADD_FAILURE() << message; });
        FPrevious = platform::SetPromptService(FService.get());
    }

    // Runs before the result printer's OnTestEnd, so the failures show under the test.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        FService->VerifyAndClear();
        platform::SetPromptService(FPrevious);
        FService.reset();
    }

private:
    std::unique_ptr<platform::TScriptedPromptService> FService;
    platform::TPromptService* FPrevious = nullptr;
};

inline void InstallScriptedPrompts()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new TScriptedPromptListener);
}

} // namespace testsupport

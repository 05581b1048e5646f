// The hand-off of a command to the user's terminal: always copied first, unchanged, then a terminal
// opened; and the system layer's choice of terminal program.
#include "TarselMacCore/Engines/TerminalHandoff.h"
#include "Platform/SystemTerminal.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

// Both methods write to one list, so a test can compare the order of copying and opening and not
// just that each happened.
class RecordingHandoff final : public TerminalHandoff {
public:
    explicit RecordingHandoff(bool opens)
        : m_opens(opens)
    {
    }
    void copy(const QString &command) override { calls << QStringLiteral("copy:") + command; }
    QCoro::Task<bool> openTerminal() override
    {
        calls << QStringLiteral("open");
        // The flag is passed as an argument, so the static coroutine does not refer back to this
        // object.
        return answer(m_opens);
    }
    QStringList calls;

private:
    static QCoro::Task<bool> answer(bool opens) { co_return opens; }
    bool m_opens;
};

// The file is a real script with the execute permission, since the choice of terminal looks at the
// file system.
QString executableIn(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

TEST(TerminalHandoffFlow, CopiesBeforeOpeningAndSaysWhatHappened)
{
    // Copying comes first in both cases; when no terminal opens, the result says that the command
    // was only copied.
    for (const bool opens : {true, false}) {
        RecordingHandoff handoff(opens);
        // The spaces at both ends show that the command reaches the clipboard untrimmed.
        const auto result = TestSupport::runTask(TerminalHandoffFlow::run("  npm install -g x ", &handoff));
        EXPECT_EQ(result,
                  opens ? TerminalHandoffFlow::Result::opened : TerminalHandoffFlow::Result::copiedOnly);
        EXPECT_EQ(handoff.calls, (QStringList{"copy:  npm install -g x ", "open"}));
    }
}

TEST(SystemTerminal, ChoosesTerminalThenTheSystemAlternative)
{
    QTemporaryDir dir;
    const QString mine = executableIn(dir, "my-term");
    const QString system = executableIn(dir, "x-terminal-emulator");
    // Created without the execute permission, so it exists but cannot be chosen.
    QFile(dir.filePath("plain-file")).open(QIODevice::WriteOnly);

    QProcessEnvironment environment;
    // PATH holds only the temporary directory, so terminals installed on the machine cannot affect
    // the choice.
    environment.insert("PATH", dir.path());
    const struct {
        QString terminal;
        std::optional<QString> chosen;
    } cases[] = {
        {mine, mine},                         // an absolute executable
        {"my-term", mine},                    // a name on PATH
        {dir.filePath("plain-file"), system}, // not executable: the system's terminal
        {"sub/my-term", system},              // a relative path is not trusted
        {"", system},
    };
    for (const auto &c : cases) {
        // Replaces the value from the previous row, so each case stands alone.
        environment.insert("TERMINAL", c.terminal);
        EXPECT_EQ(Platform::SystemTerminal::terminalProgram(environment), c.chosen)
            << c.terminal.toStdString();
    }
    // No TERMINAL, and a PATH that leads nowhere: there is no program to choose, and opening
    // reports false.
    QProcessEnvironment bare;
    bare.insert("PATH", "/nonexistent");
    EXPECT_EQ(Platform::SystemTerminal::terminalProgram(bare), std::nullopt);
    EXPECT_FALSE(Platform::SystemTerminal::openTerminal(bare));
}

// Every command-line tool answers -h and --help with its usage and refuses an option it does not
// know, without doing any of its work.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace {

TEST(ToolUsage, HelpIsAnsweredAndAnUnknownOptionRefused) {
    const QStringList programs = {
        QStringLiteral(NIMBARA_SCREENSHOTS_PATH), QStringLiteral(NIMBARA_IMAGE_SHEET_PATH),
        QStringLiteral(NIMBARA_SIMDEVICE_PATH), QStringLiteral(NIMBARA_BACKUP_TOOL_PATH),
        QStringLiteral(NIMBARA_USBMUX_SIM_PATH)};
    const std::vector<std::pair<QStringList, int>> commandLines = {
        {{"--help"}, 0}, {{"-h"}, 0}, {{"--no-such-option"}, 2}, {{"-x", "out"}, 2}};
    for (const QString& program : programs) {
        for (const auto& [arguments, status] : commandLines) {
            SCOPED_TRACE(
                (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))).toStdString());
            QTemporaryDir work;
            ASSERT_TRUE(work.isValid());
            QProcess child;
            child.setWorkingDirectory(work.path());
            child.start(program, arguments);
            ASSERT_TRUE(child.waitForFinished(60000));
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), status);
            const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
            const QString err = QString::fromLocal8Bit(child.readAllStandardError());
            const QString& usage = status == 0 ? out : err;
            EXPECT_TRUE(usage.contains(QLatin1String("usage"), Qt::CaseInsensitive))
                << usage.toStdString();
            EXPECT_TRUE((status == 0 ? err : out).isEmpty());
            // Nothing was written: no folder named after the option.
            EXPECT_TRUE(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        }
    }
}

}  // namespace

#pragma once
// Runs one test of this executable as a second process, for the tests of objects shared between
// processes. The helper test does its part only when its environment variable is set.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

inline std::unique_ptr<QProcess> StartSelfTest(const QString& testName, const QString& variable, const QString& value) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
    return process;
}
